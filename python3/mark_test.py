"""quillbox.mark() and quillbox.check() against the quillbox command: the
same files, lines, counts, findings and errors."""

import errno
import json
import os
import pickle
import signal
import threading
import time
import warnings

import pytest

import quillbox


def make_mixed(dataset):
    """A dataset with every outcome, a skipped entry and a bad name."""
    dataset.add_picture("a")
    dataset.add_annotation("a", [("dog", 10, 20, 60, 80), ("cat", 5, 5, 9, 9)])
    dataset.add_picture("b", seed=1)
    dataset.add_annotation("b", [("car", 30, 40, 100, 120)])
    dataset.add_picture("c", seed=2)
    dataset.add_picture("d\udcff", seed=3)  # not UTF-8: kept as bytes
    dataset.add_annotation("d\udcff", [(None, 1, 2, 3, 4)])
    with open(os.path.join(dataset.jpg_dir, "notes.txt"), "w") as f:
        f.write("skipped, but numbered\n")


@pytest.mark.parametrize("labels, args, keywords", [
    (None, [], {}),
    (["dog", "car"], ["dog|car"], {}),
    (["dog"], ["dog", ""], {"draw_other": False}),
    ([""], ["", "x", ""], {"export_empty": False}),
])
@pytest.mark.parametrize("jobs", [1, 4])
def test_mark_writes_the_commands_files_and_lines(make_dataset, run_command,
                                                  labels, args, keywords,
                                                  jobs):
    ours, theirs = make_dataset("ours"), make_dataset("theirs")
    make_mixed(ours)
    make_mixed(theirs)
    lines = []
    result = quillbox.mark(ours.root, labels, jobs=jobs, on_line=lines.append,
                           **keywords)
    status, stdout, _ = run_command("-j", str(jobs), theirs.root, *args)
    assert status == 0
    assert "".join(line + "\n" for line in lines) == os.fsdecode(stdout)
    assert ours.label_bytes() == theirs.label_bytes()
    assert result.marked == int(stdout.split(b"total draw files: ")[1])
    # One entry per line, as the lines say.
    outcome = {"draw labels": "marked", "missing xml.": "missing_xml",
               "does not contain any labels to draw.": "no_labels"}
    expected = []
    for line in lines[:-3]:  # "P/N NAME MESSAGE", NAME padded to 20
        number, rest = line.split(" ", 1)
        expected.append((int(number.split("/")[0]), rest[:20].rstrip(),
                         outcome[rest[21:]]))
    assert [(e.position, e.name, e.outcome) for e in result.entries] == expected
    for entry in result.entries:
        if entry.output is not None:
            assert os.path.isfile(entry.output)
            assert os.path.dirname(entry.output) == ours.label_dir
    assert {os.path.basename(e.output) for e in result.entries
            if e.output} == set(ours.label_files())


def test_memory_is_the_commands_budget(make_dataset, run_command):
    ours, theirs = make_dataset("ours"), make_dataset("theirs")
    make_mixed(ours)
    make_mixed(theirs)
    lines = []
    quillbox.mark(ours.root, jobs=4, memory="1K", on_line=lines.append)
    status, stdout, _ = run_command("-j", "4", "--memory", "1K", theirs.root)
    assert status == 0
    assert "".join(line + "\n" for line in lines) == os.fsdecode(stdout)
    assert ours.label_bytes() == theirs.label_bytes()


def test_mark_returns_named_entries(dataset):
    make_mixed(dataset)
    result = quillbox.mark(dataset.root, ["dog"], export_empty=False, jobs=2)
    assert isinstance(result, quillbox.MarkResult)
    by_name = {e.name: e for e in result.entries}
    assert by_name["a"].outcome == "marked"
    assert by_name["a"].output == os.path.join(dataset.label_dir, "a.jpg")
    assert by_name["b"] == quillbox.Entry(by_name["b"].position, "b",
                                          "no_labels", None)
    assert by_name["c"].outcome == "missing_xml" and by_name["c"].output is None
    assert result.marked == 1
    # Plain tuples of the package's types: they cross process boundaries.
    assert pickle.loads(pickle.dumps(result)) == result


def test_mark_without_on_line_prints_nothing(dataset, capfd):
    make_mixed(dataset)
    quillbox.mark(dataset.root, jobs=2)
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("jobs", [1, 4])
def test_mark_raises_the_commands_errors_and_keeps_what_came_before(
        make_dataset, run_command, jobs):
    """The third picture cannot be decoded: the run ends there with the
    command's error, lines and files."""
    datasets = make_dataset("ours"), make_dataset("theirs")
    for dataset in datasets:
        for name in ("p1", "p2", "p3", "p4"):
            dataset.add_picture(name)
            dataset.add_annotation(name, [("dog", 1, 1, 20, 20)])
    for dataset in datasets:
        names = [n[:-4] for n in os.listdir(dataset.jpg_dir)]
        with open(os.path.join(dataset.jpg_dir, names[2] + ".jpg"), "wb") as f:
            f.write(b"\xff\xd8\xff not really")
    ours, theirs = datasets
    lines = []
    with pytest.raises(quillbox.PictureError) as caught:
        quillbox.mark(ours.root, jobs=jobs, on_line=lines.append)
    status, stdout, stderr = run_command(theirs.root)
    assert status == 1
    e = caught.value
    assert isinstance(e, OSError) and e.errno is None
    assert e.filename.startswith(ours.jpg_dir)
    assert stderr.decode().replace(theirs.root, ours.root) == (
        "quillbox: error: %s\n" % e)
    assert "".join(line + "\n" for line in lines) == stdout.decode()
    assert ours.label_bytes() == theirs.label_bytes()
    assert len(ours.label_files()) == 2


def test_a_folder_that_cannot_be_listed_is_a_file_system_error(tmp_path):
    with pytest.raises(quillbox.FileSystemError) as caught:
        quillbox.mark(tmp_path / "nowhere")
    e = caught.value
    assert e.errno == errno.ENOENT
    assert e.filename == str(tmp_path / "nowhere" / "JPEGImages")
    assert str(e) == "%s: cannot list folder: %s" % (
        e.filename, os.strerror(errno.ENOENT))


@pytest.mark.skipif(os.geteuid() != 0, reason="mounting needs root")
def test_a_full_disk_is_a_write_error(dataset):
    import subprocess
    dataset.add_picture("a", 640, 480)
    dataset.add_annotation("a", [("dog", 1, 1, 20, 20)])
    os.makedirs(dataset.label_dir)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs",
                    dataset.label_dir], check=True)
    try:
        with pytest.raises(quillbox.WriteError) as caught:
            quillbox.mark(dataset.root, jobs=1)
        e = caught.value
        assert isinstance(e, OSError) and e.errno == errno.ENOSPC
        assert e.filename == os.path.join(dataset.label_dir, "a.jpg")
        assert str(e) == e.filename + ": cannot write: " + os.strerror(
            errno.ENOSPC)
        assert os.listdir(dataset.label_dir) == []
    finally:
        subprocess.run(["umount", dataset.label_dir], check=True)


@pytest.mark.parametrize("arguments, error, message", [
    ({"labels": "dog|cat"}, TypeError,
     "labels must be a list of str or None, not a str (it is not cut at "
     "'|')"),
    ({"jobs": 0}, ValueError, "jobs must be an int from 1 to 1024, not 0"),
    ({"jobs": 1025}, ValueError,
     "jobs must be an int from 1 to 1024, not 1025"),
    ({"jobs": "2"}, TypeError, "jobs must be an int or None, not str"),
    ({"on_line": "print"}, TypeError,
     "on_line must be callable or None, not str"),
    ({"memory": "0"}, ValueError,
     'memory must be a size such as "512M" or a number of bytes, at least 1, '
     "not '0'"),
    ({"memory": 0}, ValueError,
     'memory must be a size such as "512M" or a number of bytes, at least 1, '
     "not 0"),
    ({"memory": 1.5}, TypeError,
     "memory must be a str, an int or None, not float"),
    ({"every": 0}, ValueError, "every must be an int from 1 to 2**64-1, not 0"),
    ({"sample": "2"}, TypeError, "sample must be an int or None, not str"),
    ({"seed": -1}, ValueError, "seed must be an int from 0 to 2**64-1, not -1"),
    ({"job": 2}, TypeError, "mark() got an unexpected keyword argument 'job'"),
    ({"html": "yes"}, TypeError, "html must be a bool, not str"),
    ({"progress": 3}, TypeError, "progress must be callable or None, not int"),
    ({"ignore": ["no-objects"]}, TypeError,
     "mark(): --ignore applies to marking runs only with --report"),
])
def test_mark_refuses_bad_arguments_before_touching_anything(
        dataset, arguments, error, message):
    make_mixed(dataset)
    with pytest.raises(error) as caught:
        quillbox.mark(dataset.root, **arguments)
    assert str(caught.value) == message
    assert not os.path.exists(dataset.label_dir)


def write_image_set(dataset):
    os.makedirs(os.path.join(dataset.root, "ImageSets", "Main"))
    with open(os.path.join(dataset.root, "ImageSets", "Main", "val.txt"),
              "w") as f:
        f.write("a\nc\nzz\n")


@pytest.mark.parametrize("args, keywords", [
    (["--every", "2"], {"every": 2}),
    (["--sample", "2", "--seed", "5"], {"sample": 2, "seed": 5}),
    (["--image-set", "val"], {"image_set": "val"}),
    (["--colors", "auto", "--every", "3"], {"colors": "auto", "every": 3}),
])
def test_subsets_and_colors_are_the_commands(make_dataset, run_command, args,
                                             keywords):
    ours, theirs = make_dataset("ours"), make_dataset("theirs")
    for dataset in (ours, theirs):
        make_mixed(dataset)
        write_image_set(dataset)
    lines, calls = [], []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = quillbox.mark(ours.root, jobs=2, on_line=lines.append,
                               progress=lambda *a: calls.append(a), **keywords)
    status, stdout, stderr = run_command("-j", "2", *args, theirs.root)
    assert status == 0
    assert "".join(line + "\n" for line in lines) == os.fsdecode(stdout)
    assert ours.label_bytes() == theirs.label_bytes()
    assert result.marked == int(stdout.split(b"total draw files: ")[1])
    assert [str(w.message) for w in caught] == [
        line[len("quillbox: warning: "):]
        for line in os.fsdecode(stderr).splitlines()]
    # progress(done, total) after each entry taken: here each a picture.
    assert calls == [(k, len(result.entries))
                     for k in range(1, len(result.entries) + 1)]


def test_an_unreadable_image_set_touches_nothing(dataset):
    make_mixed(dataset)
    with pytest.raises(quillbox.FileSystemError) as caught:
        quillbox.mark(dataset.root, image_set="val")
    assert caught.value.errno == errno.ENOENT
    assert not os.path.exists(dataset.label_dir)


def test_an_exception_of_on_line_ends_the_run(dataset):
    make_mixed(dataset)
    lines = []

    def on_line(line):
        lines.append(line)
        if len(lines) == 2:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="^enough$"):
        quillbox.mark(dataset.root, jobs=4, on_line=on_line)
    assert len(lines) == 2
    assert not [f for f in os.listdir(dataset.label_dir) if f.startswith(".")]


def test_html_writes_the_review_page(make_dataset, run_command):
    ours, theirs = make_dataset("ours"), make_dataset("theirs")
    make_mixed(ours)
    make_mixed(theirs)
    quillbox.mark(ours.root, ["dog"], html=True, jobs=2)
    assert run_command("--html", theirs.root, "dog")[0] == 0
    assert "index.html" in ours.label_files()
    assert ours.label_files() == theirs.label_files()
    assert sorted(os.listdir(os.path.join(ours.label_dir, ".thumbs"))) == \
        sorted(os.listdir(os.path.join(theirs.label_dir, ".thumbs")))


def test_other_python_threads_run_while_a_pass_runs(dataset):
    count = 80
    dataset.add_many(count, 640, 480)
    os.makedirs(dataset.label_dir)
    seen = set()  # how many pictures the other thread found written
    stop = threading.Event()

    def watch():
        while not stop.is_set() and not seen - {0, count}:
            seen.add(sum(not name.startswith(".")
                         for name in os.listdir(dataset.label_dir)))
            time.sleep(0.001)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        quillbox.mark(dataset.root, jobs=1)
    finally:
        stop.set()
        watcher.join()
    # Held through the pass, the GIL would keep the other thread from
    # ever finding some of the pictures written and not all.
    assert seen - {0, count}, seen


# A builtin runs no bytecode, and so no signal handler, when it is called.
@pytest.mark.parametrize("on_line", [None, [].append])
def test_ctrl_c_stops_the_pass_at_a_commit_and_leaves_no_temporary_file(
        dataset, on_line):
    dataset.add_many(60, 1280, 960)
    os.makedirs(dataset.label_dir)

    def interrupt_after_the_first_picture():
        while not os.listdir(dataset.label_dir):
            time.sleep(0.001)
        os.kill(os.getpid(), signal.SIGINT)

    interrupter = threading.Thread(target=interrupt_after_the_first_picture)
    interrupter.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            quillbox.mark(dataset.root, jobs=1, on_line=on_line)
    finally:
        interrupter.join()
    files = os.listdir(dataset.label_dir)
    assert 0 < len(files) < 60
    assert all(f.endswith(".jpg") and not f.startswith(".") for f in files)


@pytest.mark.parametrize("args, keywords", [
    ([], {}),
    (["--every", "2"], {"every": 2}),
    (["--sample", "2", "--seed", "7"], {"sample": 2, "seed": 7}),
])
def test_check_gives_the_commands_findings(make_dataset, run_command, tmp_path,
                                           args, keywords):
    dataset = make_dataset("voc")
    dataset.add_picture("a")
    dataset.add_annotation("a", [("dog", 10, 20, 600, 80), ("", 1, 1, 5, 5),
                                 ("cow", 1, 1, 9, 9)])
    dataset.add_picture("b", seed=1)
    dataset.add_picture("c", seed=2)
    dataset.add_annotation("c", [("cow", 1, 1, 9, 9)])
    dataset.add_annotation("orphan", [("dog", 1, 1, 5, 5)])
    ours, theirs = tmp_path / "ours.json", tmp_path / "theirs.json"
    findings = quillbox.check(dataset.root, ["dog"], jobs=2, report=ours,
                              **keywords)
    status, stdout, _ = run_command("--check", "--report", str(theirs), *args,
                                    dataset.root, "dog")
    assert status == 3
    printed = [line for line in stdout.decode().splitlines()
               if line.startswith(dataset.root)]
    assert len(findings) == len(printed) >= 2
    for finding, line in zip(findings, printed):
        where = finding.file + (":%d" % finding.line if finding.line else "")
        assert line == "%s: %s: %s" % (where, finding.kind, finding.message)
    reports = [json.loads(path.read_text()) for path in (ours, theirs)]
    for report in reports:
        del report["arguments"]
    assert reports[0] == reports[1]
    assert isinstance(findings[0], quillbox.Finding)
    assert not os.path.exists(dataset.label_dir)
    if keywords:
        return
    kinds = {(f.picture, f.kind) for f in findings}
    assert ("b", "missing-annotation") in kinds
    assert ("orphan", "annotation-without-picture") in kinds
    assert ("a", "unknown-label") in kinds


@pytest.mark.parametrize("keywords, option", [
    ({"html": True}, "--html"),
    ({"colors": "auto"}, "--colors"),
    ({"memory": "1G"}, "--memory"),
    ({"shard": (1, 2)}, "--shard"),
])
def test_check_refuses_the_keywords_of_marking_runs(dataset, keywords,
                                                    option):
    make_mixed(dataset)
    with pytest.raises(TypeError) as caught:
        quillbox.check(dataset.root, **keywords)
    assert str(caught.value) == (
        "check() got an unexpected keyword argument '%s': %s applies to "
        "marking runs, not to --check" % (next(iter(keywords)), option))
    assert not os.path.exists(dataset.label_dir)


def test_check_gives_the_label_statistics_of_the_report(dataset, tmp_path):
    make_mixed(dataset)
    dataset.add_annotation("c", [("dog", 1, 2, 30, 40), ("dog", 5, 5, 9, 90)])
    report = str(tmp_path / "report.json")
    findings = quillbox.check(dataset.root, report=report)
    with open(report) as f:
        theirs = json.load(f)["labels"]
    assert list(findings.labels) == list(theirs)
    for label, figures in findings.labels.items():
        want = theirs[label]
        assert (figures.objects, figures.pictures) == \
            (want["objects"], want["pictures"])
        for name in ("width", "height", "area"):
            assert getattr(figures, name) == tuple(
                want[name][key] for key in ("min", "median", "max"))
    assert findings.labels["dog"].objects == 3
    assert findings == list(findings)  # still the list of findings
    copy = pickle.loads(pickle.dumps(findings))
    assert copy == findings and copy.labels == findings.labels
