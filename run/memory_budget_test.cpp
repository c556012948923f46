#include "run/memory_budget.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "picture/picture_info.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

TEST(MemoryBudget, GrantsWhatFitsBesideWhatIsHeld) {
  MemoryBudget budget(1000);
  EXPECT_TRUE(budget.try_reserve(0, 600));
  EXPECT_TRUE(budget.try_reserve(1, 400));
  EXPECT_FALSE(budget.try_reserve(2, 1));
  EXPECT_EQ(budget.held(), 1000);
  // Decoded; only the encoded bytes wait for the commit.
  budget.finish(1, 50);
  EXPECT_EQ(budget.held(), 650);
  EXPECT_TRUE(budget.try_reserve(2, 350));
  budget.release(0);
  EXPECT_EQ(budget.held(), 400);
  EXPECT_EQ(budget.decoding(), 1);
}

TEST(MemoryBudget, ServesRequestsInIndexOrder) {
  MemoryBudget budget(1000);
  ASSERT_TRUE(budget.try_reserve(0, 800));
  EXPECT_FALSE(budget.try_reserve(1, 500));  // waits, keeping its place
  EXPECT_FALSE(budget.would_grant(2, 100));  // fits, but 1 is first
  budget.release(0);
  budget.set_first_uncommitted(1);
  EXPECT_FALSE(budget.would_grant(2, 100));
  EXPECT_TRUE(budget.try_reserve(1, 500));
  EXPECT_TRUE(budget.try_reserve(2, 100));
}

TEST(MemoryBudget, APictureCostlierThanTheBudgetRunsBesideNoOtherDecode) {
  MemoryBudget budget(1000);
  ASSERT_TRUE(budget.try_reserve(0, 100));
  EXPECT_FALSE(budget.try_reserve(1, 5000));
  budget.finish(0, 10);
  budget.release(0);
  budget.set_first_uncommitted(1);
  EXPECT_TRUE(budget.try_reserve(1, 5000));
  EXPECT_FALSE(budget.would_grant(2, 1));
  budget.finish(1, 10);
  EXPECT_TRUE(budget.would_grant(2, 1));
  // Nothing held at all, but not the first: the first could come with a
  // picture beside its encoded bytes.
  MemoryBudget empty(1000);
  EXPECT_FALSE(empty.try_reserve(7, 5000));
  empty.set_first_uncommitted(7);
  EXPECT_TRUE(empty.try_reserve(7, 5000));
}

TEST(MemoryBudget, TheFirstEntryNeverWaitsForTheEncodedBytesOfLaterOnes) {
  MemoryBudget budget(1000);
  budget.set_first_uncommitted(3);
  ASSERT_TRUE(budget.try_reserve(4, 900));
  budget.finish(4, 900);  // waits for the commit of 3, which comes first
  EXPECT_FALSE(budget.would_grant(5, 200));
  EXPECT_TRUE(budget.try_reserve(3, 200));
}

TEST(MemoryBudget, AloneMeansNoOtherDecodeAndNothingLaterGranted) {
  MemoryBudget budget(1000);
  ASSERT_TRUE(budget.try_reserve(1, 100));
  budget.request_alone(0);
  EXPECT_FALSE(budget.would_grant(2, 1));     // later than the lone one
  EXPECT_FALSE(budget.try_reserve_alone(0));  // 1 is still decoding
  budget.finish(1, 10);
  EXPECT_TRUE(budget.try_reserve_alone(0));
  EXPECT_FALSE(budget.would_grant(2, 1));
  budget.finish(0, 10);
  EXPECT_TRUE(budget.would_grant(2, 1));
}

TEST(MemoryBudget, StopEndsEveryWait) {
  MemoryBudget budget(10);
  ASSERT_TRUE(budget.try_reserve(0, 10));
  std::atomic<int> granted{-1};
  std::thread waiter([&] { granted = budget.reserve(1, 10); });
  budget.stop();
  waiter.join();
  EXPECT_EQ(granted, 0);
}

TEST(MemoryBudget, PictureCostComesFromTheHeader) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/p.jpg";
  cv::imwrite(path, cv::Mat(300, 400, CV_8UC3, cv::Scalar(1, 2, 3)));
  // The decode's peak, or the decoded picture with the encoder's output
  // buffer beside it, whichever is more.
  const std::optional<PictureInfo> info = read_picture_info(path).info;
  ASSERT_TRUE(info);
  EXPECT_EQ(picture_cost_bytes(*info),
            std::max<int64_t>(decode_cost_bytes(*info), 400 * 300 * 3 * 5 / 4));
}

}  // namespace
}  // namespace quillbox
