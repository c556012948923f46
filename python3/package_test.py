"""The package as Python sees it: signatures, pickling, worker pools, the
errors' built-in classes, and the stubs checked by mypy and stubtest."""

import concurrent.futures
import errno
import inspect
import os
import pickle
import pydoc
import subprocess
import sys
import typing

import pytest

import quillbox
from quillbox import _quillbox

OWN_KEYWORDS = {
    "mark": {"draw_other": True, "export_empty": True, "on_line": None,
             "progress": None, "cancel": None},
    "check": {"cancel": None},
}
OWN_KEYWORDS["iter_mark"] = OWN_KEYWORDS["mark"]


@pytest.mark.parametrize("call, check", [("mark", False), ("check", True),
                                         ("iter_mark", False)])
def test_signatures_list_the_keywords_of_the_option_table(call, check):
    parameters = inspect.signature(getattr(quillbox, call)).parameters
    assert list(parameters)[:2] == ["dataset", "labels"]
    keywords = {name: p.default for name, p in parameters.items()
                if p.kind is inspect.Parameter.KEYWORD_ONLY}
    flags = {"html", "float-coordinates", "decode"}
    table = {keyword: False if long_name in flags else None
             for long_name, keyword, marking, checking in _quillbox._options()
             if keyword and (checking if check else marking)}
    assert keywords == {**table, **OWN_KEYWORDS[call]}
    assert "jobs: Optional[int] = None" in str(inspect.signature(
        getattr(quillbox, call)))


def test_help_shows_types_and_the_docs():
    text = pydoc.render_doc(quillbox.mark, renderer=pydoc.plaintext)
    assert "on_line: Optional[Callable[[str], object]] = None" in text
    assert "-> quillbox.MarkResult" in text
    assert "Marks the dataset as the quillbox command does" in text


def test_functions_pickle_by_name():
    for function in (quillbox.mark, quillbox.check, quillbox.read_boxes,
                     quillbox.draw_boxes, quillbox.stamp_notice,
                     quillbox.iter_mark):
        assert pickle.loads(pickle.dumps(function)) is function


def test_a_process_pool_marks_and_checks(dataset):
    dataset.add_many(3, 320, 240)
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        marked = pool.submit(quillbox.mark, dataset.root, ["dog"], jobs=1)
        result = marked.result()
        findings = pool.submit(quillbox.check, dataset.root, ["cat"]).result()
    assert result.marked == 3
    assert [e.outcome for e in result.entries] == ["marked"] * 3
    assert dataset.label_files() == ["p000.jpg", "p001.jpg", "p002.jpg"]
    assert findings == quillbox.check(dataset.root, ["cat"])
    assert "unknown-label" in {f.kind for f in findings}


def test_the_literal_types_name_every_value():
    assert set(typing.get_args(quillbox.FindingKind)) == set(
        _quillbox._finding_kinds())
    assert set(typing.get_args(quillbox.Outcome)) == {
        "marked", "missing_xml", "no_labels"}


@pytest.mark.parametrize("number, builtin", [
    (errno.ENOENT, FileNotFoundError),
    (errno.EACCES, PermissionError),
    (errno.ENOTDIR, NotADirectoryError),
    (errno.ENOSPC, None),
])
def test_os_errors_are_the_builtin_class_of_their_errno(number, builtin):
    for cls in (quillbox.FileSystemError, quillbox.WriteError):
        e = cls("x: cannot read", number, os.strerror(number), "x")
        assert isinstance(e, cls) and isinstance(e, quillbox.Error)
        if builtin:
            assert isinstance(e, builtin)
        else:
            assert type(e) is cls
        copy = pickle.loads(pickle.dumps(e))
        assert type(copy) is type(e) and str(copy) == "x: cannot read"
        assert (copy.errno, copy.filename) == (number, "x")


def test_a_missing_dataset_is_a_file_not_found_error(tmp_path):
    missing = str(tmp_path / "none")
    for call in (quillbox.mark, quillbox.check):
        with pytest.raises(FileNotFoundError) as caught:
            call(missing)
        assert isinstance(caught.value, quillbox.FileSystemError)
        assert caught.value.errno == errno.ENOENT
    with pytest.raises(FileNotFoundError):
        quillbox.read_boxes(missing)


def test_a_folder_without_permission_is_a_permission_error(dataset):
    dataset.add_many(1, 320, 240)
    os.chmod(dataset.jpg_dir, 0)
    try:
        if os.access(dataset.jpg_dir, os.R_OK):
            pytest.skip("root reads a folder without permissions")
        with pytest.raises(PermissionError):
            quillbox.mark(dataset.root)
    finally:
        os.chmod(dataset.jpg_dir, 0o755)


ALLOWLIST = os.path.join(os.path.dirname(__file__), "stubtest_allowlist.txt")


def test_mypy_strict_and_stubtest_pass_on_the_package(tmp_path):
    try:
        import mypy  # noqa: F401
    except ImportError:
        pytest.skip("mypy is not installed (Debian's mypy): the package's "
                    "types are not checked")
    package = os.path.dirname(quillbox.__file__)
    # mypy's cache in a folder of the test's own, not in the build tree.
    environment = {**os.environ, "MYPYPATH": os.path.dirname(package)}
    for args in (["mypy", "--strict", "--cache-dir", str(tmp_path / "cache"),
                  "-p", "quillbox"],
                 ["mypy.stubtest", "--allowlist", ALLOWLIST, "quillbox"]):
        done = subprocess.run([sys.executable, "-m", *args], capture_output=True, text=True,
                              cwd=str(tmp_path), env=environment)
        assert done.returncode == 0, done.stdout + done.stderr
