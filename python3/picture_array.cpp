/*
 * Turns a numpy array into a cv::Mat without copying its pixels. picture_view tests type, dtype,
 * shape, size, layout and writeability in turn and throws at the first that fails, so the Mat
 * built at the end can rely on all of them.
 */
#include "python3/picture_array.h"

#include <climits>
#include <string>

namespace py = pybind11;

namespace quillbox::python3 {
namespace {

std::string shape_text(const py::array& array) {
  return py::str(py::tuple(array.attr("shape"))).cast<std::string>();
}

}  // namespace

cv::Mat picture_view(const py::handle& image) {
  if (!py::isinstance<py::array>(image)) {
    throw py::type_error("image must be a numpy.ndarray, not " +
                         py::str(py::type::handle_of(image).attr("__name__"))
                             .cast<std::string>());
  }
  py::array array = py::reinterpret_borrow<py::array>(image);
  if (!array.dtype().is(py::dtype::of<uint8_t>())) {
    throw py::type_error("image must have dtype uint8, not " +
                         py::str(array.dtype()).cast<std::string>());
  }
  // ndim is tested first because shape(2) of an array with fewer axes would throw pybind11's own
  // index error.
  if (array.ndim() != 3 || array.shape(2) != 3) {
    throw py::value_error(
        "image must have shape (height, width, 3), BGR, not " +
        shape_text(array));
  }
  if (array.shape(0) < 1 || array.shape(1) < 1) {
    throw py::value_error("image must not be empty, its shape is " +
                          shape_text(array));
  }
  if (array.shape(0) > INT_MAX || array.shape(1) > INT_MAX) {
    throw py::value_error("image is too large to draw on, its shape is " +
                          shape_text(array));
  }
  // The Mat below gets no row step, so it takes rows to be width * 3 bytes apart: 960 for width
  // 320. A slice 320 wide of a picture 640 wide has its rows 1920 bytes apart and is refused.
  if (!(array.flags() & py::array::c_style)) {
    throw py::value_error(
        "image must be C-contiguous (numpy.ascontiguousarray makes a copy "
        "that is)");
  }
  if (!array.writeable()) throw py::value_error("image must be writeable");
  return cv::Mat(static_cast<int>(array.shape(0)),
                 static_cast<int>(array.shape(1)), CV_8UC3,
                 array.mutable_data());
}

}  // namespace quillbox::python3
