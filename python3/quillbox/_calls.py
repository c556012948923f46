"""The package's functions, as plain Python functions over the extension
module: they have signatures (inspect.signature, help() with types) and
pickle by name, so that a worker pool can run them.

The keywords of mark() and check() that are the command's options are
those of the option table (the extension reads them from it; a test holds
these signatures to it): each is passed on only when given a value other
than its default, so that the extension takes the command's default and a
report records the keywords as given.
"""

import functools
import inspect
import os
from typing import (Any, Callable, Dict, Iterable, List, Optional, Protocol,
                    Sequence, Tuple, TypeVar, Union, cast)

import numpy
import numpy.typing

from . import _quillbox
from ._types import Box, Finding, MarkResult

Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class _Cancel(Protocol):
    """What cancel= takes: a threading.Event, or anything with is_set()."""

    def is_set(self) -> bool: ...


def read_boxes(xml_path: Path, labels: Optional[Iterable[str]] = None,
               draw_other: bool = True, *,
               float_coordinates: bool = False) -> Tuple[List[Box], List[Box]]:
    result: Tuple[List[Box], List[Box]] = _quillbox.read_boxes(
        xml_path, labels, draw_other, float_coordinates=float_coordinates)
    return result


def draw_boxes(image: numpy.typing.NDArray[numpy.uint8], boxes: Iterable[Union[Box, Sequence[object]]],
               color: Tuple[int, int, int]) -> None:
    _quillbox.draw_boxes(image, boxes, color)


def stamp_notice(image: numpy.typing.NDArray[numpy.uint8], text: str) -> None:
    _quillbox.stamp_notice(image, text)


_Function = TypeVar("_Function", bound=Callable[..., Any])


def _keywords_checked_by_the_extension(function: _Function) -> _Function:
    """`function`, but for a call with a keyword it does not take, which is
    passed to the extension's function of the same name: that raises the
    TypeError that says why, for an option that applies to the other
    runs."""
    parameters = inspect.signature(function).parameters
    extension = getattr(_quillbox, function.__name__)

    @functools.wraps(function)
    def call(*args: Any, **keywords: Any) -> Any:
        if any(name not in parameters for name in keywords):
            return extension(*args, **keywords)
        return function(*args, **keywords)

    return cast(_Function, call)


@_keywords_checked_by_the_extension
def mark(
    dataset: Path,
    labels: Optional[Iterable[str]] = None,
    *,
    draw_other: bool = True,
    export_empty: bool = True,
    jobs: Optional[int] = None,
    memory: Union[None, int, str] = None,
    report: Optional[Path] = None,
    float_coordinates: bool = False,
    ignore: Optional[Iterable[str]] = None,
    html: bool = False,
    shard: Optional[Tuple[int, int]] = None,
    on_line: Optional[Callable[[str], object]] = None,
    image_set: Optional[Path] = None,
    every: Optional[int] = None,
    sample: Optional[int] = None,
    seed: Optional[int] = None,
    colors: Optional[Path] = None,
    progress: Optional[Callable[[int, int], object]] = None,
    cancel: Optional[_Cancel] = None,
) -> MarkResult:
    result: MarkResult = _quillbox.mark(
        dataset, labels, **_given(mark, locals()))
    return result


@_keywords_checked_by_the_extension
def check(
    dataset: Path,
    labels: Optional[Iterable[str]] = None,
    *,
    jobs: Optional[int] = None,
    report: Optional[Path] = None,
    float_coordinates: bool = False,
    ignore: Optional[Iterable[str]] = None,
    image_set: Optional[Path] = None,
    every: Optional[int] = None,
    sample: Optional[int] = None,
    seed: Optional[int] = None,
    cancel: Optional[_Cancel] = None,
) -> List[Finding]:
    findings: List[Finding] = _quillbox.check(
        dataset, labels, **_given(check, locals()))
    return findings


_defaults: Dict[Callable[..., Any], Dict[str, Any]] = {}


def _given(function: Callable[..., Any],
           arguments: Dict[str, Any]) -> Dict[str, Any]:
    """The keyword-only arguments of a call of `function` that are not its
    defaults."""
    if function not in _defaults:
        _defaults[function] = {
            name: parameter.default
            for name, parameter in inspect.signature(function).parameters.items()
            if parameter.kind is inspect.Parameter.KEYWORD_ONLY
        }
    return {name: arguments[name]
            for name, default in _defaults[function].items()
            if arguments[name] is not default}


def _text(extension_function: object) -> str:
    """The docstring of an extension function, less the signature line that
    pybind11 puts first."""
    doc = getattr(extension_function, "__doc__", None) or ""
    first, _, rest = doc.partition("\n")
    return rest.lstrip("\n") if "(" in first else doc


for _function in (read_boxes, draw_boxes, stamp_notice, mark, check):
    _function.__doc__ = _text(getattr(_quillbox, _function.__name__))
    _function.__module__ = "quillbox"
