// The memory a thread keeps of its decoded pictures for its next ones.
#ifndef QUILLBOX_PICTURE_DECODE_BUFFER_H_
#define QUILLBOX_PICTURE_DECODE_BUFFER_H_

#include <cstdint>

namespace quillbox {

// While one lives, the calling thread keeps the memory of the pictures it
// decodes (with decode_jpeg_turbo) for its next ones, up to `bytes`, rather
// than give it back and have it mapped again for every picture: a decoded
// picture then lives in that block, and the next decode on the thread
// reuses it once nothing else holds it and it is large enough. The block
// is given back when the scope ends. The caller counts `bytes` as held.
class DecodeBufferScope {
 public:
  explicit DecodeBufferScope(int64_t bytes);
  ~DecodeBufferScope();
  DecodeBufferScope(const DecodeBufferScope&) = delete;
  DecodeBufferScope& operator=(const DecodeBufferScope&) = delete;

 private:
  int64_t previous_;
};

}  // namespace quillbox

#endif  // QUILLBOX_PICTURE_DECODE_BUFFER_H_
