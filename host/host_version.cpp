#include "host/host_version.h"

#include "host/python_host.h"

namespace quillbox::host {

const char* host_version_text() { return Py_GetVersion(); }

}  // namespace quillbox::host
