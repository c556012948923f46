// Owned references to host objects, and checks of host calls that turn
// their failures into HostErrorPending.
#ifndef QUILLBOX_HOST_PY_REF_H_
#define QUILLBOX_HOST_PY_REF_H_

#include "host/python_host.h"  // before any standard header

#include "host/host_error_pending.h"

namespace quillbox::host {

// Holds one counted reference (or none) and releases it when it goes.
class PyRef {
 public:
  PyRef() = default;
  // Takes over `owned`, a new reference or null.
  explicit PyRef(PyObject* owned) : object_(owned) {}
  // Takes a reference of its own to `object`, a borrowed reference or null.
  static PyRef borrowed(PyObject* object) {
    Py_XINCREF(object);
    return PyRef(object);
  }
  ~PyRef() { Py_XDECREF(object_); }
  PyRef(PyRef&& other) noexcept : object_(other.release()) {}
  PyRef& operator=(PyRef&& other) noexcept {
    PyObject* const old = object_;
    object_ = other.release();
    Py_XDECREF(old);
    return *this;
  }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;

  PyObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hands the reference to the caller.
  PyObject* release() {
    PyObject* const object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  PyObject* object_ = nullptr;
};

// `result` of a host call that gives a new reference, or null with an
// error pending. Throws HostErrorPending on null.
inline PyRef checked(PyObject* result) {
  if (result == nullptr) throw HostErrorPending();
  return PyRef(result);
}

// A host call's status, where -1 means failure with an error pending.
// Throws HostErrorPending on -1.
inline void check_status(int status) {
  if (status == -1) throw HostErrorPending();
}

}  // namespace quillbox::host

#endif  // QUILLBOX_HOST_PY_REF_H_
