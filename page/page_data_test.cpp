/*
 * Pins down the JSON text that PageData makes for the review page: how single strings are escaped
 * or percent-encoded, and how entries, findings and orphans fold into one compact object. The
 * tests fill a PageData through add() and the calls around it, then compare json() whole or look
 * for a fragment of it. Its tables refer to each other by index and order, so an expected string
 * changed here means a changed format for whatever reads it. The last test bounds the size of that
 * text for a very large dataset.
 */
#include "page/page_data.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

TEST(JsonString, EscapesWhatCouldEndTheStringOrBecomeMarkup) {
  struct Case {
    std::string_view text;
    const char* json;
  } const kCases[] = {
      {"dog", R"("dog")"},
      {"", R"("")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"<img src=x onerror=alert(1)>",
       R"("\u003cimg src=x onerror=alert(1)\u003e")"},
      {"</script>&amp;", R"("\u003c/script\u003e\u0026amp;")"},
      {"tab\there\nline\x7f", R"("tab\u0009here\u000aline\u007f")"},
      {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x90\x95",
       "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x90\x95\""},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       R"("a\u2028b\u2029")"},
      // Not UTF-8: a lone continuation byte, a cut sequence, an overlong
      // form, a surrogate and a byte that never starts one.
      {"a\x80z", R"("a\ufffdz")"},
      {"a\xe6\x97", R"("a\ufffd\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xff", R"("\ufffd")"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(json_string(c.text), c.json) << c.text;
  }
}

TEST(PercentEncoded, MatchesEncodeUriComponent) {
  EXPECT_EQ(percent_encoded("pic_17-a.b!~*'()"), "pic_17-a.b!~*'()");
  EXPECT_EQ(percent_encoded("a b#c?d%e&f/g"), "a%20b%23c%3Fd%25e%26f%2Fg");
  EXPECT_EQ(percent_encoded("caf\xc3\xa9"), "caf%C3%A9");
  EXPECT_EQ(percent_encoded("x\xff"), "x%FF");
}

// An entry whose line has the usual form, which PageData need not keep. The name is padded to 20
// bytes: "park" gets 16 spaces. A name must not be longer than that, since the unsigned
// subtraction would wrap to a huge count.
PageEntry marked(size_t position, const std::string& name, size_t num) {
  PageEntry entry;
  entry.position = position;
  entry.name = name;
  entry.outcome = PageEntry::Outcome::kMarked;
  entry.written = true;
  entry.line = std::to_string(position) + "/" + std::to_string(num) + " " +
               name + std::string(20 - name.size(), ' ') + " draw labels";
  return entry;
}

TEST(PageData, ScriptHoldsEveryEntryCompactly) {
  // Only three of the four listed entries are added: "num" repeats the 4 given here and "pos"
  // holds 1, 3, 4, while "lines" and "files" are keyed by the order of adding, so the entry at
  // position 4 is "2" there.
  PageData data("voc", 4, /*checked=*/false);
  PageEntry park = marked(1, "park", 4);
  park.label_bboxes = {{40, 80, 160, 180, "dog"}, {1, 2, 3, 4, std::nullopt}};
  park.other_bboxes = {{180, 40, 280, 220, "person"}};
  park.width = 500;
  park.height = 375;
  data.add(park);
  PageEntry yard;
  yard.position = 3;
  yard.name = "yard";
  yard.outcome = PageEntry::Outcome::kNoLabels;
  yard.written = false;
  yard.line = "3/4 yard                 does not contain any labels to draw.";
  yard.other_bboxes = {{5, 6, 7, 8, "person"}};
  data.add(yard);
  PageEntry odd;
  odd.position = 4;
  odd.name = "x\xff";
  odd.outcome = PageEntry::Outcome::kMissingXml;
  odd.written = true;
  odd.line = "4/4 x\xff                  missing xml.";
  data.add(odd);
  EXPECT_EQ(data.size(), 3u);
  // Labels are numbered at first use: dog 0, no label 1, person 2. A box is five numbers, its
  // label first, so park's person is 2,180,40,280,220. "chosen" has 1 for labels that came from
  // label_bboxes. The unwritten yard shows as a small n, and its unset size as 0,0.
  EXPECT_EQ(data.json(),
            "{\"format\":1,"
            "\"dataset\":\"voc\","
            "\"num\":4,"
            "\"labels\":[\"dog\",null,\"person\"],"
            "\"chosen\":[1,1,0],"
            "\"names\":[\"park\",\"yard\",\"x\\ufffd\"],"
            "\"pos\":[1,3,4],"
            "\"kinds\":\"MnX\","
            "\"boxes\":[[0,40,80,160,180,1,1,2,3,4,2,180,40,280,220],"
            "[2,5,6,7,8],[]],"
            "\"sizes\":[500,375,0,0,0,0],"
            "\"lines\":{\"2\":\"4/4 x\\ufffd                  missing xml.\"},"
            "\"files\":{\"2\":\"x%FF\"}}");
}

TEST(PageData, ColorsOfTheLabelsWhenEachHasItsOwn) {
  PageData data("voc", 1, false);
  PageEntry park = marked(1, "park", 1);
  park.label_bboxes = {{1, 2, 3, 4, "dog"}, {1, 2, 3, 4, std::nullopt}};
  data.add(park);
  // Until colours are set the key is left out altogether; json() can be called again after a
  // change.
  EXPECT_EQ(data.json().find("\"colors\""), std::string::npos);
  // BGR in, "#rrggbb" out; a box without label has the colour of "".
  data.set_label_colors([](std::string_view label) {
    return label == "dog" ? cv::Scalar(0x10, 0xa0, 0xff) : cv::Scalar(0, 0, 0);
  });
  // Colours stand in the order of "labels": dog's blue 0x10, green 0xa0 and red 0xff turn round
  // into #ffa010.
  EXPECT_NE(data.json().find("\"chosen\":[1,1],"
                             "\"colors\":[\"#ffa010\",\"#000000\"],"),
            std::string::npos)
      << data.json();
}

TEST(PageData, KeepsALineThatDiffersFromTheUsualOne) {
  PageData data("voc", 1, false);
  PageEntry entry = marked(1, "park", 1);
  entry.line = "1/1 park drawn";
  data.add(entry);
  EXPECT_NE(data.json().find("\"lines\":{\"0\":\"1/1 park drawn\"}"),
            std::string::npos);
}

TEST(PageData, FindingsInPartsWhenThePageRebuildsThemExactly) {
  PageData checked("voc", 1, true);
  checked.set_finding_folders("voc/JPEGImages", "voc/Annotations");
  checked.add(marked(1, "park", 1));
  checked.add(marked(2, "yard", 1));
  checked.add(marked(3, "sofa", 1));
  // Builds `text` from the parts as file:line: kind: message; a line of 0 means none and drops the
  // number.
  const auto finding = [](const std::string& kind, const std::string& file,
                          int line, const std::string& message) {
    std::string text = file + (line ? ":" + std::to_string(line) : "") + ": " +
                       kind + ": " + message;
    return PageFinding{kind, file, line, message, text};
  };
  checked.add_findings(
      0, "park",
      {finding("size-missing", "voc/Annotations/park.xml", 0, "no <size>"),
       finding("empty-box", "voc/Annotations/park.xml", 14, "object 2")});
  // An entry without findings gets no key, so "1" is absent from the expected text.
  checked.add_findings(1, "yard", {});
  PageFinding odd = finding("not-jpeg", "voc/JPEGImages/yard.jpg", 0, "png");
  odd.text = "another form";
  checked.add_findings(
      2, "sofa",
      {finding("size-missing", "voc/Annotations/sofa.xml", 0, "no <size>"),
       finding("not-jpeg", "elsewhere/sofa.jpg", 0, "png"), odd});
  checked.add_orphan("voc/Annotations/x.xml: annotation-without-picture");
  EXPECT_NE(checked.json().find(
                "\"jpgDir\":\"voc/JPEGImages\",\"xmlDir\":\"voc/Annotations\","
                "\"findingKinds\":[\"size-missing\",\"empty-box\"],"
                "\"messages\":[\"no \\u003csize\\u003e\",\"object 2\"],"
                "\"findings\":{\"0\":[[0,1,0,0],[1,1,14,1]],"
                "\"2\":[[0,1,0,0],\"elsewhere/sofa.jpg: not-jpeg: png\","
                "\"another form\"]},"
                "\"orphans\":[\"voc/Annotations/x.xml: "
                "annotation-without-picture\"]}"),
            std::string::npos)
      << checked.json();
  PageData unchecked("voc", 1, false);
  unchecked.add(marked(1, "park", 1));
  EXPECT_EQ(unchecked.json().find("findings"), std::string::npos);
}

// The page must stay small enough for a browser to load at once: 200,000
// entries of VOC-like names with three boxes each.
TEST(PageData, TwoHundredThousandEntriesStayUnder30MB) {
  constexpr size_t kCount = 200000;
  PageData data("/data/VOC2012", kCount, true);
  data.set_finding_folders("/data/VOC2012/JPEGImages",
                           "/data/VOC2012/Annotations");
  for (size_t k = 0; k < kCount; ++k) {
    // Gives distinct names of 11 characters: k = 1 makes 2008000007, then 2008_000007.
    const std::string number = std::to_string(2008000000 + k * 7);
    const std::string name = number.substr(0, 4) + "_" + number.substr(4);
    PageEntry entry = marked(k + 1, name, kCount);
    entry.label_bboxes = {{48, 240, 195, 371, "dog"}, {8, 12, 352, 498, "cat"}};
    entry.other_bboxes = {{123, 95, 299, 330, "person"}};
    data.add(entry);
    // Every annotation lacks its size, and every 50th box reaches out.
    const std::string xml = "/data/VOC2012/Annotations/" + name + ".xml";
    std::vector<PageFinding> findings = {
        {"size-missing", xml, 0, "no <size> element",
         xml + ": size-missing: no <size> element"}};
    if (k % 50 == 0) {
      const std::string message =
          "object 2's box (8, 12, 352, 510) reaches past the picture "
          "(353x500)";
      // The text must match what the parts rebuild, or these 4,000 findings would be stored as
      // whole strings and swell the result.
      std::string line = xml;
      line += ":31: box-outside-picture: ";
      line += message;
      findings.push_back({"box-outside-picture", xml, 31, message, line});
    }
    data.add_findings(k, name, findings);
  }
  // This allows 150 bytes an entry on average, which repeated labels and messages meet by being
  // stored once and referred to by number.
  EXPECT_LT(data.json().size(), 30u * 1000 * 1000);
}

}  // namespace
}  // namespace quillbox
