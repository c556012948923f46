import os
from typing import Any, Callable, Dict, Iterable, Iterator, List, Literal, NamedTuple, Optional, Protocol, Sequence, Tuple, Union

import numpy
import numpy.typing

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

Outcome = Literal["marked", "missing_xml", "no_labels"]
FindingKind = Literal[
    "missing-annotation", "annotation-without-picture", "malformed-annotation",
    "no-objects", "empty-label", "unknown-label", "reversed-corners",
    "empty-box", "box-outside-picture", "duplicate-box", "size-missing",
    "size-mismatch", "exif-rotated", "not-jpeg", "undecodable-picture",
    "fractional-coordinates", "skipped-picture", "missing-annotation-folder",
    "damaged-picture", "name-too-long"]

__version__: str

class Box(NamedTuple):
    xmin: int
    ymin: int
    xmax: int
    ymax: int
    label: Optional[str]

class Entry(NamedTuple):
    position: int
    name: str
    outcome: Outcome
    output: Optional[str]

class MarkResult(NamedTuple):
    marked: int
    entries: List[Entry]

class Finding(NamedTuple):
    kind: FindingKind
    file: str
    line: Optional[int]
    picture: str
    object: Optional[int]
    message: str

class Sizes(NamedTuple):
    min: int
    median: int
    max: int

class LabelFigures(NamedTuple):
    objects: int
    pictures: int
    width: Optional[Sizes]
    height: Optional[Sizes]
    area: Optional[Sizes]

class Findings(List[Finding]):
    labels: Dict[str, LabelFigures]
    def __init__(self, findings: Iterable[Finding] = ...,
                 labels: Optional[Dict[str, LabelFigures]] = ...) -> None: ...
    def __reduce__(self) -> Tuple[Any, ...]: ...

class Error(Exception):
    message: str

class Cancelled(Error): ...

class _Cancel(Protocol):
    def is_set(self) -> bool: ...

class _OSErrorWithMessage(Error, OSError):
    def __new__(cls, message: str, errno: Optional[int], strerror: str,
                filename: str) -> _OSErrorWithMessage: ...
    def __init__(self, message: str, errno: Optional[int], strerror: str,
                 filename: str) -> None: ...
    def __reduce__(self) -> Tuple[Any, ...]: ...

# Also the built-in OSError subclass of their errno (FileNotFoundError for
# ENOENT, PermissionError for EACCES, ...).
class FileSystemError(_OSErrorWithMessage): ...
class PictureError(_OSErrorWithMessage): ...
class WriteError(_OSErrorWithMessage): ...

class AnnotationError(Error, ValueError):
    filename: str
    line: int
    column: Optional[int]
    element: Optional[str]
    def __init__(self, message: str, filename: str, line: int,
                 column: Optional[int], element: Optional[str]) -> None: ...
    def __reduce__(self) -> Tuple[Any, ...]: ...

def read_boxes(
    xml_path: _Path,
    labels: Optional[Iterable[str]] = None,
    draw_other: bool = True,
    *,
    float_coordinates: bool = False,
) -> Tuple[List[Box], List[Box]]: ...
def draw_boxes(
    image: numpy.typing.NDArray[numpy.uint8],
    boxes: Union[Iterable[Union[Box, Sequence[object]]],
                 numpy.typing.NDArray[numpy.integer[Any]]],
    color: Tuple[int, int, int],
    labels: Optional[Sequence[Optional[str]]] = None,
) -> None: ...
def label_color(label: str) -> Tuple[int, int, int]: ...
def render(
    jpg_path: _Path,
    xml_path: _Path,
    labels: Optional[Iterable[str]] = None,
    draw_other: bool = True,
    export_empty: bool = True,
    colors: Optional[_Path] = None,
) -> Optional[numpy.typing.NDArray[numpy.uint8]]: ...
def stamp_notice(image: numpy.typing.NDArray[numpy.uint8], text: str) -> None: ...
def mark(
    dataset: _Path,
    labels: Optional[Iterable[str]] = None,
    *,
    draw_other: bool = True,
    export_empty: bool = True,
    jobs: Optional[int] = None,
    memory: Union[None, int, str] = None,
    report: Optional[_Path] = None,
    float_coordinates: bool = False,
    ignore: Optional[Iterable[FindingKind]] = None,
    html: bool = False,
    shard: Optional[Tuple[int, int]] = None,
    on_line: Optional[Callable[[str], object]] = None,
    image_set: Optional[_Path] = None,
    every: Optional[int] = None,
    sample: Optional[int] = None,
    seed: Optional[int] = None,
    colors: Optional[_Path] = None,
    progress: Optional[Callable[[int, int], object]] = None,
    cancel: Optional[_Cancel] = None,
) -> MarkResult: ...
def iter_mark(
    dataset: _Path,
    labels: Optional[Iterable[str]] = None,
    *,
    draw_other: bool = True,
    export_empty: bool = True,
    jobs: Optional[int] = None,
    memory: Union[None, int, str] = None,
    report: Optional[_Path] = None,
    float_coordinates: bool = False,
    ignore: Optional[Iterable[FindingKind]] = None,
    html: bool = False,
    shard: Optional[Tuple[int, int]] = None,
    on_line: Optional[Callable[[str], object]] = None,
    image_set: Optional[_Path] = None,
    every: Optional[int] = None,
    sample: Optional[int] = None,
    seed: Optional[int] = None,
    colors: Optional[_Path] = None,
    progress: Optional[Callable[[int, int], object]] = None,
    cancel: Optional[_Cancel] = None,
) -> Iterator[Entry]: ...
def check(
    dataset: _Path,
    labels: Optional[Iterable[str]] = None,
    *,
    jobs: Optional[int] = None,
    report: Optional[_Path] = None,
    decode: bool = False,
    float_coordinates: bool = False,
    ignore: Optional[Iterable[FindingKind]] = None,
    image_set: Optional[_Path] = None,
    every: Optional[int] = None,
    sample: Optional[int] = None,
    seed: Optional[int] = None,
    cancel: Optional[_Cancel] = None,
) -> Findings: ...
