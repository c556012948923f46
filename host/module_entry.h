// The entry of the Python 2.7 extension module `quillbox`: the host calls
// initquillbox once, when the module is first imported, and learns of a
// failure only from the error left pending. An ordinary import creates the
// module and binds its host modules; only a module whose __name__ is
// "__main__" runs the marking pass, with sys.argv, inside this call.
#ifndef QUILLBOX_HOST_MODULE_ENTRY_H_
#define QUILLBOX_HOST_MODULE_ENTRY_H_

#include "host/python_host.h"  // before any standard header

PyMODINIT_FUNC initquillbox(void);

#endif  // QUILLBOX_HOST_MODULE_ENTRY_H_
