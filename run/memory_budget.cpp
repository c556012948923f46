#include "run/memory_budget.h"

#include <malloc.h>

#include <algorithm>

#include "picture/picture_info.h"

namespace quillbox {

int64_t picture_cost_bytes(const PictureInfo& info) {
  // Decoding peaks at decode_cost_bytes(); encoding holds the decoded
  // picture and the encoder's output buffer, a quarter of it (see
  // encode_jpeg_turbo).
  const int64_t decoded = info.width * info.height * 3;
  return std::max(decode_cost_bytes(info), decoded + decoded / 4);
}

MemoryBudget::MemoryBudget(int64_t limit) : limit_(limit) {}

bool MemoryBudget::grantable(size_t index, const Request& request) const {
  if (alone_ || stopping_) return false;
  if (!waiting_.empty() && waiting_.begin()->first < index) return false;
  const bool first = index == first_uncommitted_;
  if (request.alone) return first && decoding_ == 0;
  if (request.cost <= limit_ - held_) return true;
  // Granted past the budget only to the first entry: one granted out of
  // order would hold its encoded bytes beside the first's picture, which
  // never waits for them.
  return decoding_ == 0 && first;
}

void MemoryBudget::grant(size_t index, const Request& request) {
  waiting_.erase(index);
  Holding& holding = holding_[index];
  held_ += request.cost - holding.bytes;
  holding.bytes = request.cost;
  // Before the picture takes its memory, which the heap of its thread may
  // not find among what others freed.
  note_freed(0);
  if (!holding.decoding) ++decoding_;
  holding.decoding = true;
  if (request.alone) alone_ = index;
}

bool MemoryBudget::reserve(size_t index, int64_t cost) {
  std::unique_lock<std::mutex> lock(mutex_);
  const Request request{cost, false};
  // Queued before the wait, so that later entries cannot overtake this one while it sleeps.
  waiting_[index] = request;
  changed_.wait(lock, [&] { return stopping_ || grantable(index, request); });
  if (stopping_) {
    waiting_.erase(index);
    return false;
  }
  grant(index, request);
  changed_.notify_all();  // the next in line may fit as well
  return true;
}

bool MemoryBudget::try_reserve(size_t index, int64_t cost) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Request request{cost, false};
  if (!grantable(index, request)) {
    // Holds back every later entry until this one is granted or released, so a caller that gives
    // up must call release().
    waiting_[index] = request;
    return false;
  }
  grant(index, request);
  changed_.notify_all();
  return true;
}

bool MemoryBudget::would_grant(size_t index, int64_t cost) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return grantable(index, Request{cost, false});
}

void MemoryBudget::request_alone(size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces an earlier request of the same entry. Nobody is notified, since a new request can
  // only hold others back.
  waiting_[index] = Request{0, true};
}

bool MemoryBudget::try_reserve_alone(size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Request request{0, true};
  // A refusal queues nothing; the place in line comes from request_alone().
  if (!grantable(index, request)) return false;
  grant(index, request);
  return true;
}

bool MemoryBudget::would_grant_alone(size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return grantable(index, Request{0, true});
}

void MemoryBudget::note_freed(int64_t bytes) {
  freed_ += std::max<int64_t>(0, bytes);
  if (held_ <= limit_ - freed_) return;
  // Cheap beside decoding a picture: it walks the free lists of each
  // thread's heap once.
  ::malloc_trim(0);
  freed_ = 0;
}

void MemoryBudget::finish(size_t index, int64_t held) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = holding_.find(index);
  if (found == holding_.end()) return;
  Holding& holding = found->second;
  const int64_t freed = holding.bytes - held;
  held_ += held - holding.bytes;
  note_freed(freed);
  holding.bytes = held;
  if (holding.decoding) {
    --decoding_;
    holding.decoding = false;
  }
  if (alone_ == index) alone_.reset();
  changed_.notify_all();
}

void MemoryBudget::release(size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.erase(index);
  const auto found = holding_.find(index);
  if (found != holding_.end()) {
    held_ -= found->second.bytes;
    note_freed(found->second.bytes);
    if (found->second.decoding) --decoding_;
    holding_.erase(found);
  }
  if (alone_ == index) alone_.reset();
  changed_.notify_all();
}

void MemoryBudget::set_first_uncommitted(size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  first_uncommitted_ = index;
  // Being first can make an oversized request grantable although no bytes were freed.
  changed_.notify_all();
}

void MemoryBudget::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

int64_t MemoryBudget::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

int64_t MemoryBudget::freed_not_given_back() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return freed_;
}

int MemoryBudget::decoding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return decoding_;
}

}  // namespace quillbox
