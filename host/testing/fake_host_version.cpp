// host_version_text for the test build of the module: the environment
// variable QUILLBOX_FAKE_HOST_VERSION, when set, stands for the host's
// version text, so that tests can load the module as if into another host.
// Never part of the installed module.
#include "host/python_host.h"  // before any standard header

#include <cstdlib>

#include "host/host_version.h"

namespace quillbox::host {

const char* host_version_text() {
  const char* const fake = std::getenv("QUILLBOX_FAKE_HOST_VERSION");
  return fake != nullptr ? fake : Py_GetVersion();
}

}  // namespace quillbox::host
