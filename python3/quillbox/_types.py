"""The values and errors of the quillbox package.

The extension module builds these; they live in Python so that they are
ordinary named tuples and exception classes (printable, comparable and
picklable, so that they cross process boundaries such as a worker pool's).
"""

from typing import (Any, Dict, Iterable, List, Literal, NamedTuple, Optional,
                    Tuple, cast)

# What became of one picture of a run.
Outcome = Literal["marked", "missing_xml", "no_labels"]

# The kinds of check() findings, as the command prints them.
FindingKind = Literal[
    "missing-annotation", "annotation-without-picture", "malformed-annotation",
    "no-objects", "empty-label", "unknown-label", "reversed-corners",
    "empty-box", "box-outside-picture", "duplicate-box", "size-missing",
    "size-mismatch", "exif-rotated", "not-jpeg", "undecodable-picture",
    "fractional-coordinates", "skipped-picture", "missing-annotation-folder",
    "damaged-picture", "name-too-long"]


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
    outcome: Outcome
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

    kind: FindingKind
    file: str
    line: Optional[int]
    picture: str
    object: Optional[int]
    message: str


class Sizes(NamedTuple):
    """The least, the median (the lower middle one) and the largest of a
    label's box widths, heights or areas, in pixels of the boxes as drawn.
    Exact below 8192; above, to 13 leading bits."""

    min: int
    median: int
    max: int


class LabelFigures(NamedTuple):
    """What check() counted of one label: its objects, the annotations
    holding it, and the sizes of its boxes (None when none has one)."""

    objects: int
    pictures: int
    width: Optional[Sizes]
    height: Optional[Sizes]
    area: Optional[Sizes]


class Findings(List[Finding]):
    """What check() gives: its findings, a list, with labels beside them, a
    dict from each label (an empty name as "") to its LabelFigures, most
    objects first."""

    labels: Dict[str, LabelFigures]

    def __init__(self, findings: Iterable[Finding] = (),
                 labels: Optional[Dict[str, LabelFigures]] = None) -> None:
        super().__init__(findings)
        self.labels = {} if labels is None else labels

    def __reduce__(self) -> Tuple[Any, ...]:
        return (type(self), (list(self), self.labels))


class Error(Exception):
    """Base class of the errors quillbox raises; str() is the command's
    message, which names the file and what is wrong."""


class Cancelled(Error):
    """A pass stopped because its cancel= object's is_set() became true.
    It stopped at a commit, leaving the files of the pictures before it
    and no temporary file."""


class _OSErrorWithMessage(Error, OSError):
    # OSError's own str() is "[Errno N] strerror: 'filename'"; these keep
    # the command's message, and errno, strerror and filename beside it.
    #
    # As OSError(errno, ...) is a FileNotFoundError for ENOENT, an instance
    # is also the built-in subclass that its errno maps to: each class gets
    # one subclass per such errno, made when first raised, which pickles as
    # the class itself with the same errno.
    def __new__(cls, message: str, errno: Optional[int], strerror: str,
                filename: str) -> "_OSErrorWithMessage":
        # (typeshed gives OSError object's __new__.)
        instance: _OSErrorWithMessage = cast(Any, OSError).__new__(
            _errno_class(cls, errno), errno, strerror, filename)
        return instance

    def __init__(self, message: str, errno: Optional[int], strerror: str,
                 filename: str) -> None:
        super().__init__(errno, strerror, filename)
        self.message = message

    def __str__(self) -> str:
        return self.message

    def __reduce__(self) -> Tuple[Any, ...]:
        return (_public_class(type(self)),
                (self.message, self.errno, self.strerror, self.filename))


_errno_classes: Dict[Tuple[type, int], type] = {}


def _errno_class(cls: type, errno: Optional[int]) -> type:
    """cls, or its subclass that is also the built-in OSError subclass for
    errno (FileNotFoundError for ENOENT, PermissionError for EACCES...)."""
    if errno is None or cls.__dict__.get("_errno_subclass", False):
        return cls
    builtin = type(OSError(errno, ""))
    if builtin is OSError:
        return cls
    key = (cls, errno)
    if key not in _errno_classes:
        _errno_classes[key] = type(cls.__name__, (cls, builtin), {
            "_errno_subclass": True,
            "__module__": cls.__module__,
            "__qualname__": cls.__qualname__,
            "__doc__": cls.__doc__,
        })
    return _errno_classes[key]


def _public_class(cls: type) -> type:
    while cls.__dict__.get("_errno_subclass", False):
        cls = cls.__bases__[0]
    return cls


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

    def __reduce__(self) -> Tuple[Any, ...]:
        return (type(self), (self.message, self.filename, self.line,
                             self.column, self.element))


for _type in (Box, Entry, MarkResult, Finding, Sizes, LabelFigures, Findings,
              Error, Cancelled,
              FileSystemError, PictureError, WriteError, AnnotationError):
    _type.__module__ = "quillbox"
