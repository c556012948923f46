// What deciding an entry asks before it decodes a picture, so that the
// pass can hold its pictures in flight to a memory budget.
#ifndef QUILLBOX_RUN_PICTURE_GATE_H_
#define QUILLBOX_RUN_PICTURE_GATE_H_

#include <string>

namespace quillbox {

class PictureGate {
 public:
  virtual ~PictureGate() = default;
  // Returns once the picture at `jpg_in_file` may be decoded; called at
  // most once per decide. May throw instead (the pass is stopping, or
  // will decide the entry again later): the decide then ends with that
  // exception as its error, which the pass never reports.
  virtual void before_decode(const std::string& jpg_in_file) = 0;
};

// A gate that lets every picture through at once: for a pass that
// decodes one picture at a time.
PictureGate& open_picture_gate();

}  // namespace quillbox

#endif  // QUILLBOX_RUN_PICTURE_GATE_H_
