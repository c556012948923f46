"""The values and errors of the quillbox package.

The extension module builds these; they live in Python so that they are
ordinary named tuples and exception classes (printable, comparable and
picklable, so that they cross process boundaries such as a worker pool's).
"""

from typing import List, NamedTuple, Optional


class Box(NamedTuple):
    """One box to draw, in picture pixels, not clipped to the picture.

    xmin <= xmax and ymin <= ymax. label is the annotation's name text as it
    stands, or None when the name element is empty (captioned "None").
    """

    xmin: int
    ymin: int
    xmax: int
    ymax: int
    label: Optional[str]


class Entry(NamedTuple):
    """One picture of a run, as its console line shows it.

    position is the entry's 1-based place in the listing of JPEGImages/;
    name its base name; outcome "marked", "missing_xml" or "no_labels";
    output the path of the file written into label/, or None when the run
    wrote none for it.
    """

    position: int
    name: str
    outcome: str
    output: Optional[str]


class MarkResult(NamedTuple):
    """What mark() did: marked is the summary's count of marked pictures,
    entries every picture the run took, in listing order."""

    marked: int
    entries: List[Entry]


class Finding(NamedTuple):
    """One fault that check() finds: kind as the command prints it (e.g.
    "box-outside-picture"), file the picture or annotation at fault, line
    the line of the element at fault or None, picture the base name of the
    picture it belongs to, object the object's number from 1 or None, and
    message what is wrong."""

    kind: str
    file: str
    line: Optional[int]
    picture: str
    object: Optional[int]
    message: str


class Error(Exception):
    """Base class of the errors quillbox raises; str() is the command's
    message, which names the file and what is wrong."""


class _OSErrorWithMessage(Error, OSError):
    # OSError's own str() is "[Errno N] strerror: 'filename'"; these keep
    # the command's message, and errno, strerror and filename beside it.
    def __init__(self, message: str, errno: Optional[int], strerror: str,
                 filename: str) -> None:
        super().__init__(errno, strerror, filename)
        self.message = message

    def __str__(self) -> str:
        return self.message

    def __reduce__(self):
        return (type(self),
                (self.message, self.errno, self.strerror, self.filename))


class FileSystemError(_OSErrorWithMessage):
    """A folder or file could not be made, listed or read. errno and
    filename say which and why."""


class PictureError(_OSErrorWithMessage):
    """A picture that had to be drawn on could not be decoded, was refused
    (not a JPEG, too large) or made the image library fail. filename is the
    picture; errno is None."""


class WriteError(_OSErrorWithMessage):
    """An output picture could not be written. errno is the system's error,
    or None when there was none."""


class AnnotationError(Error, ValueError):
    """An annotation file that is not well-formed, lacks an element or holds
    a bad coordinate. filename and line say where; column is set for a
    file that is not well-formed, element for the others."""

    def __init__(self, message: str, filename: str, line: int,
                 column: Optional[int], element: Optional[str]) -> None:
        super().__init__(message)
        self.message = message
        self.filename = filename
        self.line = line
        self.column = column
        self.element = element

    def __str__(self) -> str:
        return self.message

    def __reduce__(self):
        return (type(self), (self.message, self.filename, self.line,
                             self.column, self.element))


for _type in (Box, Entry, MarkResult, Finding, Error, FileSystemError, PictureError,
              WriteError, AnnotationError):
    _type.__module__ = "quillbox"
