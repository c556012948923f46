/*
 * Runs ReportWriter against real temporary folders and checks both the JSON text and the folder
 * listing it leaves. Two helpers supply the common parts: one builds an entry with a fixed box and
 * finding, the other lists a folder in a comparable form. Each writer is constructed, given its
 * entries and then finished, except where the constructor itself has to fail. The failure cases
 * look at what is left on disk as well as at the error.
 */
#include "report/report_writer.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/error.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

// Directory iteration has no defined order, so the names are sorted before they are compared.
// Names that begin with a dot are listed too, so a hidden temporary file would also make an exact
// comparison fail.
std::vector<std::string> entries_of(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every entry carries exactly one object and one finding, so the totals in a report follow from
// the number of calls: indices 0 to 2 give p0, p1 and p2 with three objects between them.
EntryCheck picture_check(size_t index) {
  EntryCheck check;
  check.index = index;
  check.is_picture = true;
  check.name = std::string("p").append(std::to_string(index));
  CheckedObject object;
  object.number = 1;
  object.box = {1, 2, 30, 40, "dog"};
  check.objects.push_back(object);
  check.findings.push_back(
      {FindingKind::kEmptyBox, "x.xml", 3, check.name, 1, "message"});
  return check;
}

TEST(ReportWriter, NothingAppearsBeforeFinishAndNothingIsLeftBehind) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/report.json";
  // The old content shows whether the target is touched before finish().
  testing::write_file(path, "earlier");
  {
    ReportWriter writer(path, {"mark", "voc", {"voc"}});
    for (size_t i = 0; i < 3; ++i) {
      writer.add_entry("p.jpg", picture_check(i), ReportOutcome::kMarked,
                       "voc/label/p.jpg", std::nullopt, "");
    }
    EXPECT_EQ(testing::read_file(path), "earlier");
    // The writer is still open and holds three entries here, so whatever it keeps them in must
    // have no name in this folder.
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"report.json"});
    writer.finish();
  }
  const std::string report = testing::read_file(path);
  // A search backwards from position 0 can match only at the start, so this tests the prefix of
  // the report.
  EXPECT_EQ(report.rfind("{\"quillbox\":", 0), 0u);
  EXPECT_NE(report.find("\"pictures\":3,\"objects\":3"), std::string::npos);
  // Listed after the writer's scope has closed, so its destructor has run as well.
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"report.json"});
}

TEST(ReportWriter, DecodeWarningsAndSkippedEntriesByExtension) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/report.json";
  ReportWriter writer(path, {"mark", "voc", {"voc"}});
  writer.add_entry("p.jpg", picture_check(0), ReportOutcome::kMarked,
                   "voc/label/p.jpg", std::nullopt,
                   "Premature end of JPEG file\nCorrupt JPEG data: 3 "
                   "extraneous bytes before marker 0xd9\n");
  writer.add_entry("p1.jpg", picture_check(1), ReportOutcome::kMarked,
                   "voc/label/p1.jpg", std::nullopt, "");
  size_t position = 3;
  // The two .JPG names are counted together with their case kept, and README, having no dot, is
  // counted under the empty extension.
  for (const char* skipped : {"b.JPG", "a.JPG", "notes.txt", "README"}) {
    EntryCheck check;
    check.index = position++;
    writer.add_entry(skipped, check, ReportOutcome::kSkipped, "", std::nullopt,
                     "");
  }
  writer.finish();
  const std::string report = testing::read_file(path);
  // The two lines of decoder text become two array elements; the line break at the end must not
  // add an empty third one.
  EXPECT_NE(report.find("\"boxes\":[{\"label\":\"dog\",\"xmin\":1,\"ymin\":2,"
                        "\"xmax\":30,\"ymax\":40,\"chosen\":true}],"
                        "\"warnings\":[\"Premature end of JPEG file\","
                        "\"Corrupt JPEG data: 3 extraneous bytes before marker "
                        "0xd9\"]}"),
            std::string::npos)
      << report;
  // The other picture, and the skipped entries, have none.
  EXPECT_NE(report.find("\"chosen\":true}],\"warnings\":[]}"),
            std::string::npos);
  EXPECT_NE(report.find("\"boxes\":[],\"warnings\":[]}"), std::string::npos);
  EXPECT_NE(report.find(",\n\"skipped_extensions\":{\"\":1,\".JPG\":2,"
                        "\".txt\":1},\n\"labels\":"),
            std::string::npos)
      << report;
}

TEST(ReportWriter, AFolderThatIsNotThereFailsAtOnce) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/none/report.json";
  try {
    // The constructor has to throw by itself: no entry is added and finish() is not called.
    ReportWriter writer(path, {"check", "voc", {}});
    FAIL() << "no error";
  } catch (const ReportTargetError& e) {
    EXPECT_EQ(std::string(e.what()),
              "--report " + path + ": no folder " + dir.path() + "/none");
  }
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{});
}

TEST(ReportWriter, AFailedFinishLeavesTheEarlierFileAndNoTemporaryFile) {
  testing::TempDir dir;
  // A folder put in the report's place during the run: the rename fails.
  const std::string path = dir.path() + "/report.json";
  ReportWriter writer(path, {"mark", "voc", {}});
  std::filesystem::create_directory(path);
  testing::write_file(path + "/inside", "kept");
  writer.add_entry("p.jpg", picture_check(0), ReportOutcome::kNoLabels, "",
                   std::nullopt, "");
  // The writer is still in scope for the checks below, so the temporary file must be gone once
  // finish() has thrown, without help from the destructor.
  EXPECT_THROW(writer.finish(), WriteError);
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"report.json"});
  EXPECT_EQ(testing::read_file(path + "/inside"), "kept");
}

}  // namespace
}  // namespace quillbox
