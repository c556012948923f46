// The Python 2.7 host's C interface. Included first by every host source,
// since the host's headers must precede the standard ones.
#ifndef QUILLBOX_HOST_PYTHON_HOST_H_
#define QUILLBOX_HOST_PYTHON_HOST_H_

// Lengths in the host's argument formats ("s#") are Py_ssize_t.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#endif  // QUILLBOX_HOST_PYTHON_HOST_H_
