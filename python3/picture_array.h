// A numpy array seen as the picture the marking functions draw on.
#ifndef QUILLBOX_PYTHON3_PICTURE_ARRAY_H_
#define QUILLBOX_PYTHON3_PICTURE_ARRAY_H_

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <opencv2/core.hpp>

namespace quillbox::python3 {

// A cv::Mat over the pixels of `image`, which must be a numpy.ndarray of
// dtype uint8, shape (height, width, 3) with height and width at least 1,
// C-contiguous and writeable: a BGR picture as cv2.imread gives it.
// Drawing on the Mat draws on the array; the Mat must not outlive it.
// Throws pybind11::type_error (not an array, another dtype) or
// pybind11::value_error (shape, layout, read-only) saying what is wrong.
cv::Mat picture_view(const pybind11::handle& image);

}  // namespace quillbox::python3

#endif  // QUILLBOX_PYTHON3_PICTURE_ARRAY_H_
