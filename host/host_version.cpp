#include "host/python_host.h"  // before any standard header

#include "host/host_version.h"

namespace quillbox::host {

const char* host_version_text() { return Py_GetVersion(); }

}  // namespace quillbox::host
