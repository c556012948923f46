// clang-format off
#include "host/python_host.h"  // before any standard header
// clang-format on

#include "host/host_version.h"

namespace quillbox::host {

const char* host_version_text() { return Py_GetVersion(); }

}  // namespace quillbox::host
