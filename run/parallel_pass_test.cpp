#include "run/parallel_pass.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "run/entry.h"

namespace quillbox {
namespace {

// A result that names its entry, so commits can be checked for order.
EntryResult result_for(size_t index) {
  EntryResult result;
  // jpeg and error stay unset, so the pass treats the entry as a line without a picture unless a
  // test adds one.
  result.kind = EntryResult::Kind::kMarked;
  result.line = std::to_string(index);
  return result;
}

// Makes entries finish out of order: some take many times longer.
void uneven_work(size_t index) {
  // The product modulo 13 picks 0 to 12 steps of 50 yields: entry 0 does none, entry 1 does 100,
  // entry 6 does 600 and entry 7 only 50. Neighbours therefore finish in a different order than
  // they start.
  for (size_t k = 0; k < (index * 7919) % 13 * 50; ++k) {
    std::this_thread::yield();
  }
}

std::vector<std::string> numbers(size_t count) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i) lines.push_back(std::to_string(i));
  return lines;
}

TEST(ParallelPass, CommitsEveryResultInListingOrder) {
  for (const int jobs : {1, 2, 8, 64}) {
    const size_t count = 300;
    std::vector<std::string> committed;
    run_pass<EntryResult>(
        count, jobs,
        [](size_t i) {
          uneven_work(i);
          return result_for(i);
        },
        [&](const EntryResult& r) { committed.push_back(r.line); });
    EXPECT_EQ(committed, numbers(count)) << jobs;
  }
}

TEST(ParallelPass, OneJobRunsEverythingOnTheCallingThread) {
  const std::thread::id caller = std::this_thread::get_id();
  int off_thread = 0;
  run_pass<EntryResult>(
      20, 1,
      [&](size_t i) {
        off_thread += std::this_thread::get_id() != caller;
        return result_for(i);
      },
      [&](const EntryResult&) {
        off_thread += std::this_thread::get_id() != caller;
      });
  EXPECT_EQ(off_thread, 0);
}

TEST(ParallelPass, CommitsStayOnTheCallingThreadWithManyJobs) {
  const std::thread::id caller = std::this_thread::get_id();
  for (const int jobs : {2, 8}) {
    std::mutex mutex;
    std::set<std::thread::id> deciders;
    int committed_elsewhere = 0;
    run_pass<EntryResult>(
        300, jobs,
        [&](size_t i) {
          uneven_work(i);
          std::lock_guard<std::mutex> lock(mutex);
          deciders.insert(std::this_thread::get_id());
          return result_for(i);
        },
        [&](const EntryResult&) {
          committed_elsewhere += std::this_thread::get_id() != caller;
        });
    EXPECT_EQ(committed_elsewhere, 0) << jobs;
    // The calling thread may decide entries as well, as one of the jobs.
    EXPECT_LE(deciders.size(), static_cast<size_t>(jobs)) << jobs;
  }
}

// Counts the entries, and the pictures, between the start of their decide
// and the end of their commit.
TEST(ParallelPass, EntriesAndPicturesInFlightStayWithinTheirLimits) {
  struct Case {
    int jobs;
    size_t picture_every;  // entry i holds a picture when i % this == 0
  } const kCases[] = {
      {2, 1},       {8, 1},  // every entry a picture
      {5, 1000000},          // no picture after entry 0: lines only
      {8, 2},       {8, 3},  // pictures between lines
  };
  for (const Case& c : kCases) {
    const size_t entry_limit = in_flight_limit(c.jobs);
    const size_t picture_limit = pictures_in_flight_limit(c.jobs);
    std::mutex mutex;
    std::condition_variable started_more;
    size_t started = 0;
    size_t live = 0, most_live = 0;
    size_t live_pictures = 0, most_live_pictures = 0;
    bool window_filled = false;
    auto holds_picture = [&](size_t i) { return i % c.picture_every == 0; };
    run_pass<EntryResult>(
        2000, c.jobs,
        [&](size_t i) {
          {
            std::lock_guard<std::mutex> lock(mutex);
            ++started;
            most_live = std::max(most_live, ++live);
            if (holds_picture(i)) {
              most_live_pictures =
                  std::max(most_live_pictures, ++live_pictures);
            }
            started_more.notify_all();
          }
          uneven_work(i);
          EntryResult r = result_for(i);
          if (holds_picture(i)) r.jpeg.assign(1000, 0xd8);
          return r;
        },
        [&](const EntryResult& r) {
          std::unique_lock<std::mutex> lock(mutex);
          if (r.line == "0") {
            // Holding up the first commit lets the others run as far
            // ahead as the pass allows. The wait ends early only if the
            // pass stopped short of both limits, which the expectation
            // below then reports.
            window_filled =
                started_more.wait_for(lock, std::chrono::seconds(30), [&] {
                  return started >= entry_limit ||
                         live_pictures >= picture_limit;
                });
          }
          --live;
          if (!r.jpeg.empty()) --live_pictures;
        });
    const std::string which =
        std::to_string(c.jobs) + "/" + std::to_string(c.picture_every);
    EXPECT_TRUE(window_filled) << which;
    EXPECT_LE(most_live, entry_limit) << which;
    EXPECT_LE(most_live_pictures, picture_limit) << which;
    EXPECT_GE(picture_limit, 2u * c.jobs) << which;
    EXPECT_LT(picture_limit, entry_limit) << which;
  }
}

TEST(ParallelPass, FailureIsTheLastCommitAndStopsTheWorkers) {
  const size_t kFailing = 37;
  const size_t kCount = 100000;
  enum class Fault { kResultError, kDecideThrows, kCommitThrows };
  for (const Fault fault :
       {Fault::kResultError, Fault::kDecideThrows, Fault::kCommitThrows}) {
    for (const int jobs : {1, 8}) {
      std::atomic<size_t> decided{0};
      std::vector<std::string> committed;
      try {
        run_pass<EntryResult>(
            kCount, jobs,
            [&](size_t i) {
              ++decided;
              uneven_work(i);
              EntryResult r = result_for(i);
              if (i == kFailing && fault == Fault::kResultError) {
                r.error = std::make_exception_ptr(ImageError("x.jpg", "bad"));
              }
              if (i == kFailing && fault == Fault::kDecideThrows) {
                throw ImageError("x.jpg", "bad");
              }
              return r;
            },
            [&](const EntryResult& r) {
              committed.push_back(r.line);
              if (r.line == std::to_string(kFailing) &&
                  fault == Fault::kCommitThrows) {
                throw ImageError("x.jpg", "bad");
              }
            });
        ADD_FAILURE() << "no error";
      } catch (const ImageError& e) {
        EXPECT_EQ(std::string(e.what()), "x.jpg: bad");
      }
      // A decide that throws leaves no result to commit.
      const std::vector<std::string> expected =
          numbers(fault == Fault::kDecideThrows ? kFailing : kFailing + 1);
      EXPECT_EQ(committed, expected) << jobs;
      // Only entries taken before the failure was known were decided, and
      // with more than one job the failing one once more, alone.
      EXPECT_LE(decided, kFailing + in_flight_limit(jobs) + (jobs > 1)) << jobs;
    }
  }
}

// Bytes taken by decodes in flight and by encoded pictures waiting for
// their commit, as the entries themselves count them.
struct MemoryInFlight {
  std::mutex mutex;
  std::condition_variable decodes_changed;
  int64_t bytes = 0;
  int decoding = 0;
  int64_t most_beside_another = 0;  // the peak while two or more decode
  int most_beside_oversized = 0;    // decodes beside a costlier one
  bool oversized_decoding = false;
};

TEST(ParallelPass, PicturesInFlightStayWithinTheMemoryBudget) {
  constexpr int64_t kBudget = 1000;
  constexpr int64_t kEncoded = 40;
  for (const int jobs : {2, 8}) {
    MemoryInFlight memory;
    std::vector<std::string> committed;
    std::vector<int64_t> held(600, 0);
    auto cost_of = [](size_t i) -> int64_t {
      if (i % 3 == 0) return 0;      // a line only
      if (i % 50 == 7) return 2500;  // costlier than the budget
      return 100 + static_cast<int64_t>(i * 37 % 300);
    };
    run_pass<EntryResult>(
        held.size(), PassOptions{.jobs = jobs, .memory_budget = kBudget},
        [&](size_t i, PictureGate& gate) {
          EntryResult r = result_for(i);
          const int64_t cost = cost_of(i);
          if (cost == 0) return r;
          gate.before_decode(cost);
          {
            std::unique_lock<std::mutex> lock(memory.mutex);
            memory.bytes += cost;
            ++memory.decoding;
            if (memory.decoding > 1) {
              memory.most_beside_another =
                  std::max(memory.most_beside_another, memory.bytes);
            }
            // The first two pictures, which the budget holds together,
            // meet: each waits until both are decoding.
            memory.decodes_changed.notify_all();
            if (i == 1 || i == 2) {
              memory.decodes_changed.wait_for(
                  lock, std::chrono::seconds(30),
                  [&] { return memory.most_beside_another > 0; });
            }
            if (cost > kBudget) memory.oversized_decoding = true;
            if (memory.oversized_decoding) {
              memory.most_beside_oversized =
                  std::max(memory.most_beside_oversized, memory.decoding - 1);
            }
          }
          uneven_work(i);
          r.jpeg.assign(kEncoded, 0xd8);
          std::lock_guard<std::mutex> lock(memory.mutex);
          memory.bytes += kEncoded - cost;
          --memory.decoding;
          if (cost > kBudget) memory.oversized_decoding = false;
          held[i] = kEncoded;
          return r;
        },
        [&](const EntryResult& r) {
          committed.push_back(r.line);
          std::lock_guard<std::mutex> lock(memory.mutex);
          memory.bytes -= held[std::stoul(r.line)];
        });
    EXPECT_EQ(committed, numbers(held.size())) << jobs;
    EXPECT_LE(memory.most_beside_another, kBudget) << jobs;
    EXPECT_GT(memory.most_beside_another, 0) << jobs;
    EXPECT_EQ(memory.most_beside_oversized, 0) << jobs;
  }
}

TEST(ParallelPass, FirstPictureAboveTheBudgetIsToldOnceBeforeItsCommit) {
  constexpr int64_t kBudget = 1000;
  for (const int jobs : {1, 2, 8}) {
    std::vector<std::string> committed;
    std::vector<std::pair<size_t, int64_t>> told;  // commits before, cost
    run_pass<EntryResult>(
        120,
        PassOptions{.jobs = jobs,
                    .memory_budget = kBudget,
                    .on_picture_above_budget =
                        [&](int64_t cost) {
                          told.emplace_back(committed.size(), cost);
                        }},
        [&](size_t i, PictureGate& gate) {
          // Entries 37 and 90 cost more than the budget; 37 takes longer,
          // so that with several jobs 90 is often decided first.
          if (i == 37 || i == 90) {
            gate.before_decode(1000 + static_cast<int64_t>(i));
          } else if (i % 5 == 1) {
            gate.before_decode(10);
          }
          if (i == 37)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          return result_for(i);
        },
        [&](const EntryResult& r) { committed.push_back(r.line); });
    EXPECT_EQ(committed, numbers(120)) << jobs;
    EXPECT_EQ(told, (std::vector<std::pair<size_t, int64_t>>{{37, 1037}}))
        << jobs;
  }
}

// A decide that runs out of memory whenever another is decoding beside it.
TEST(ParallelPass, OutOfMemoryBesideOthersIsDecidedAgainAlone) {
  for (const int jobs : {1, 8}) {
    std::mutex mutex;
    std::condition_variable decodes_changed;
    int decoding = 0;
    int failed_beside_others = 0;
    std::vector<std::string> committed;
    run_pass<EntryResult>(
        200, PassOptions{.jobs = jobs},
        [&](size_t i, PictureGate& gate) {
          gate.before_decode(1);
          const bool greedy = i % 10 == 3;
          bool meet = false;
          {
            std::unique_lock<std::mutex> lock(mutex);
            // With more than one job, the first greedy entry and the one
            // after it meet: 4 decodes until 3 has failed beside it.
            meet = jobs > 1 && failed_beside_others == 0;
            ++decoding;
            decodes_changed.notify_all();
            if (meet && i == 4) {
              decodes_changed.wait_for(lock, std::chrono::seconds(30), [&] {
                return failed_beside_others > 0;
              });
            }
          }
          std::this_thread::sleep_for(std::chrono::microseconds(300));
          std::unique_lock<std::mutex> lock(mutex);
          if (meet && i == 3) {
            decodes_changed.wait_for(lock, std::chrono::seconds(30),
                                     [&] { return decoding > 1; });
          }
          --decoding;
          if (greedy && decoding > 0) {
            ++failed_beside_others;
            decodes_changed.notify_all();
            throw std::bad_alloc();
          }
          return result_for(i);
        },
        [&](const EntryResult& r) { committed.push_back(r.line); });
    EXPECT_EQ(committed, numbers(200)) << jobs;
    if (jobs > 1) {
      EXPECT_GT(failed_beside_others, 0);
    }
  }
}

TEST(ParallelPass, OutOfMemoryAloneEndsThePassThere) {
  for (const int jobs : {1, 8}) {
    std::vector<std::string> committed;
    EXPECT_THROW(
        run_pass<EntryResult>(
            100, PassOptions{.jobs = jobs},
            [&](size_t i, PictureGate& gate) {
              gate.before_decode(1);
              uneven_work(i);
              if (i == 41) throw std::bad_alloc();
              return result_for(i);
            },
            [&](const EntryResult& r) { committed.push_back(r.line); }),
        std::bad_alloc);
    EXPECT_EQ(committed, numbers(41)) << jobs;
  }
}

TEST(ParallelPass, EmptyPassCommitsNothing) {
  for (const int jobs : {1, 8}) {
    int calls = 0;
    run_pass<EntryResult>(
        0, jobs,
        [&](size_t i) {
          ++calls;
          return result_for(i);
        },
        [&](const EntryResult&) { ++calls; });
    EXPECT_EQ(calls, 0);
  }
}

// Any result type goes through the pass: here a plain string, and a
// decide that throws ends the run in its place in the order.
TEST(ParallelPass, ResultsOfAnyTypeInOrderAndAThrowEndsTheRunInItsPlace) {
  for (const int jobs : {1, 2, 7}) {
    std::vector<std::string> committed;
    EXPECT_THROW(run_pass<std::string>(
                     200, jobs,
                     [](size_t i) {
                       if (i == 150) throw std::runtime_error("entry 150");
                       return "entry " + std::to_string(i);
                     },
                     [&](const std::string& s) { committed.push_back(s); }),
                 std::runtime_error)
        << jobs;
    ASSERT_EQ(committed.size(), 150u) << jobs;
    for (size_t i = 0; i < committed.size(); ++i) {
      EXPECT_EQ(committed[i], "entry " + std::to_string(i)) << jobs;
    }
  }
}

}  // namespace
}  // namespace quillbox
