/*
 * Runs ReviewPage against temporary folders and checks what ends up on disk and in the HTML. The
 * usual order is make_thumbnail_folder(), then write_thumbnail() and add() for each entry, then
 * write(), which puts the data in place of the mark in the built-in page. Other tests check that
 * dataset text stays inside the data block, that the built-in HTML has one mark and loads nothing,
 * and that failures name the path concerned.
 */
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

// The outcome keeps PageEntry's default; a test that needs another, or an unwritten entry, changes
// it afterwards.
PageEntry entry(size_t position, std::string name) {
  PageEntry e;
  e.position = position;
  e.name = std::move(name);
  e.written = true;
  e.line = "line";
  return e;
}

TEST(ReviewPage, WritesThumbnailsThenThePageWithItsData) {
  TempDir label;
  ReviewPage page("voc", label.path(), 3, false);
  make_thumbnail_folder(label.path());
  // Only the part after the last slash counts, so this lands in .thumbs/park.jpg; the picture
  // itself need not exist.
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
  // Thumbnails and entries alone make no page: index.html appears only with write().
  EXPECT_FALSE(std::filesystem::exists(label.path() + "/index.html"));

  // What an earlier version left beside its page goes.
  write_file(label.path() + "/index.data.js", "globalThis.quillboxPage = 1;");
  page.write();
  const std::string html = read_file(label.path() + "/index.html");
  EXPECT_EQ(html, page.html());
  EXPECT_NE(html.find("<script type=\"application/json\" id=\"data\">" +
                      page.data().json() + "</script>"),
            std::string::npos);
  // Nothing but the outputs: no temporary file is left.
  size_t files = 0;
  for (const auto& item : std::filesystem::directory_iterator(label.path())) {
    (void)item;
    ++files;
  }
  // The iterator does not descend, so the two are .thumbs and index.html; index.data.js would have
  // been a third.
  EXPECT_EQ(files, 2u);
}

// No name or label can end the data block or open a comment in it: the
// block's text is exactly the data, and the data holds no '<'.
TEST(ReviewPage, DatasetTextCannotEndTheDataBlock) {
  TempDir label;
  const std::string tricky = "</script><!--<script>alert(1)</script>";
  ReviewPage page(tricky, label.path(), 1, false);
  // HTML ends a script block at this spelling too, in capitals and with a space. The search for
  // "</script>" further down would miss it, but the check that the JSON has no '<' covers it.
  PageEntry e = entry(1, tricky + "</SCRIPT >");
  e.label_bboxes = {{1, 2, 3, 4, tricky}};
  page.add(e);
  const std::string json = page.data().json();
  EXPECT_EQ(json.find('<'), std::string::npos) << json;
  const std::string html = page.html();
  const std::string open = "<script type=\"application/json\" id=\"data\">";
  const size_t start = html.find(open) + open.size();
  // Had any "</script>" come through unescaped, the block would be cut there and be shorter than
  // the JSON.
  EXPECT_EQ(html.substr(start, html.find("</script>", start) - start), json);
}

TEST(ReviewPage, HtmlHasItsStyleAndScriptInlineAndOneMarkForTheData) {
  const std::string_view html = review_page_html();
  EXPECT_EQ(html.substr(0, 15), "<!doctype html>");
  const size_t mark = html.find(kPageDataMark);
  EXPECT_NE(html.find("<script type=\"application/json\" id=\"data\">"
                      "@PAGE_DATA@</script>"),
            std::string::npos);
  // First and last match agree, so there is one placeholder, and html(), which replaces a single
  // mark, leaves none behind. Both would also agree if nothing were found; the expectation before
  // this one rules that out.
  EXPECT_EQ(html.rfind("@PAGE_"), mark);
  EXPECT_EQ(html.find("@PAGE_"), mark);
  EXPECT_NE(html.find(".tile {"), std::string::npos);
  EXPECT_EQ(html.find("_HASH@"), std::string::npos);
  // Nothing is loaded from elsewhere (the script only asks whether the
  // page itself came over HTTP), and no script from a file.
  EXPECT_EQ(html.find("<script src"), std::string::npos);
  EXPECT_EQ(html.find("http://"), std::string::npos);
  EXPECT_EQ(html.find("https://"), std::string::npos);
}

TEST(ReviewPage, AFailedWriteNamesThePageAndKeepsWhatStoodThere) {
  TempDir label;
  // The page cannot replace a folder of its name.
  std::filesystem::create_directory(label.path() + "/index.html");
  write_file(label.path() + "/index.html/kept", "kept");
  ReviewPage page("voc", label.path(), 1, false);
  page.add(entry(1, "park"));
  try {
    page.write();
    // FAIL() leaves the test at once, so a write that wrongly succeeds cannot reach the last
    // check.
    FAIL() << "write succeeded";
  } catch (const WriteError& e) {
    EXPECT_EQ(std::string(e.what()),
              label.path() + "/index.html: cannot write: Is a directory");
  }
  // The folder and its content must survive the failed write, not be cleared to make room for the
  // page.
  EXPECT_EQ(read_file(label.path() + "/index.html/kept"), "kept");
}

TEST(ReviewPage, ThumbnailFolderThatIsAFileNamesIt) {
  TempDir label;
  write_file(label.path() + "/.thumbs", "a file");
  ReviewPage page("voc", label.path(), 1, false);
  try {
    // mkdir reports that the name exists, stat then finds no folder behind it, and the error is
    // raised as ENOTDIR, whose text ends the message.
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
