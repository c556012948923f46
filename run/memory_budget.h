// The memory budget of a pass: bytes that the pictures in flight may take
// at once, counted from before a picture is decoded until its encoded
// bytes are committed. Shared by the threads of one pass; entries are
// named by their index in the listing.
#ifndef QUILLBOX_RUN_MEMORY_BUDGET_H_
#define QUILLBOX_RUN_MEMORY_BUDGET_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "picture/picture_info.h"

namespace quillbox {

// The most bytes that decoding, marking and encoding the picture whose
// header declares `info` takes at once, its thumbnail's planes included.
int64_t picture_cost_bytes(const PictureInfo& info);

class MemoryBudget {
 public:
  explicit MemoryBudget(int64_t limit);
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Takes `cost` bytes for decoding the picture of entry `index`, waiting
  // until they fit beside everything held. Also granted, budget or not,
  // when no other picture is being decoded and `index` is the first entry
  // not yet committed: so a picture costlier than the whole budget runs
  // beside no other decode and beside no encoded picture but those before
  // it, and the first entry never waits for the encoded bytes of later
  // ones, which go only after it. Requests are served in index order: while an
  // earlier one waits, no later one is granted. Returns false, taking nothing,
  // once stop() is called.
  bool reserve(size_t index, int64_t cost);
  // As reserve(), without waiting: false when it would wait, and then the
  // request keeps its place in line until granted or cancel()led.
  bool try_reserve(size_t index, int64_t cost);
  // Whether try_reserve(index, cost) would grant now.
  bool would_grant(size_t index, int64_t cost) const;

  // Entry `index` is to be decided with nothing else decoding beside it:
  // from now on no later entry is granted, and once `index` is the first
  // not committed and no picture is being decoded, try_reserve_alone()
  // grants it, and nothing else is granted until finish(index).
  void request_alone(size_t index);
  bool try_reserve_alone(size_t index);
  bool would_grant_alone(size_t index) const;

  // The decode of entry `index` is over; it keeps `held` bytes (its
  // encoded picture) until release(index).
  void finish(size_t index, int64_t held);
  // Frees what entry `index` holds or asked for.
  void release(size_t index);
  // Entries before `index` are committed.
  void set_first_uncommitted(size_t index);
  // Every waiting reserve() returns false.
  void stop();

  int64_t limit() const { return limit_; }
  // Bytes freed by finish() and release() since the allocator last gave
  // back what it kept of them: the heaps of the threads keep freed
  // pictures for their next ones, which no count of pictures in flight
  // sees. Once these and the bytes held could pass the limit, the budget
  // has the allocator give back every free page (malloc_trim).
  int64_t freed_not_given_back() const;
  int64_t held() const;  // bytes taken now
  int decoding() const;  // entries granted and not finished

 private:
  struct Request {
    int64_t cost = 0;
    bool alone = false;
  };
  struct Holding {
    int64_t bytes = 0;
    bool decoding = false;
  };
  // REQUIRES: mutex_ held.
  void note_freed(int64_t bytes);
  bool grantable(size_t index, const Request& request) const;
  void grant(size_t index, const Request& request);

  const int64_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<size_t, Request> waiting_;
  std::map<size_t, Holding> holding_;
  int64_t held_ = 0;
  int64_t freed_ = 0;
  int decoding_ = 0;
  std::optional<size_t> alone_;  // granted alone, not finished
  size_t first_uncommitted_ = 0;
  bool stopping_ = false;
};

}  // namespace quillbox

#endif  // QUILLBOX_RUN_MEMORY_BUDGET_H_
