/*
 * Turns C++ exceptions into Python ones by setting the interpreter's error indicator to an
 * instance of a class from quillbox._types. translate() picks the class and its arguments by the
 * type of the exception; pybind11 calls it for one that leaves a bound function, and
 * python_error() calls it to hand the same result back as a value. Both run Python code and so
 * need the GIL. Messages and paths go through path_text(), because a message may hold a file name
 * that is not UTF-8.
 */
#include "python3/errors.h"

#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include <opencv2/core.hpp>

#include "base/error.h"

namespace py = pybind11;

namespace quillbox::python3 {
namespace {

py::object types_attr(const char* name) {
  return py::module_::import("quillbox._types").attr(name);
}

py::object errno_or_none(int error_number) {
  // Zero stands for no system error, so Python sees None and not 0.
  return error_number != 0 ? py::object(py::int_(error_number)) : py::none();
}

// Raises types.<name>(message, errno, strerror, filename), an OSError.
void set_os_error(const char* name, const Error& e, int error_number,
                  const std::string& strerror, const std::string& path) {
  const py::object type = types_attr(name);
  const py::object value =
      type(path_text(e.what()), errno_or_none(error_number), strerror,
           path_text(path));
  PyErr_SetObject(type.ptr(), value.ptr());
}

// Raises types.AnnotationError(message, filename, line, column, element).
void set_annotation_error(const Error& e, const std::string& file, int line,
                          const py::object& column, const py::object& element) {
  const py::object type = types_attr("AnnotationError");
  const py::object value =
      type(path_text(e.what()), path_text(file), line, column, element);
  PyErr_SetObject(type.ptr(), value.ptr());
}

void set_error(const std::string& message) {
  const py::object type = types_attr("Error");
  PyErr_SetObject(type.ptr(), type(path_text(message)).ptr());
}

// The part of a message after "<path>: ", the reason alone, for strerror.
std::string reason_after_path(const Error& e, const std::string& path) {
  const std::string message = e.what();
  const std::string prefix = path + ": ";
  // compare() looks at no more than the message has, so a message shorter than the prefix simply
  // differs. For the path "a/b.jpg", "a/b.jpg: bad header" gives "bad header"; a message without
  // that start is kept whole.
  return message.compare(0, prefix.size(), prefix) == 0
             ? message.substr(prefix.size())
             : message;
}

// pybind11 hands translators the exception by value.
void translate(
    std::exception_ptr error) {  // NOLINT(performance-unnecessary-value-param)
  // The handlers are tried in order, so Error, the base of the quillbox classes above it, comes
  // after them; placed first it would take them all and lose errno, path and line. An exception
  // that no handler takes leaves translate(), and pybind11 tries its next translator.
  try {
    std::rethrow_exception(std::move(error));
  } catch (const FileSystemError& e) {
    set_os_error("FileSystemError", e, e.error_number(),
                 std::strerror(e.error_number()), e.path());
  } catch (const WriteError& e) {
    // A write can fail without an errno; the reason then comes from the message itself.
    set_os_error("WriteError", e, e.error_number(),
                 e.error_number() != 0 ? std::strerror(e.error_number())
                                       : reason_after_path(e, e.path()),
                 e.path());
  } catch (const ImageError& e) {
    set_os_error("PictureError", e, 0, reason_after_path(e, e.path()),
                 e.path());
  } catch (const ImageLibraryError& e) {
    set_os_error("PictureError", e, 0, reason_after_path(e, e.path()),
                 e.path());
  } catch (const AnnotationParseError& e) {
    set_annotation_error(e, e.file(), e.line(), py::int_(e.column()),
                         py::none());
  } catch (const AnnotationError& e) {
    set_annotation_error(e, e.file(), e.line(), py::none(),
                         py::str(e.element()));
  } catch (const Error& e) {
    set_error(e.what());
  } catch (const cv::Exception& e) {
    set_error("image library error: " + e.msg);
  }
}

}  // namespace

void register_error_translator() {
  py::register_exception_translator(translate);
}

py::error_already_set python_error(std::exception_ptr error) {
  try {
    // Copies the pointer, since translate() below needs it again. The two empty handlers let the
    // kinds it knows fall through to it, while another exception leaves the function from here.
    std::rethrow_exception(error);
  } catch (const py::error_already_set& e) {
    return e;
  } catch (const Error&) {
  } catch (const cv::Exception&) {
  }
  translate(std::move(error));
  // The constructor takes over the Python error that translate() has just set and clears the
  // indicator.
  return py::error_already_set();
}

py::str path_text(const std::string& path) {
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(
      path.data(), static_cast<Py_ssize_t>(path.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

}  // namespace quillbox::python3
