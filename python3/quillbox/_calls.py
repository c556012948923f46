"""The package's functions, as plain Python functions over the extension
module: they have signatures (inspect.signature, help() with types) and
pickle by name, so that a worker pool can run them.

The keywords of mark() and check() that are the command's options are
those of the option table (the extension reads them from it; a test holds
these signatures to it): each is passed on only when given a value other
than its default, so that the extension takes the command's default and a
report records the keywords as given.
"""

import _thread
import contextlib
import functools
import inspect
import os
import queue
import threading
from typing import (Any, Callable, Dict, Iterable, Iterator, List, Optional,
                    Protocol, Sequence, Tuple, TypeVar, Union, cast)

import numpy
import numpy.typing

from . import _quillbox
from ._types import Box, Entry, Findings, MarkResult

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


def draw_boxes(
    image: numpy.typing.NDArray[numpy.uint8],
    boxes: Union[Iterable[Union[Box, Sequence[object]]],
                 numpy.typing.NDArray[numpy.integer[Any]]],
    color: Tuple[int, int, int],
    labels: Optional[Sequence[Optional[str]]] = None,
) -> None:
    if isinstance(boxes, numpy.ndarray):
        boxes = _array_boxes(boxes, labels)
    elif labels is not None:
        raise TypeError("labels go with an (N, 4) array of boxes, not with "
                        + type(boxes).__name__)
    _quillbox.draw_boxes(image, boxes, color)


def _array_boxes(array: numpy.typing.NDArray[Any],
                 labels: Optional[Sequence[Optional[str]]]) -> List[Box]:
    """The rows (xmin, ymin, xmax, ymax) of an (N, 4) integer array, with
    the N labels (all None when not given), as Boxes."""
    if array.ndim != 2 or array.shape[1] != 4:
        raise ValueError("boxes must be an (N, 4) array of (xmin, ymin, "
                         "xmax, ymax) rows, not one of shape %r"
                         % (array.shape,))
    if not numpy.issubdtype(array.dtype, numpy.integer):
        raise TypeError("boxes must be an array of integers, not of %s"
                        % array.dtype)
    if labels is None:
        labels = [None] * len(array)
    if isinstance(labels, (str, bytes)) or len(labels) != len(array):
        raise ValueError("labels must be a list of %d labels (str or None), "
                         "one per row of boxes" % len(array))
    return [Box(int(row[0]), int(row[1]), int(row[2]), int(row[3]), label)
            for row, label in zip(array.tolist(), labels)]


def render(
    jpg_path: Path,
    xml_path: Path,
    labels: Optional[Iterable[str]] = None,
    draw_other: bool = True,
    export_empty: bool = True,
    colors: Optional[Path] = None,
) -> Optional[numpy.typing.NDArray[numpy.uint8]]:
    picture: Optional[numpy.typing.NDArray[numpy.uint8]] = _quillbox.render(
        jpg_path, xml_path, labels, draw_other, export_empty, colors)
    return picture


def label_color(label: str) -> Tuple[int, int, int]:
    color: Tuple[int, int, int] = _quillbox.label_color(label)
    return color


def stamp_notice(image: numpy.typing.NDArray[numpy.uint8], text: str) -> None:
    _quillbox.stamp_notice(image, text)


_Function = TypeVar("_Function", bound=Callable[..., Any])


def _keywords_checked_by(
        extension_name: str) -> Callable[[_Function], _Function]:
    """A decorator: the function, but for a call with a keyword it does not
    take, which is passed to the extension's function `extension_name`
    (which takes the same keywords): that raises the TypeError that says
    why, for an option that applies to the other runs."""

    def decorate(function: _Function) -> _Function:
        parameters = inspect.signature(function).parameters
        extension = getattr(_quillbox, extension_name)

        @functools.wraps(function)
        def call(*args: Any, **keywords: Any) -> Any:
            if any(name not in parameters for name in keywords):
                try:
                    return extension(*args, **keywords)
                except TypeError as e:
                    raise TypeError(str(e).replace(
                        extension_name + "()", function.__name__ + "()",
                        1)) from None
            return function(*args, **keywords)

        return cast(_Function, call)

    return decorate


@_keywords_checked_by("mark")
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
    result: MarkResult = _watched_call(_quillbox.mark, dataset, labels,
                                       _given(mark, locals()))
    return result


@_keywords_checked_by("check")
def check(
    dataset: Path,
    labels: Optional[Iterable[str]] = None,
    *,
    jobs: Optional[int] = None,
    report: Optional[Path] = None,
    decode: bool = False,
    float_coordinates: bool = False,
    ignore: Optional[Iterable[str]] = None,
    image_set: Optional[Path] = None,
    every: Optional[int] = None,
    sample: Optional[int] = None,
    seed: Optional[int] = None,
    cancel: Optional[_Cancel] = None,
) -> Findings:
    findings: Findings = _watched_call(_quillbox.check, dataset, labels,
                                       _given(check, locals()))
    return findings


# How often the watcher of a threading.Event given as cancel= looks whether
# its call has returned; it sees the Event set at once.
_WATCH_INTERVAL = 0.25


@contextlib.contextmanager
def _watching(cancel: Optional[_Cancel],
              flag: "_quillbox._CancelFlag") -> Iterator[None]:
    """Sets `flag` as soon as `cancel` is set while the block runs, when it
    is a threading.Event: from a thread of its own that waits on it, since
    the pass reads the flag at its every stop point but asks anything else
    with is_set() only when it hands a batch over."""
    returned = threading.Event()
    if isinstance(cancel, threading.Event):
        event = cancel

        def watch() -> None:
            while not returned.is_set():
                if event.wait(_WATCH_INTERVAL):
                    flag.set()
                    return

        # Not threading.Thread, whose start() waits for the thread to run,
        # which beside a busy thread means waiting for the GIL twice.
        _thread.start_new_thread(watch, ())
    try:
        yield
    finally:
        returned.set()


def _watched_call(function: Callable[..., Any], dataset: Path,
                  labels: Optional[Iterable[str]],
                  keywords: Dict[str, Any]) -> Any:
    """function(dataset, labels, **keywords), with a flag that the watcher
    of keywords["cancel"] sets when that is a threading.Event."""
    cancel = keywords.get("cancel")
    if not isinstance(cancel, threading.Event):
        return function(dataset, labels, **keywords)
    flag = _quillbox._CancelFlag()
    with _watching(cancel, flag):
        return function(dataset, labels, _cancel_flag=flag, **keywords)


def _signature_of(model: Callable[..., Any],
                  returns: Any) -> Callable[[_Function], _Function]:
    """A decorator: the function with the signature of `model` but for its
    return type, for inspect.signature() and help()."""

    def decorate(function: _Function) -> _Function:
        setattr(function, "__signature__", inspect.signature(model).replace(
            return_annotation=returns))
        return function

    return decorate


@_keywords_checked_by("mark")
@_signature_of(mark, Iterator[Entry])
def iter_mark(dataset: Path, labels: Optional[Iterable[str]] = None,
              **keywords: Any) -> Iterator[Entry]:
    """Marks the dataset as mark() does, with the keywords of mark(), and
    yields the Entry of each picture as the pass commits it, in listing
    order. The pass starts at the first next() and runs on a thread of its
    own, which the generator's queue holds back while it is not read. The
    exception that ends the run (the command's error, quillbox.Cancelled
    for cancel=, one that on_line or progress raises, which run on that
    thread) is raised by next() once the entries before it are yielded,
    with .entries (the Entry of every picture committed) and .position
    (the listing position the run ended at). Closing the generator, or
    Ctrl-C while it waits, stops the pass at its next commit and waits for
    it, leaving no temporary file. A keyword mark() does not take is a
    TypeError at the call."""
    return _entries_as_committed(dataset, labels, _given(mark, keywords))


# The entries the queue between the pass's thread and the generator holds.
_QUEUE_SIZE = 64


def _entries_as_committed(dataset: Path, labels: Optional[Iterable[str]],
                          keywords: Dict[str, Any]) -> Iterator[Entry]:
    # (True, Entry) for each entry; (False, None) at the end, or (False,
    # the exception) that ended the run.
    items: "queue.Queue[Tuple[bool, Any]]" = queue.Queue(_QUEUE_SIZE)
    closed = threading.Event()  # the generator no longer listens
    # Set when the generator is closed, or by the watcher of cancel: the
    # pass stops at its next stop point.
    flag = _quillbox._CancelFlag()
    cancel = keywords.pop("cancel", None)
    ended: List[BaseException] = []

    def put(item: Tuple[bool, Any]) -> None:
        while not closed.is_set():
            try:
                items.put(item, timeout=0.05)
                return
            except queue.Full:
                pass

    def run() -> None:
        try:
            with _watching(cancel, flag):
                _quillbox.mark(dataset, labels, cancel=cancel,
                               _cancel_flag=flag,
                               _on_entry=lambda entry: put((True, entry)),
                               **keywords)
            put((False, None))
        except BaseException as error:  # handed over to the generator
            ended.append(error)
            put((False, error))

    worker = threading.Thread(target=run, name="quillbox.iter_mark",
                              daemon=True)
    worker.start()
    try:
        while True:
            is_entry, value = items.get()
            if is_entry:
                yield value
            elif value is None:
                return
            else:
                raise value
    except BaseException as error:
        closed.set()
        flag.set()
        worker.join()
        # Ctrl-C while waiting: how far the pass came.
        if ended and not hasattr(error, "entries") and \
                hasattr(ended[0], "entries"):
            error.entries = ended[0].entries  # type: ignore[attr-defined]
            error.position = ended[0].position  # type: ignore[attr-defined]
        raise
    finally:
        closed.set()
        flag.set()
        worker.join()


_defaults: Dict[Callable[..., Any], Dict[str, Any]] = {}


def _given(function: Callable[..., Any],
           arguments: Dict[str, Any]) -> Dict[str, Any]:
    """The keyword-only arguments of a call of `function` that are given
    (in `arguments`) and not its defaults."""
    if function not in _defaults:
        _defaults[function] = {
            name: parameter.default
            for name, parameter in inspect.signature(function).parameters.items()
            if parameter.kind is inspect.Parameter.KEYWORD_ONLY
        }
    return {name: arguments[name]
            for name, default in _defaults[function].items()
            if name in arguments and arguments[name] is not default}


def _text(extension_function: object) -> str:
    """The docstring of an extension function, less the signature line that
    pybind11 puts first."""
    doc = getattr(extension_function, "__doc__", None) or ""
    first, _, rest = doc.partition("\n")
    return rest.lstrip("\n") if "(" in first else doc


for _function in (read_boxes, draw_boxes, stamp_notice, mark, check,
                  render, label_color):
    _function.__doc__ = _text(getattr(_quillbox, _function.__name__))
for _function in (read_boxes, draw_boxes, stamp_notice, mark, check,
                  iter_mark, render, label_color):
    _function.__module__ = "quillbox"
