/*
 * Rethrows a captured C++ exception so that the first matching handler leaves a host error
 * pending. Most handlers need only a type and the message; file system and parse errors go through
 * helpers that build host objects first. If that building fails, the error it raised stays pending
 * instead.
 */
#include "host/error_conversion.h"

#include <cstring>
#include <new>

#include "base/error.h"
#include "host/host_error_pending.h"
#include "host/py_ref.h"

namespace quillbox::host {
namespace {

void set_os_error(const FileSystemError& e) {
  const PyRef args(Py_BuildValue("(iss)", e.error_number(),
                                 std::strerror(e.error_number()),
                                 e.path().c_str()));
  // The host unpacks the tuple into OSError's constructor arguments, which fills errno, strerror
  // and filename.
  if (args) PyErr_SetObject(PyExc_OSError, args.get());
}

// Raises the element tree's own ParseError, as its parse would, so that
// `except ET.ParseError` catches it.
void set_parse_error(const AnnotationParseError& e, PyObject* et) {
  const PyRef type(et ? PyObject_GetAttrString(et, "ParseError") : nullptr);
  // A null `et` leaves nothing pending, a failed lookup leaves its own error; clearing suits both.
  if (!type) {
    PyErr_Clear();
    PyErr_SetString(PyExc_SyntaxError, e.what());
    return;
  }
  const PyRef error(
      PyObject_CallFunction(type.get(), const_cast<char*>("s"), e.what()));
  if (!error) return;
  const PyRef position(Py_BuildValue("(ii)", e.line(), e.column()));
  if (!position ||
      PyObject_SetAttrString(error.get(), "position", position.get()) < 0) {
    return;
  }
  // Passing the finished instance, not just the message, keeps the position set on it.
  PyErr_SetObject(type.get(), error.get());
}

}  // namespace

void set_host_error(const std::exception_ptr& error, PyObject* et) {
  try {
    std::rethrow_exception(error);
  } catch (const HostErrorPending& e) {
    // This handler must precede the std::exception one, a base of HostErrorPending, which would
    // overwrite the pending error.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (const ArgumentError& e) {
    PyErr_SetString(PyExc_IndexError, e.what());
  } catch (const FileSystemError& e) {
    set_os_error(e);
  } catch (const AnnotationParseError& e) {
    set_parse_error(e, et);
  } catch (const AnnotationError& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const ImageError& e) {
    PyErr_SetString(PyExc_IOError, e.what());
  } catch (const WriteError& e) {
    PyErr_SetString(PyExc_IOError, e.what());
  } catch (const ImageLibraryError& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
  }
}

}  // namespace quillbox::host
