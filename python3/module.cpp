// The extension module quillbox._quillbox: converts each call's arguments
// from Python, calls the C++ core, and converts its results back; errors
// are converted in errors.cpp.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "annotation/annotation_reader.h"
#include "annotation/box_choice.h"
#include "annotation/labeled_box.h"
#include "marking/marking.h"
#include "marking/marking_style.h"
#include "python3/errors.h"
#include "python3/picture_array.h"

namespace py = pybind11;

namespace quillbox::python3 {
namespace {

std::string type_name(const py::handle& value) {
  return py::str(py::type::handle_of(value).attr("__name__"));
}

// A path as the file system takes it: str (encoded as os.fsencode does),
// bytes or os.PathLike.
std::string fs_path(const py::handle& path) {
  PyObject* bytes = nullptr;
  if (!PyUnicode_FSConverter(path.ptr(), &bytes)) throw py::error_already_set();
  const py::bytes owned = py::reinterpret_steal<py::bytes>(bytes);
  return std::string(owned);
}

// None, or an iterable of label texts taken as they are. A lone str is
// refused rather than taken letter by letter.
std::optional<std::vector<std::string>> label_list(const py::handle& labels) {
  if (labels.is_none()) return std::nullopt;
  if (py::isinstance<py::str>(labels) || py::isinstance<py::bytes>(labels)) {
    throw py::type_error("labels must be a list of str or None, not a " +
                         type_name(labels) + " (it is not cut at '|')");
  }
  std::vector<std::string> list;
  for (const py::handle& label : py::iter(labels)) {
    if (!py::isinstance<py::str>(label)) {
      throw py::type_error("labels must hold str, not " + type_name(label));
    }
    list.push_back(label.cast<std::string>());
  }
  return list;
}

int32_t coordinate(const py::handle& value, size_t index, const char* field) {
  const auto where = [&] {
    return "box " + std::to_string(index) + ": " + field;
  };
  if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    throw py::type_error(where() + " must be an int, not " + type_name(value));
  }
  const py::int_ number =
      py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) {
    throw py::value_error(where() + " " + std::string(py::repr(number)) +
                          " does not fit a 32-bit signed integer");
  }
  return static_cast<int32_t>(v);
}

// Boxes as Box tuples give them, or any 5-item sequences alike.
std::vector<LabeledBox> box_list(const py::handle& boxes) {
  std::vector<LabeledBox> list;
  for (const py::handle& item : py::iter(boxes)) {
    const size_t index = list.size();
    if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item) ||
        py::len(item) != 5) {
      throw py::type_error("box " + std::to_string(index) +
                           " must be a Box(xmin, ymin, xmax, ymax, label), "
                           "not " +
                           type_name(item));
    }
    const py::sequence fields = py::reinterpret_borrow<py::sequence>(item);
    LabeledBox box;
    box.xmin = coordinate(fields[0], index, "xmin");
    box.ymin = coordinate(fields[1], index, "ymin");
    box.xmax = coordinate(fields[2], index, "xmax");
    box.ymax = coordinate(fields[3], index, "ymax");
    if (box.xmin > box.xmax || box.ymin > box.ymax) {
      throw py::value_error("box " + std::to_string(index) +
                            ": corners out of order (xmin <= xmax and "
                            "ymin <= ymax are needed)");
    }
    const py::object label = fields[4];
    if (!label.is_none()) {
      if (!py::isinstance<py::str>(label)) {
        throw py::type_error("box " + std::to_string(index) +
                             ": label must be a str or None, not " +
                             type_name(label));
      }
      box.label_name = label.cast<std::string>();
    }
    list.push_back(std::move(box));
  }
  return list;
}

// A (blue, green, red) triple of ints from 0 to 255.
cv::Scalar colour(const py::handle& color) {
  const auto wrong = [&] {
    return py::value_error(
        "color must be a (blue, green, red) triple of ints from 0 to 255, "
        "not " +
        std::string(py::repr(color)));
  };
  if (!py::isinstance<py::sequence>(color) || py::isinstance<py::str>(color)) {
    throw py::type_error("color must be a (blue, green, red) triple, not " +
                         type_name(color));
  }
  const py::sequence parts = py::reinterpret_borrow<py::sequence>(color);
  if (py::len(parts) != 3) throw wrong();
  cv::Scalar scalar;
  for (int i = 0; i < 3; ++i) {
    const py::object part = parts[i];
    if (!PyIndex_Check(part.ptr()) || PyBool_Check(part.ptr())) throw wrong();
    int overflow = 0;
    const py::int_ number =
        py::reinterpret_steal<py::int_>(PyNumber_Index(part.ptr()));
    const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0 || v < 0 || v > 255) throw wrong();
    scalar[i] = static_cast<double>(v);
  }
  return scalar;
}

py::object box_object(const LabeledBox& box) {
  static const py::handle box_type =
      py::object(py::module_::import("quillbox._types").attr("Box")).release();
  return box_type(box.xmin, box.ymin, box.xmax, box.ymax,
                  box.label_name ? py::object(py::str(*box.label_name))
                                 : py::object(py::none()));
}

py::list box_objects(const std::vector<LabeledBox>& boxes) {
  py::list list;
  for (const LabeledBox& box : boxes) list.append(box_object(box));
  return list;
}

py::tuple read_boxes(const py::object& xml_path, const py::object& labels,
                     bool draw_other) {
  BoxChoice choice;
  choice.labels_to_draw = label_list(labels);
  choice.draw_other_labels = draw_other;
  const std::string path = fs_path(xml_path);
  AnnotationBoxes boxes;
  {
    py::gil_scoped_release unlocked;
    boxes = read_annotation_boxes(path, choice);
  }
  return py::make_tuple(box_objects(boxes.label_bboxes),
                        box_objects(boxes.other_bboxes));
}

void draw_boxes(const py::object& image, const py::object& boxes,
                const py::object& color) {
  cv::Mat im = picture_view(image);
  const std::vector<LabeledBox> list = box_list(boxes);
  const cv::Scalar scalar = colour(color);
  const MarkingStyle style;
  for (const LabeledBox& box : list) {
    draw_labeled_box(im, box, scalar, style);
  }
}

void stamp(const py::object& image, const std::string& text) {
  cv::Mat im = picture_view(image);
  stamp_notice(im, text, MarkingStyle());
}

}  // namespace
}  // namespace quillbox::python3

PYBIND11_MODULE(_quillbox, m) {
  using namespace quillbox::python3;
  namespace py = pybind11;
  m.doc() = "The C++ core of the quillbox package; import quillbox instead.";
  m.attr("__version__") = QUILLBOX_VERSION;
  register_error_translator();

  m.def("read_boxes", &read_boxes, py::arg("xml_path"),
        py::arg("labels") = py::none(), py::arg("draw_other") = true,
        R"(Reads one annotation file as the command does.

Returns (label_boxes, other_boxes), two lists of Box in the document order
of the annotation's objects: the boxes of the chosen labels (every label
when labels is None, else those of the list, matched exactly), and, when
draw_other is true and labels are named, the boxes of the other labels.
Raises AnnotationError (a ValueError) for a file that is not well-formed,
an object without name or box, or a bad coordinate, and FileSystemError
(an OSError) for a file that cannot be read.)");

  m.def("draw_boxes", &draw_boxes, py::arg("image"), py::arg("boxes"),
        py::arg("color"),
        R"(Draws each box, outline and caption, in color onto image, in place,
exactly as the command draws: the outline 2 pixels wide, the caption (the
label, or "None") in the Hershey simplex font at scale 1, 2 pixels thick,
its baseline 10 pixels above the box's top-left corner, clipped to the
picture. The command draws the chosen labels in (0, 0, 255) and the others
in (255, 0, 0).

image is a numpy.ndarray of dtype uint8 and shape (height, width, 3), BGR,
C-contiguous and writeable, as cv2.imread gives it; boxes an iterable of
Box (or of (xmin, ymin, xmax, ymax, label) sequences); color a (blue,
green, red) triple of ints from 0 to 255. Anything else raises TypeError or
ValueError, before anything is drawn.)");

  m.def("stamp_notice", &stamp, py::arg("image"), py::arg("text"),
        R"(Stamps text onto image, in place, as the command stamps "Missing XML"
and "No Labels": red, Hershey simplex at scale 2, 5 pixels thick, its
baseline starting at (50, 100) whatever the picture's size. image is as for
draw_boxes.)");
}
