// The memory budget as a user meets it: the peak memory of a run under
// --memory, and the warning for a picture that needs more than all of it.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "picture/picture_info.h"
#include "run/memory_budget.h"
#include "tests/quillbox_process.h"
#include "tests/test_dataset.h"
#include "tests/test_pictures.h"

namespace quillbox {
namespace {

using testing::ProcessResult;
using testing::run_quillbox;
using testing::TestDataset;

// What the process takes whatever its pictures: the code, the image
// library, the threads' stacks and heaps.
constexpr int64_t kBaselineKib = 64 * 1024;

// A grainy photograph-like picture, which compresses as a camera's do.
std::string grainy_jpeg(int width, int height) {
  cv::Mat im = testing::scene_picture(width, height);
  cv::Mat grain(im.size(), CV_8UC3);
  cv::randu(grain, 0, 40);
  im += grain;
  return testing::encoded_picture(im, ".jpg");
}

void add_pictures(const TestDataset& dataset, int count,
                  const std::string& jpeg) {
  for (int k = 0; k < count; ++k) {
    const std::string name = std::string("p").append(std::to_string(k));
    testing::write_file(dataset.jpg_dir() + "/" + name + ".jpg", jpeg);
    dataset.add_annotation(name, {{"dog", 10, 20, 300, 200}});
  }
}

// A run of `dataset` at --memory `memory` -j `jobs`, with the features that
// keep what an entry read until its commit when `features`.
std::vector<std::string> budget_args(const char* memory, const char* jobs,
                                     bool features,
                                     const TestDataset& dataset) {
  std::vector<std::string> args = {"--memory", memory, "-j", jobs};
  if (features) {
    args.insert(args.end(), {"--html", "--report", dataset.root() + "/r.json"});
  }
  args.push_back(dataset.root());
  return args;
}

TEST(MemoryBudgetRun, PeakMemoryStaysWithinTheBudgetAndTheBaseline) {
  if (testing::kSanitized) GTEST_SKIP() << "a sanitizer's memory is its own";
  // Twelve pictures of 18 MB decoded, 23 MB in flight each: at 96M four fit
  // in the budget at once, so that a pass ignoring it would pass the limit;
  // at 1M each runs alone, and the threads that decided the others must
  // not keep what they coded.
  TestDataset dataset;
  add_pictures(dataset, 12, grainy_jpeg(3000, 2000));
  const std::optional<PictureInfo> info =
      read_picture_info(dataset.jpg_dir() + "/p0.jpg").info;
  ASSERT_TRUE(info);
  const int64_t cost_kib = picture_cost_bytes(*info) / 1024;
  const struct {
    const char* memory;
    int64_t kib;
  } kBudgets[] = {{"96M", 96 * 1024}, {"1M", 1024}};
  ProcessResult reference;
  for (const auto& budget : kBudgets) {
    for (const char* jobs : {"1", "3", "12"}) {
      for (const bool features : {false, true}) {
        SCOPED_TRACE(std::string("--memory ") + budget.memory + " -j " + jobs +
                     (features ? " --html" : ""));
        const ProcessResult r =
            run_quillbox(budget_args(budget.memory, jobs, features, dataset));
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err.empty(), budget.kib >= cost_kib) << r.err;
        EXPECT_LE(r.max_rss_kib, std::max(budget.kib, cost_kib) + kBaselineKib);
        if (reference.out.empty()) reference = r;
        EXPECT_EQ(r.out, reference.out);
      }
    }
  }
}

TEST(MemoryBudgetRun, APictureAboveTheWholeBudgetIsToldOnce) {
  TestDataset dataset;
  dataset.add_picture("a", 64, 48);
  dataset.add_annotation("a", {{"dog", 1, 2, 30, 40}});
  add_pictures(dataset, 3, grainy_jpeg(1200, 900));
  const std::optional<PictureInfo> info =
      read_picture_info(dataset.jpg_dir() + "/p0.jpg").info;
  ASSERT_TRUE(info);
  const int64_t megabytes = (picture_cost_bytes(*info) + 999'999) / 1'000'000;
  for (const char* jobs : {"1", "2", "8"}) {
    const ProcessResult r =
        run_quillbox({"--memory", "2m", "-j", jobs, dataset.root()});
    EXPECT_EQ(r.exit_status, 0) << jobs;
    EXPECT_EQ(r.err,
              "quillbox: warning: --memory 2m is below what the "
              "largest picture needs (" +
                  std::to_string(megabytes) +
                  " MB); such pictures run one at a time\n")
        << jobs;
  }
  // Without --memory the default budget is the machine's, and nothing is
  // said of it.
  EXPECT_EQ(run_quillbox({"-j", "2", dataset.root()}).err, "");
}

// The indentation of an annotation (here 64 MiB of it between its elements)
// is let go as it is read, with or without the features that keep the
// parsed tree until the commit.
TEST(MemoryBudgetRun, AnAnnotationsIndentationIsNotHeld) {
  if (testing::kSanitized) GTEST_SKIP() << "a sanitizer's memory is its own";
  TestDataset dataset;
  dataset.add_picture("a", 64, 48);
  {
    // Let go before the runs: a child starts with its parent's pages.
    std::string indentation;
    while (indentation.size() < (size_t{64} << 20)) indentation += "\n  \t ";
    dataset.add_annotation_text(
        "a", "<annotation>" + indentation +
                 "<object><name>dog</name><bndbox><xmin>1</xmin><ymin>2</ymin>"
                 "<xmax>30</xmax><ymax>40</ymax></bndbox></object>" +
                 indentation + "</annotation>");
  }
  for (const bool features : {false, true}) {
    SCOPED_TRACE(features ? "--html" : "");
    const ProcessResult r =
        run_quillbox(budget_args("1M", "2", features, dataset));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "1/1 a                    draw labels\n\ntotal draw files: 1\n\n");
    EXPECT_LE(r.max_rss_kib, 1024 + kBaselineKib);
  }
}

// What the kernel does for a run, counted: the pages it maps for the
// first time. A run that mapped and gave back its buffers for every
// picture would fault in each picture's pages again, where the floor of
// the same work (bench/decode_encode_floor: cv::imread and cv::imencode
// alone, in a process of its own on the same pictures) reuses its heap.
TEST(MemoryBudgetRun, MinorPageFaultsStayWithinTwiceTheFloors) {
  TestDataset dataset;
  // 60 pictures of the sizes real datasets hold (tools/make_dataset --mix),
  // with one of 12 megapixels only: the floor, too, maps each of those
  // afresh, 9,000 faults apiece, which would hide the rest.
  const struct {
    int width, height, count;
  } kSizes[] = {{500, 375, 20},
                {640, 480, 15},
                {1024, 768, 12},
                {1920, 1080, 12},
                {4000, 3000, 1}};
  int n = 0;
  for (const auto& size : kSizes) {
    const std::string jpeg = grainy_jpeg(size.width, size.height);
    for (int k = 0; k < size.count; ++k, ++n) {
      // Named so that the listing mixes the sizes.
      const std::string name =
          std::to_string(n % 20).append("-").append(std::to_string(n));
      testing::write_file(dataset.jpg_dir() + "/" + name + ".jpg", jpeg);
      dataset.add_annotation(name, {{"dog", 10, 20, 300, 200}});
    }
  }
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const ProcessResult floor = run_quillbox(
        {dataset.root(), jobs}, {.program = QUILLBOX_FLOOR_BINARY});
    ASSERT_EQ(floor.exit_status, 0) << floor.err;
    const ProcessResult r = run_quillbox({"-j", jobs, dataset.root()});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_LE(r.minor_faults, 2 * floor.minor_faults)
        << "the floor's: " << floor.minor_faults;
  }
}

}  // namespace
}  // namespace quillbox
