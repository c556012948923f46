// What deciding an entry asks before it decodes a picture, so that the
// pass can hold its pictures in flight to a memory budget.
#ifndef QUILLBOX_RUN_PICTURE_GATE_H_
#define QUILLBOX_RUN_PICTURE_GATE_H_

#include <cstdint>

namespace quillbox {

class PictureGate {
 public:
  virtual ~PictureGate() = default;
  // Returns once a picture that takes `cost` bytes in flight
  // (picture_cost_bytes() of its checked header) may be decoded; called
  // at most once per decide, and not for a file the check refused. May
  // throw instead (the pass is stopping, or will decide the entry again
  // later): the decide then ends with that exception as its error, which
  // the pass never reports.
  virtual void before_decode(int64_t cost) = 0;
};

}  // namespace quillbox

#endif  // QUILLBOX_RUN_PICTURE_GATE_H_
