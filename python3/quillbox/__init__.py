"""Draws the annotated boxes of a VOC-style dataset onto copies of its
pictures: the quillbox command's pass, and its pieces, for Python 3.

    import quillbox
    result = quillbox.mark("VOC2007", ["dog", "cat"], jobs=8)
    print(result.marked)

`python3 -m quillbox ARGS...` is the quillbox command.
"""

from ._types import (AnnotationError, Box, Cancelled, Entry, Error,
                     FileSystemError, Findings, LabelFigures, Sizes,
                     Finding, FindingKind, MarkResult, Outcome, PictureError,
                     WriteError)
from ._types import _OSErrorWithMessage  # the stub names it
from ._quillbox import __version__
from ._calls import (check, draw_boxes, iter_mark, label_color, mark,
                     read_boxes, render, stamp_notice)

__all__ = [
    "AnnotationError",
    "Box",
    "Cancelled",
    "Entry",
    "Error",
    "FileSystemError",
    "Finding",
    "Findings",
    "FindingKind",
    "LabelFigures",
    "MarkResult",
    "Outcome",
    "PictureError",
    "Sizes",
    "WriteError",
    "check",
    "draw_boxes",
    "iter_mark",
    "label_color",
    "mark",
    "read_boxes",
    "render",
    "stamp_notice",
]
