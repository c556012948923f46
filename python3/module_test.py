"""read_boxes, draw_boxes, stamp_notice and the error classes, against the
quillbox command's own files and messages."""

import ast
import errno
import os
import pathlib
import pickle
import subprocess
import sys

import cv2
import numpy
import pytest

import quillbox
from quillbox import _quillbox

OBJECTS = [("dog", 10, 20, 60, 80), ("cat", 200, 30, 150, 90),
           (None, 5, 5, 40, 40), ("car", -20, 100, 400, 130)]


@pytest.mark.parametrize("labels, draw_other, chosen, other", [
    (None, True, ["dog", "cat", None, "car"], []),
    (None, False, ["dog", "cat", None, "car"], []),
    (["dog", "cat"], True, ["dog", "cat"], [None, "car"]),
    (["dog", "cat"], False, ["dog", "cat"], []),
    ([], True, [], ["dog", "cat", None, "car"]),
    (["Dog", "dog "], True, [], ["dog", "cat", None, "car"]),
    (("car",), True, ["car"], ["dog", "cat", None]),
])
def test_read_boxes_sorts_boxes_as_the_command(dataset, labels, draw_other,
                                               chosen, other):
    path = dataset.add_annotation("a", OBJECTS)
    label_boxes, other_boxes = quillbox.read_boxes(path, labels, draw_other)
    assert [b.label for b in label_boxes] == chosen
    assert [b.label for b in other_boxes] == other


def test_read_boxes_gives_named_tuples_with_corners_in_order(dataset):
    path = dataset.add_annotation("a", OBJECTS)
    label_boxes, _ = quillbox.read_boxes(os.fsencode(path))
    assert label_boxes[1] == quillbox.Box(150, 30, 200, 90, "cat")
    assert label_boxes[1].xmin == 150 and label_boxes[2].label is None
    assert label_boxes[3] == (-20, 100, 400, 130, "car")


def test_read_boxes_takes_a_path_like(dataset, tmp_path):
    dataset.add_annotation("a", OBJECTS[:1])
    boxes, _ = quillbox.read_boxes(tmp_path / "voc" / "Annotations" / "a.xml")
    assert boxes == [quillbox.Box(10, 20, 60, 80, "dog")]


# A daemon thread reading annotations when the interpreter exits.
READING_AT_EXIT = """
import sys, threading, quillbox
read_once = threading.Event()
def read():
    while True:
        quillbox.read_boxes(sys.argv[1])
        read_once.set()
threading.Thread(target=read, daemon=True).start()
read_once.wait()
"""


def test_read_boxes_in_a_daemon_thread_at_exit_never_ends_the_process(
        dataset):
    # A short read: the thread takes the GIL back often while the
    # interpreter finalizes.
    path = dataset.add_annotation("a", OBJECTS[:1])
    for _ in range(3):
        done = subprocess.run([sys.executable, "-c", READING_AT_EXIT, path],
                              capture_output=True, text=True)
        assert (done.returncode, done.stderr) == (0, "")


@pytest.mark.parametrize("text, message, line, column, element", [
    ("<annotation>\n<object>\n</annotation>\n", ":3:3: mismatched tag", 3, 3,
     None),
    ("<annotation>\n<object><bndbox/></object>\n</annotation>\n",
     ":2: object: missing <name> element", 2, None, "object"),
    ("<annotation>\n<object><name>a</name><bndbox><xmin>1.5</xmin><ymin>1"
     "</ymin><xmax>2</xmax><ymax>2</ymax></bndbox></object>\n</annotation>\n",
     ':2: bndbox/xmin: "1.5" has a fraction; --float-coordinates reads '
     'it', 2, None, "bndbox/xmin"),
])
def test_annotation_errors_are_value_errors_with_the_commands_message(
        dataset, run_command, text, message, line, column, element):
    path = dataset.add_annotation_text("bad", text)
    with pytest.raises(quillbox.AnnotationError) as caught:
        quillbox.read_boxes(path)
    e = caught.value
    assert isinstance(e, ValueError) and isinstance(e, quillbox.Error)
    assert str(e) == path + message
    assert (e.filename, e.line, e.column, e.element) == (path, line, column,
                                                         element)
    # The command says the same.
    dataset.add_picture("bad")
    status, _, stderr = run_command(dataset.root)
    assert (status, stderr) == (1, b"quillbox: error: %s\n" % str(e).encode())


FRACTIONAL = ("<annotation>\n<object><name>dog</name><bndbox><xmin>263.38</xmin>"
              "<ymin>-0.5</ymin><xmax>12.0</xmax><ymax>99.9</ymax></bndbox>"
              "</object>\n</annotation>\n")


def test_float_coordinates_reads_a_fraction_toward_zero(dataset):
    path = dataset.add_annotation_text("a", FRACTIONAL)
    boxes, _ = quillbox.read_boxes(path, float_coordinates=True)
    assert boxes == [quillbox.Box(12, 0, 263, 99, "dog")]
    dataset.add_picture("a")
    assert [f.kind for f in quillbox.check(dataset.root)] == [
        "fractional-coordinates"]
    assert [f.kind for f in quillbox.check(
        dataset.root, float_coordinates=True)] == ["size-missing", "reversed-corners"]
    result = quillbox.mark(dataset.root, float_coordinates=True)
    assert result.marked == 1


def test_check_decode_finds_a_cut_picture(dataset):
    path = dataset.add_picture("a")
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:len(data) * 6 // 10])
    dataset.add_annotation("a", [("dog", 1, 2, 30, 40)])
    assert [f.kind for f in quillbox.check(dataset.root)] == ["size-missing"]
    found = quillbox.check(dataset.root, decode=True)
    assert [(f.kind, f.message) for f in found] == [
        ("damaged-picture",
         "the decoder warns: Premature end of JPEG file"),
        ("size-missing", "no <size> element")]


def test_check_ignore_leaves_the_kinds_out(dataset):
    dataset.add_picture("a")
    dataset.add_annotation("a", [])
    assert [f.kind for f in quillbox.check(dataset.root)] == [
        "size-missing", "no-objects"]
    assert [f.kind for f in quillbox.check(
        dataset.root, ignore=("no-objects",))] == ["size-missing"]
    assert quillbox.check(dataset.root,
                          ignore=["size-missing", "no-objects"]) == []
    with pytest.raises(quillbox.Error, match="unknown kind 'nope'"):
        quillbox.check(dataset.root, ignore=["nope"])
    with pytest.raises(TypeError):
        quillbox.check(dataset.root, ignore="no-objects")


def test_an_unreadable_annotation_is_an_os_error(dataset):
    path = os.path.join(dataset.xml_dir, "none.xml")
    with pytest.raises(quillbox.FileSystemError) as caught:
        quillbox.read_boxes(path)
    e = caught.value
    assert isinstance(e, OSError) and isinstance(e, quillbox.Error)
    assert (e.errno, e.filename) == (errno.ENOENT, path)
    assert e.strerror == os.strerror(errno.ENOENT)
    assert str(e).startswith(path + ": cannot ")


def test_errors_survive_pickling(dataset):
    with pytest.raises(quillbox.Error) as os_error:
        quillbox.read_boxes(os.path.join(dataset.xml_dir, "none.xml"))
    path = dataset.add_annotation_text("bad", "<a>\n<b>\n</a>\n")
    with pytest.raises(quillbox.Error) as annotation_error:
        quillbox.read_boxes(path)
    for e in (os_error.value, annotation_error.value):
        copy = pickle.loads(pickle.dumps(e))
        assert type(copy) is type(e) and str(copy) == str(e)
        assert copy.filename == e.filename


@pytest.mark.parametrize("labels, error", [
    ("dog|cat", TypeError),  # a str would be taken letter by letter
    (b"dog", TypeError),
    ([b"dog"], TypeError),
    (["dog", 3], TypeError),
    (5, TypeError),
])
def test_read_boxes_refuses_labels_that_are_not_a_list_of_str(
        dataset, labels, error):
    path = dataset.add_annotation("a", OBJECTS)
    with pytest.raises(error):
        quillbox.read_boxes(path, labels)


def marked_by_hand(dataset, name, labels=None):
    """The command's marked picture of `name`, made with the package's
    pieces and cv2: decoded, drawn on, encoded."""
    im = cv2.imread(os.path.join(dataset.jpg_dir, name + ".jpg"))
    label_boxes, other_boxes = quillbox.read_boxes(
        os.path.join(dataset.xml_dir, name + ".xml"), labels)
    quillbox.draw_boxes(im, label_boxes, (0, 0, 255))
    quillbox.draw_boxes(im, other_boxes, (255, 0, 0))
    ok, encoded = cv2.imencode(".jpg", im)
    assert ok
    return encoded.tobytes()


def test_draw_boxes_draws_exactly_as_the_command(dataset, run_command):
    dataset.add_picture("a")
    dataset.add_annotation("a", OBJECTS + [("dog", 300, -5, 330, 250)])
    dataset.add_picture("b", 64, 48, seed=1)
    dataset.add_annotation("b", [("cat", 1, 15, 60, 40)])
    status, _, _ = run_command(dataset.root, "dog|car")
    assert status == 0
    files = dataset.label_bytes()
    assert files["a.jpg"] == marked_by_hand(dataset, "a", ["dog", "car"])
    assert files["no_labels-b.jpg"] != marked_by_hand(dataset, "b")
    # Before drawing, the picture re-encoded is not the command's file.
    im = cv2.imread(os.path.join(dataset.jpg_dir, "a.jpg"))
    assert cv2.imencode(".jpg", im)[1].tobytes() != files["a.jpg"]


def test_stamp_notice_stamps_exactly_as_the_command(dataset, run_command):
    dataset.add_picture("m")
    dataset.add_picture("n", 64, 48, seed=2)
    dataset.add_annotation("n", [("cat", 1, 1, 5, 5)])
    assert run_command(dataset.root, "dog")[0] == 0
    files = dataset.label_bytes()
    for name, notice, output in [("m", "Missing XML", "missing_xml-m.jpg"),
                                 ("n", "No Labels", "no_labels-n.jpg")]:
        im = cv2.imread(os.path.join(dataset.jpg_dir, name + ".jpg"))
        quillbox.stamp_notice(im, notice)
        assert cv2.imencode(".jpg", im)[1].tobytes() == files[output]


def picture(shape=(48, 64, 3), dtype=numpy.uint8):
    return numpy.full(shape, 128, dtype)


def not_contiguous():
    return picture((48, 128, 3))[:, ::2]


def read_only():
    im = picture()
    im.flags.writeable = False
    return im


BOX = quillbox.Box(5, 5, 30, 30, "x")


@pytest.mark.parametrize("image, boxes, color, error, message", [
    ([[1, 2, 3]], [BOX], (0, 0, 255), TypeError,
     "image must be a numpy.ndarray, not list"),
    (picture(dtype=numpy.float32), [BOX], (0, 0, 255), TypeError,
     "image must have dtype uint8, not float32"),
    (picture(dtype=numpy.int8), [BOX], (0, 0, 255), TypeError,
     "image must have dtype uint8, not int8"),
    (picture((48, 64)), [BOX], (0, 0, 255), ValueError,
     "image must have shape (height, width, 3), BGR, not (48, 64)"),
    (picture((48, 64, 4)), [BOX], (0, 0, 255), ValueError,
     "image must have shape (height, width, 3), BGR, not (48, 64, 4)"),
    (picture((0, 64, 3)), [BOX], (0, 0, 255), ValueError,
     "image must not be empty, its shape is (0, 64, 3)"),
    (not_contiguous(), [BOX], (0, 0, 255), ValueError,
     "image must be C-contiguous (numpy.ascontiguousarray makes a copy that "
     "is)"),
    (read_only(), [BOX], (0, 0, 255), ValueError, "image must be writeable"),
    (picture(), [BOX], (0, 0, 256), ValueError,
     "color must be a (blue, green, red) triple of ints from 0 to 255, not "
     "(0, 0, 256)"),
    (picture(), [BOX], (0, 0), ValueError,
     "color must be a (blue, green, red) triple of ints from 0 to 255, not "
     "(0, 0)"),
    (picture(), [BOX], "red", TypeError,
     "color must be a (blue, green, red) triple, not str"),
    (picture(), [BOX, (1, 2, 3)], (0, 0, 255), TypeError,
     "box 1 must be a Box(xmin, ymin, xmax, ymax, label), not tuple"),
    (picture(), [BOX, (1.5, 2, 3, 4, "x")], (0, 0, 255), TypeError,
     "box 1: xmin must be an int, not float"),
    (picture(), [BOX, (1, 2, 2**31, 4, "x")], (0, 0, 255), ValueError,
     "box 1: xmax 2147483648 does not fit a 32-bit signed integer"),
    (picture(), [BOX, (9, 2, 3, 4, "x")], (0, 0, 255), ValueError,
     "box 1: corners out of order (xmin <= xmax and ymin <= ymax are "
     "needed)"),
    (picture(), [BOX, (1, 2, 3, 4, b"x")], (0, 0, 255), TypeError,
     "box 1: label must be a str or None, not bytes"),
])
def test_draw_boxes_says_what_is_wrong_and_draws_nothing(image, boxes, color,
                                                          error, message):
    before = numpy.array(image, copy=True) if isinstance(image,
                                                         numpy.ndarray) else None
    with pytest.raises(error) as caught:
        quillbox.draw_boxes(image, boxes, color)
    assert str(caught.value) == message
    if before is not None:
        assert numpy.array_equal(image, before)


def test_stamp_notice_checks_the_image_alike():
    with pytest.raises(ValueError, match=r"^image must be writeable$"):
        quillbox.stamp_notice(read_only(), "No Labels")


def test_draw_boxes_takes_plain_tuples_and_numpy_ints():
    im, expected = picture(), picture()
    quillbox.draw_boxes(expected, [BOX], (0, 0, 255))
    quillbox.draw_boxes(im, [tuple(numpy.int64(v) for v in BOX[:4]) + ("x",)],
                        [numpy.uint8(0), 0, 255])
    assert numpy.array_equal(im, expected) and (im != picture()).any()


@pytest.mark.parametrize("call, check, own", [
    ("mark", False,
     {"draw_other", "export_empty", "on_line", "progress", "cancel"}),
    ("check", True, {"cancel"}),
])
def test_the_stub_lists_the_keywords_of_the_option_table(call, check, own):
    stub = pathlib.Path(quillbox.__file__).with_name("__init__.pyi")
    function = next(node for node in ast.parse(stub.read_text()).body
                    if isinstance(node, ast.FunctionDef) and node.name == call)
    stubbed = {argument.arg for argument in function.args.kwonlyargs}
    table = {keyword for _, keyword, marking, checking in _quillbox._options()
             if keyword and (checking if check else marking)}
    assert stubbed == table | own


def test_draw_boxes_takes_an_array_of_rows_with_their_labels():
    rows = numpy.array([b[1:] for b in OBJECTS], dtype=numpy.int32)
    rows[:, [0, 2]] = numpy.sort(rows[:, [0, 2]])  # corners in order
    labels = [b[0] for b in OBJECTS]
    by_array, by_boxes = picture(), picture()
    quillbox.draw_boxes(by_array, rows, (0, 0, 255), labels)
    quillbox.draw_boxes(by_boxes, [quillbox.Box(*r, label) for r, label in
                                   zip(rows.tolist(), labels)], (0, 0, 255))
    assert numpy.array_equal(by_array, by_boxes)
    assert (by_array != picture()).any()
    unlabelled = picture()
    quillbox.draw_boxes(unlabelled, rows.astype(numpy.int64), (0, 0, 255))
    assert not numpy.array_equal(unlabelled, by_array)  # "None" captions


@pytest.mark.parametrize("rows, labels, error", [
    (numpy.zeros((2, 5), numpy.int32), None, ValueError),
    (numpy.zeros((4,), numpy.int32), None, ValueError),
    (numpy.zeros((2, 4), numpy.float32), None, TypeError),
    (numpy.zeros((2, 4), numpy.int32), ["dog"], ValueError),
    (numpy.zeros((2, 4), numpy.int32), "do", ValueError),
])
def test_draw_boxes_says_what_is_wrong_with_an_array(rows, labels, error):
    im = picture()
    with pytest.raises(error):
        quillbox.draw_boxes(im, rows, (0, 0, 255), labels)
    assert numpy.array_equal(im, picture())


def test_label_color_is_the_colour_of_colors_auto(dataset, run_command):
    dataset.add_picture("a")
    dataset.add_annotation("a", [("zebra", 10, 20, 200, 150)])
    assert run_command("--colors", "auto", dataset.root)[0] == 0
    im = cv2.imread(os.path.join(dataset.jpg_dir, "a.jpg"))
    boxes, _ = quillbox.read_boxes(os.path.join(dataset.xml_dir, "a.xml"))
    quillbox.draw_boxes(im, boxes, quillbox.label_color("zebra"))
    assert cv2.imencode(".jpg", im)[1].tobytes() == \
        dataset.label_bytes()["a.jpg"]
    assert quillbox.label_color("zebra") != quillbox.label_color("dog")


@pytest.mark.parametrize("labels, keywords", [
    (None, {}),
    (["dog"], {"draw_other": False}),
    (["car"], {"export_empty": False}),
    (["dog"], {"colors": "auto"}),
])
def test_render_gives_the_commands_picture_before_encoding(dataset, labels,
                                                           keywords):
    dataset.add_picture("a")
    dataset.add_annotation("a", OBJECTS)
    dataset.add_picture("b", 64, 48, seed=1)
    dataset.add_annotation("b", [("cat", 1, 15, 60, 40)])
    dataset.add_picture("c", seed=2)  # no annotation
    result = quillbox.mark(dataset.root, labels, **keywords)
    files = dataset.label_bytes()
    assert result.entries
    for entry in result.entries:
        im = quillbox.render(
            os.path.join(dataset.jpg_dir, entry.name + ".jpg"),
            os.path.join(dataset.xml_dir, entry.name + ".xml"), labels,
            **keywords)
        if entry.output is None:
            assert im is None
        else:
            assert cv2.imencode(".jpg", im)[1].tobytes() == \
                files[os.path.basename(entry.output)], entry


def test_render_takes_a_picture_and_its_annotation_only(dataset):
    dataset.add_picture("a")
    with pytest.raises(ValueError, match="^render\\(\\) takes a picture"):
        quillbox.render(os.path.join(dataset.jpg_dir, "a.jpg"),
                        os.path.join(dataset.xml_dir, "b.xml"))
    with pytest.raises(quillbox.PictureError, match="cannot open the picture"):
        quillbox.render(os.path.join(dataset.jpg_dir, "none.jpg"),
                        os.path.join(dataset.xml_dir, "none.xml"))
