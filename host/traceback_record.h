// Records of the module's own code in the host's tracebacks.
#ifndef QUILLBOX_HOST_TRACEBACK_RECORD_H_
#define QUILLBOX_HOST_TRACEBACK_RECORD_H_

#include "host/python_host.h"  // before any standard header

namespace quillbox::host {

// Adds to the pending host error's traceback a record of `function` at
// `file`:`line`: a frame, with `globals` as its globals, of a code object
// without code. The pending error stays as it is; when the record cannot
// be made, it is left out.
// REQUIRES: a host error is pending.
void add_traceback_record(const char* function, const char* file, int line,
                          PyObject* globals);

}  // namespace quillbox::host

#endif  // QUILLBOX_HOST_TRACEBACK_RECORD_H_
