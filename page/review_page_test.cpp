#include "page/review_page.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/error.h"
#include "page/review_page_html.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

PageEntry entry(size_t position, std::string name) {
  PageEntry e;
  e.position = position;
  e.name = std::move(name);
  e.written = true;
  e.line = "line";
  return e;
}

TEST(ReviewPage, WritesThumbnailsThenTheDataAndThePage) {
  TempDir label;
  ReviewPage page("voc", label.path(), 3, false);
  make_thumbnail_folder(label.path());
  page.write_thumbnail(label.path() + "/park.jpg", {'j', 'p', 'g'});
  page.add(entry(1, "park"));
  PageEntry yard = entry(2, "yard");
  yard.outcome = PageEntry::Outcome::kMissingXml;
  page.write_thumbnail(label.path() + "/missing_xml-yard.jpg", {'x'});
  page.add(yard);
  PageEntry sofa = entry(3, "sofa");
  sofa.written = false;
  page.add(sofa);
  EXPECT_EQ(read_file(label.path() + "/.thumbs/park.jpg"), "jpg");
  EXPECT_EQ(read_file(label.path() + "/.thumbs/missing_xml-yard.jpg"), "x");
  EXPECT_FALSE(std::filesystem::exists(label.path() + "/index.html"));

  page.write();
  EXPECT_EQ(read_file(label.path() + "/index.data.js"), page.data().script());
  EXPECT_EQ(read_file(label.path() + "/index.html"), review_page_html());
  // Nothing but the outputs: no temporary file is left.
  size_t files = 0;
  for (const auto& item : std::filesystem::directory_iterator(label.path())) {
    (void)item;
    ++files;
  }
  EXPECT_EQ(files, 3u);
}

TEST(ReviewPage, HtmlHasItsStyleAndScriptInline) {
  const std::string_view html = review_page_html();
  EXPECT_EQ(html.substr(0, 15), "<!doctype html>");
  EXPECT_NE(html.find("<script src=\"index.data.js\""), std::string::npos);
  EXPECT_NE(html.find("globalThis.quillboxPage"), std::string::npos);
  EXPECT_NE(html.find(".tile {"), std::string::npos);
  EXPECT_EQ(html.find("@PAGE_"), std::string::npos);
  EXPECT_EQ(html.find("_HASH@"), std::string::npos);
  // Nothing is loaded from elsewhere.
  EXPECT_EQ(html.find("http:"), std::string::npos);
  EXPECT_EQ(html.find("https:"), std::string::npos);
}

TEST(ReviewPage, AFailedWriteLeavesTheEarlierPage) {
  TempDir label;
  write_file(label.path() + "/index.html", "earlier page");
  // The data cannot replace a folder of its name.
  std::filesystem::create_directory(label.path() + "/index.data.js");
  ReviewPage page("voc", label.path(), 1, false);
  page.add(entry(1, "park"));
  try {
    page.write();
    FAIL() << "write succeeded";
  } catch (const WriteError& e) {
    EXPECT_EQ(std::string(e.what()),
              label.path() + "/index.data.js: cannot write: Is a directory");
  }
  EXPECT_EQ(read_file(label.path() + "/index.html"), "earlier page");
}

TEST(ReviewPage, ThumbnailFolderThatIsAFileNamesIt) {
  TempDir label;
  write_file(label.path() + "/.thumbs", "a file");
  ReviewPage page("voc", label.path(), 1, false);
  try {
    make_thumbnail_folder(label.path());
    FAIL() << "no error";
  } catch (const FileSystemError& e) {
    EXPECT_STREQ(e.what(), (label.path() +
                            "/.thumbs: cannot create folder: Not a directory")
                               .c_str());
  }
}

}  // namespace
}  // namespace quillbox
