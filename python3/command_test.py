"""python3 -m quillbox is the quillbox command: the same stdout, stderr,
files and exit statuses, failures included."""

import os
import signal
import subprocess
import sys

import pytest


def run_module(*args, **keywords):
    done = subprocess.run([sys.executable, "-m", "quillbox", *args],
                          capture_output=True, **keywords)
    return done.returncode, done.stdout, done.stderr


def make_dataset_pair(make_dataset, broken=False):
    pair = make_dataset("module"), make_dataset("command")
    for dataset in pair:
        for i, name in enumerate(["a", "b", "c", "d"]):
            dataset.add_picture(name, seed=i)
        dataset.add_annotation("a", [("dog", 10, 20, 60, 80)])
        dataset.add_annotation("b", [("cat", 10, 20, 60, 80)])
        dataset.add_annotation_text(
            "c", "<annotation><object><name>dog</name></object></annotation>"
            if broken else "<annotation/>")
    return pair


@pytest.mark.parametrize("options, labels", [
    ([], []),
    ([], ["dog"]),
    (["-j", "3"], ["dog|cat", ""]),
    (["--jobs=1", "--"], ["dog", "x", ""]),
    (["--every", "2"], ["dog"]),
])
def test_a_run_is_the_commands(make_dataset, run_command, options, labels):
    module, command = make_dataset_pair(make_dataset)
    ours = run_module(*options, module.root, *labels)
    theirs = run_command(*options, command.root, *labels)
    assert ours[0] == theirs[0] == 0
    assert ours[1].replace(module.root.encode(), b"R") == theirs[1].replace(
        command.root.encode(), b"R")
    assert module.label_bytes() == command.label_bytes()


@pytest.mark.parametrize("args, status", [
    (["--version"], 0),
    (["--help"], 0),
    ([], 2),
    (["-j", "0", "x"], 2),
    (["--shard"], 2),
    (["--no-such-option", "x"], 2),
    (["does/not/exist"], 1),
])
def test_usage_and_failures_are_the_commands(run_command, tmp_path, args,
                                             status):
    ours = run_module(*args, cwd=tmp_path)
    theirs = run_command(*args, cwd=tmp_path)
    assert ours == theirs
    assert ours[0] == status


def test_a_failing_run_is_the_commands(make_dataset, run_command):
    module, command = make_dataset_pair(make_dataset, broken=True)
    ours = run_module(module.root, "dog")
    theirs = run_command(command.root, "dog")
    assert ours[0] == theirs[0] == 1
    for got, expected in zip(ours[1:], theirs[1:]):
        assert got.replace(module.root.encode(), b"R") == expected.replace(
            command.root.encode(), b"R")
    assert b"quillbox: error: " in ours[2]
    assert module.label_bytes() == command.label_bytes()


def test_a_closed_pipe_ends_it_as_the_command(make_dataset):
    """More lines than a pipe holds: the run must meet the closed pipe."""
    dataset = make_dataset("many")
    for i in range(3000):
        open(os.path.join(dataset.jpg_dir, "p%04d.jpg" % i), "w").close()
    for program in ([sys.executable, "-m", "quillbox"],
                    [os.environ["QUILLBOX_BINARY"]]):
        # No notice copies: nothing is decoded, every line is "missing xml."
        reader = subprocess.Popen([*program, "-j", "1", dataset.root, "", "",
                                   ""], stdout=subprocess.PIPE)
        reader.stdout.readline()
        reader.stdout.close()
        assert reader.wait() == -signal.SIGPIPE


def test_sigint_ends_it_by_the_signal_with_no_temporary_file(make_dataset):
    dataset = make_dataset("big")
    dataset.add_many(200, 800, 600)
    process = subprocess.Popen([sys.executable, "-m", "quillbox", "-j", "2",
                                dataset.root], stdout=subprocess.PIPE)
    process.stdout.readline()
    process.send_signal(signal.SIGINT)
    assert process.wait() == -signal.SIGINT
    process.stdout.close()
    files = os.listdir(dataset.label_dir)
    assert 0 < len(files) < 200
    assert all(not f.startswith(".") for f in files)


def test_the_command_runs_twice_in_one_process_and_leaves_ctrl_c_to_python(
        make_dataset, run_command):
    dataset = make_dataset("twice")
    dataset.add_picture("a")
    dataset.add_annotation("a", [("dog", 10, 20, 60, 80)])
    script = """
import os, signal, sys
from quillbox import _quillbox
root = sys.argv[1]
print(_quillbox._main(["quillbox", "-j", "2", "--memory", "1G", root]))
print(_quillbox._main(["quillbox", "--every", "1", root]))
sys.stdout.flush()
try:
    os.kill(os.getpid(), signal.SIGINT)
    signal.pause()
except KeyboardInterrupt:
    print("KeyboardInterrupt")
"""
    done = subprocess.run([sys.executable, "-c", script, dataset.root],
                          capture_output=True, timeout=60)
    run = run_command(dataset.root)[1]
    assert done.returncode == 0, done.stderr
    assert done.stdout == run + b"0\n" + run + b"0\nKeyboardInterrupt\n"
