// Conversion of the errors of a quillbox call into the package's Python
// exceptions (quillbox._types), in one place for every function of the
// module.
#ifndef QUILLBOX_PYTHON3_ERRORS_H_
#define QUILLBOX_PYTHON3_ERRORS_H_

#include <pybind11/pybind11.h>

#include <exception>
#include <string>

namespace quillbox::python3 {

// Registers the translator that turns a quillbox::Error leaving a bound
// function into its Python class: FileSystemError, PictureError and
// WriteError (OSError with errno, strerror and filename), AnnotationError
// (ValueError with filename and line), and Error for the rest; the
// message is the error's what(), as the command prints it. A cv::Exception
// from the image library becomes an Error. The classes are looked up in
// quillbox._types when an error is raised.
void register_error_translator();

// `error` as the Python exception it leaves a bound function as: a
// pybind11::error_already_set as it is, a quillbox::Error or an image
// library error converted as by the translator. Rethrows anything else.
// Requires the GIL.
pybind11::error_already_set python_error(std::exception_ptr error);

// `path` as a Python path text, decoded as the file system encodes names
// (undecodable bytes kept as surrogates, as os.fsdecode does).
pybind11::str path_text(const std::string& path);

}  // namespace quillbox::python3

#endif  // QUILLBOX_PYTHON3_ERRORS_H_
