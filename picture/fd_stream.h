// A stdio stream over a picture file that the caller keeps open, for the
// header readers whose libraries read through FILE*.
#ifndef QUILLBOX_PICTURE_FD_STREAM_H_
#define QUILLBOX_PICTURE_FD_STREAM_H_

#include <unistd.h>

#include <cstdio>

namespace quillbox {

// Calls read(FILE*) on a stream over a duplicate of `fd`, rewound to the
// start of the file, and closes the stream afterwards; `fd` stays open
// (its file offset, shared with the duplicate, moves). Returns false when
// the stream cannot be made or rewound, else what `read` returns.
template <typename Read>
bool read_from_start(int fd, Read read) {
  const int own = ::dup(fd);
  if (own < 0) return false;
  FILE* file = ::fdopen(own, "rb");
  if (!file) {
    ::close(own);
    return false;
  }
  const bool done = std::fseek(file, 0, SEEK_SET) == 0 && read(file);
  std::fclose(file);
  return done;
}

}  // namespace quillbox

#endif  // QUILLBOX_PICTURE_FD_STREAM_H_
