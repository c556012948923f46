// The version text of the host the module runs in.
#ifndef QUILLBOX_HOST_HOST_VERSION_H_
#define QUILLBOX_HOST_HOST_VERSION_H_

namespace quillbox::host {

// The host's version text, as Py_GetVersion gives it ("2.7.18 (default,
// ...)"). A separate link unit so that a test build of the module can
// stand in another host's version.
const char* host_version_text();

}  // namespace quillbox::host

#endif  // QUILLBOX_HOST_HOST_VERSION_H_
