"""Shards: mark(shard=(K, N)) and --shard K/N, N of them together making
the whole run, and their lines and reports merged by python3 -m
quillbox.merge."""

import json
import os
import shutil
import subprocess
import sys

import pytest

import quillbox



def merge(*args):
    """python3 -m quillbox.merge ARGS: (status, stdout, stderr)."""
    done = subprocess.run([sys.executable, "-m", "quillbox.merge", *args],
                          capture_output=True)
    return done.returncode, done.stdout, done.stderr


def make_dataset_with_everything(dataset):
    for k in range(13):
        name = "p%02d" % k
        dataset.add_picture(name, 96, 64, seed=k % 3)
        if k % 5 == 2:
            continue  # missing xml
        dataset.add_annotation(name, [
            ("dog" if k % 3 else "cat", 5, 5, 40 + k, 30),
            ("", 50, 10, 200, 20),  # outside the picture, empty label
        ])
    dataset.add_annotation("orphan", [("dog", 1, 1, 9, 9)])
    with open(os.path.join(dataset.jpg_dir, "notes.txt"), "w") as f:
        f.write("not a picture\n")


def position(line):
    return int(line.split("/")[0])


def entry_lines(lines):
    return [line for line in lines if "/" in line.split(" ")[0]]


@pytest.mark.parametrize("count", [1, 3, 20])
def test_shards_of_mark_together_make_the_whole_run(dataset, count):
    make_dataset_with_everything(dataset)
    lines = []
    whole = quillbox.mark(dataset.root, ["dog"], jobs=3, on_line=lines.append)
    files = dataset.label_bytes()
    shutil.rmtree(dataset.label_dir)

    together, entries, marked = [], [], 0
    for k in range(1, count + 1):
        shard_lines = []
        result = quillbox.mark(dataset.root, ["dog"], jobs=2, shard=(k, count),
                               on_line=shard_lines.append)
        assert shard_lines[-3:] == ["", "total draw files: %d" % result.marked,
                                    ""]
        for line in entry_lines(shard_lines):
            assert (position(line) - 1) % count == k - 1
        together += entry_lines(shard_lines)
        entries += result.entries
        marked += result.marked
    assert sorted(together, key=position) == entry_lines(lines)
    assert sorted(entries) == whole.entries
    assert marked == whole.marked > 0
    assert dataset.label_bytes() == files


def test_mark_shards_are_the_commands(make_dataset, run_command):
    ours, theirs = make_dataset("ours"), make_dataset("theirs")
    for dataset in (ours, theirs):
        make_dataset_with_everything(dataset)
    for k in (1, 2):
        lines = []
        quillbox.mark(ours.root, ["dog"], shard=(k, 2), on_line=lines.append)
        status, stdout, _ = run_command("--shard", "%d/2" % k, theirs.root,
                                        "dog")
        assert status == 0
        assert "".join(line + "\n" for line in lines) == stdout.decode()
    assert ours.label_bytes() == theirs.label_bytes()


@pytest.mark.parametrize("shard", [
    (0, 3), (4, 3), (1, 0), (-1, 3), "1/3", (1,), (1, 2, 3), (1.0, 3),
    (True, 3), 3])
def test_bad_shards_are_refused_before_anything_is_touched(dataset, shard):
    make_dataset_with_everything(dataset)
    with pytest.raises(ValueError) as caught:
        quillbox.mark(dataset.root, shard=shard)
    assert str(caught.value) == (
        "shard must be a (K, N) pair of ints with 1 <= K <= N, not %r" %
        (shard,))
    assert not os.path.exists(dataset.label_dir)


def test_merged_shard_reports_are_the_whole_runs_report(dataset, run_command,
                                                        tmp_path):
    make_dataset_with_everything(dataset)
    whole_path = str(tmp_path / "whole.json")
    quillbox.mark(dataset.root, ["dog"], report=whole_path)
    shards = []
    for k in (3, 1, 2):
        shards.append(str(tmp_path / ("shard-%d.json" % k)))
        quillbox.mark(dataset.root, ["dog"], jobs=k, shard=(k, 3),
                      report=shards[-1])
    status, merged, stderr = merge("reports", *shards)
    assert status == 0, stderr
    merged = json.loads(merged)
    with open(whole_path) as f:
        whole = json.load(f)
    assert merged["arguments"] == [
        dataset.root, "labels=['dog']", "draw_other=True",
        "export_empty=True", "jobs=3", "report=%r" % shards[0]]
    del merged["arguments"], whole["arguments"]
    assert merged == whole
    assert whole["labels"]["dog"]["width"]["median"] > 0
    assert any(f["kind"] == "annotation-without-picture"
               for f in whole["findings"])
    assert whole["outcomes"]["skipped"] == 1

    # The command's shards name the labels otherwise: another option set.
    command_shard = str(tmp_path / "command-2.json")
    assert run_command("--shard", "2/3", "--report", command_shard,
                       dataset.root, "dog")[0] == 0
    status, out, stderr = merge("reports", shards[0], shards[1], command_shard)
    assert (status, out) == (1, b"")
    assert stderr.decode() == (
        "quillbox-merge: error: %s: shard 2/3 of another run than %s: other "
        "options\n" % (command_shard, shards[0]))


def test_merged_shard_lines_are_the_whole_runs_output(dataset, run_command,
                                                      tmp_path):
    make_dataset_with_everything(dataset)
    status, whole, _ = run_command(dataset.root, "dog")
    assert status == 0
    files = []
    for k in (1, 2, 3):
        status, stdout, _ = run_command("--shard-trailer", "--shard",
                                        "%d/3" % k, dataset.root, "dog")
        assert status == 0
        assert stdout.endswith(b"\n\nshard %d/3, listing 14, run " % k +
                               stdout[-17:])
        files.append(tmp_path / ("shard-%d.txt" % k))
        files[-1].write_bytes(stdout)
    status, merged, _ = merge("lines", *map(str, reversed(files)))
    assert (status, merged) == (0, whole)

    files[1].write_bytes(b"2/14 p01                  draw labels\n")
    status, merged, stderr = merge("lines", *map(str, files))
    assert (status, merged) == (1, b"")
    assert stderr.decode() == (
        "quillbox-merge: error: %s: no shard line at its end: did that shard "
        "complete, and run with --shard-trailer?\n" % files[1])
