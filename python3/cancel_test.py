"""Stopping a pass from Python: cancel=, Ctrl-C, and a pass whose thread
outlives the interpreter's main thread."""

import os
import signal
import subprocess
import sys
import threading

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
