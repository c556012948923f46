"""Stopping a pass from Python: cancel=, Ctrl-C, and a pass whose thread
outlives the interpreter's main thread."""

import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import quillbox


def temporary_files(dataset):
    return [f for f in dataset.label_files() if f.startswith(".")]


@pytest.mark.parametrize("jobs", [1, 4])
def test_cancel_stops_the_pass_at_the_next_commit(dataset, jobs):
    dataset.add_many(60, 1280, 960)
    cancel = threading.Event()
    lines = []

    def on_line(line):
        lines.append(line)
        cancel.set()

    with pytest.raises(quillbox.Cancelled, match=r"^mark\(\) was cancelled$") \
            as caught:
        quillbox.mark(dataset.root, jobs=jobs, on_line=on_line, cancel=cancel)
    entries = caught.value.entries
    assert 0 < len(entries) < 60
    assert caught.value.position == entries[-1].position
    # Every entry committed has its file, and no other picture is written.
    assert dataset.label_files() == sorted(os.path.basename(e.output)
                                           for e in entries)
    assert not temporary_files(dataset)


def pictures_written(dataset):
    return len([f for f in dataset.label_files() if not f.startswith(".")])


def run_to_cancel(call, root, **keywords):
    if call == "iter_mark":
        for _ in quillbox.iter_mark(root, **keywords):
            pass
    else:
        quillbox.mark(root, **keywords)


# Who sets the Event once the first picture is out: on_line, on the
# thread that hands the lines over, or a thread of the caller's own, at
# any moment of the pass.
@pytest.mark.parametrize("setter", ["on_line", "thread"])
@pytest.mark.parametrize("call", ["mark", "iter_mark"])
def test_once_cancel_is_set_at_most_the_picture_in_the_making_is_written(
        dataset, call, setter):
    # On one job a picture of this size takes several milliseconds; a
    # hand-over comes at most every 50.
    dataset.add_many(60, 1280, 960)
    cancel = threading.Event()
    written_when_set = []

    def set_cancel():
        cancel.set()
        written_when_set.append(pictures_written(dataset))

    def on_line(line):
        if not written_when_set and setter == "on_line":
            set_cancel()

    def set_once_a_picture_is_out():
        while not pictures_written(dataset):
            time.sleep(0.001)
        set_cancel()

    thread = threading.Thread(target=set_once_a_picture_is_out)
    if setter == "thread":
        thread.start()
    with pytest.raises(quillbox.Cancelled) as caught:
        run_to_cancel(call, dataset.root, jobs=1, on_line=on_line,
                      cancel=cancel)
    if setter == "thread":
        thread.join()
    assert pictures_written(dataset) <= written_when_set[0] + 1
    assert pictures_written(dataset) == len(caught.value.entries)
    assert not temporary_files(dataset)


@pytest.mark.parametrize("call", [quillbox.mark, quillbox.check])
def test_a_cancel_set_before_the_call_touches_nothing(dataset, call):
    dataset.add_many(3, 320, 240)
    cancel = threading.Event()
    cancel.set()
    with pytest.raises(quillbox.Cancelled):
        call(dataset.root, cancel=cancel)
    assert not os.path.exists(dataset.label_dir)


@pytest.mark.parametrize("call", [quillbox.mark, quillbox.check])
def test_cancel_takes_anything_with_is_set(dataset, call):
    dataset.add_many(2, 320, 240)

    class Never:
        def is_set(self):
            return False

    call(dataset.root, cancel=Never())
    with pytest.raises(TypeError, match="^cancel must be None or have "
                                        r"is_set\(\)"):
        call(dataset.root, cancel=True)


def test_an_error_says_how_far_the_run_came(dataset):
    dataset.add_many(3, 320, 240)
    listing = os.listdir(dataset.jpg_dir)  # the order the pass takes
    dataset.add_annotation_text(listing[1][:-4], "<annotation>")
    with pytest.raises(quillbox.AnnotationError) as caught:
        quillbox.mark(dataset.root)
    assert [e.position for e in caught.value.entries] == [1]
    assert caught.value.position == 2


# A thread running mark() while the main thread leaves: by Ctrl-C in
# join(), or by returning with the thread a daemon.
SCRIPT = """
import os, signal, sys, threading, quillbox
root, how = sys.argv[1:]
thread = threading.Thread(target=quillbox.mark, args=(root,),
                          kwargs={"on_line": lambda line: None, "jobs": 2},
                          daemon=how == "return")
thread.start()
label = os.path.join(root, "label")
while not (os.path.isdir(label) and os.listdir(label)):
    pass
if how == "ctrl-c":
    os.kill(os.getpid(), signal.SIGINT)
thread.join() if how == "ctrl-c" else None
"""


@pytest.mark.parametrize("how, status", [("ctrl-c", -signal.SIGINT),
                                         ("return", 0)])
def test_a_pass_in_a_thread_never_aborts_the_process(dataset, how, status):
    dataset.add_many(100, 640, 480)
    for _ in range(5):
        done = subprocess.run([sys.executable, "-c", SCRIPT, dataset.root, how],
                              capture_output=True, text=True)
        assert done.returncode == status, done.stderr
        assert "terminate" not in done.stderr
        assert "FATAL" not in done.stderr
        assert not temporary_files(dataset)
        for name in dataset.label_files():
            os.remove(os.path.join(dataset.label_dir, name))
