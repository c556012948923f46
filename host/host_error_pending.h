// The C++ side of a host failure.
#ifndef QUILLBOX_HOST_HOST_ERROR_PENDING_H_
#define QUILLBOX_HOST_HOST_ERROR_PENDING_H_

#include <stdexcept>

namespace quillbox::host {

// Thrown where a host call failed and left its error pending, so that the
// C++ code between that call and the return to the host unwinds; the code
// that returns to the host leaves the pending error as it is.
class HostErrorPending : public std::runtime_error {
 public:
  HostErrorPending() : std::runtime_error("host error pending") {}
};

}  // namespace quillbox::host

#endif  // QUILLBOX_HOST_HOST_ERROR_PENDING_H_
