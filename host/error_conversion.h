// The one place where a hosted run's failure becomes a host exception.
#ifndef QUILLBOX_HOST_ERROR_CONVERSION_H_
#define QUILLBOX_HOST_ERROR_CONVERSION_H_

#include "host/python_host.h"  // before any standard header

#include <exception>

namespace quillbox::host {

// Sets the host error that `error`, thrown by a hosted run, stands for,
// with the run's message:
//   ArgumentError         IndexError
//   FileSystemError       OSError(errno, strerror(errno), path)
//   AnnotationParseError  `et`.ParseError, its position (line, column)
//   AnnotationError       ValueError
//   ImageError, WriteError IOError
//   ImageLibraryError     RuntimeError
// HostErrorPending leaves the host's pending error as it is; anything
// else becomes RuntimeError (MemoryError for std::bad_alloc). `et` is the
// module bound as ET.
// REQUIRES: `error` is not null.
void set_host_error(const std::exception_ptr& error, PyObject* et);

}  // namespace quillbox::host

#endif  // QUILLBOX_HOST_ERROR_CONVERSION_H_
