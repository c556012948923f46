// The entry of the Python 2.7 extension module `quillbox`: the host calls
// initquillbox once, when the module is first imported, and learns of a
// failure only from the error left pending. An ordinary import creates the
// module and binds its host modules; only a module whose __name__ is
// "__main__" runs the marking pass, with sys.argv, inside this call.
#ifndef QUILLBOX_HOST_MODULE_ENTRY_H_
#define QUILLBOX_HOST_MODULE_ENTRY_H_

#include "host/python_host.h"  // before any standard header

#include "host/py_ref.h"

PyMODINIT_FUNC initquillbox(void);

namespace quillbox::host {

// Warns (RuntimeWarning, through the host's warning settings) when the
// host's version differs in its major or minor digit from the one the
// module was compiled for. Returns false, with the error pending, only
// when the host has turned that warning into an error.
bool check_host_version();

// The module that the builtins' __import__ (looked up anew) gives for
// `name` with `globals`, empty locals, `from_list` (empty when null) and
// level -1. Null, with the host's error pending, when the import fails.
PyRef import_host_module(PyObject* builtins, PyObject* globals,
                         const char* name, const char* from_list);

}  // namespace quillbox::host

#endif  // QUILLBOX_HOST_MODULE_ENTRY_H_
