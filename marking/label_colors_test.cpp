/*
 * Checks the colour a label gets from the palette hash, from spread() and from a parsed colour
 * table, and the errors that a bad table raises. Most expected colours are written as palette
 * indexes, which come from a label's hash modulo the palette's size, moved on where spread() finds
 * the colour held. Table texts are parsed from memory with "c.txt" as a mere name for messages;
 * the unreadable-file case alone goes through read_label_colors().
 */
#include "marking/label_colors.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

// at() throws for an index past the end, so a wrong index fails the test instead of reading stray
// memory.
cv::Scalar palette(size_t index) { return label_palette().at(index); }

TEST(LabelColors, PaletteColourByHashOfTheText) {
  // Fatal on purpose of the indexes below: they are hashes modulo 12 and mean nothing for a
  // palette of another size.
  ASSERT_EQ(label_palette().size(), 12u);
  // FNV-1a of the text modulo 12, computed apart from this code.
  struct Case {
    const char* label;
    size_t index;
  } const kCases[] = {
      {"dog", 9}, {"cat", 7}, {"person", 0}, {"traffic light", 2}, {"", 5},
  };
  const LabelColors colors;
  for (const Case& c : kCases) {
    EXPECT_EQ(palette_index(c.label), c.index) << c.label;
    EXPECT_EQ(colors.color_of(c.label), palette(c.index)) << c.label;
  }
  // #e6194b, the first colour, in BGR.
  EXPECT_EQ(palette(0), cv::Scalar(0x4b, 0x19, 0xe6));
  for (size_t a = 0; a < 12; ++a) {
    for (size_t b = a + 1; b < 12; ++b) EXPECT_NE(palette(a), palette(b));
  }
}

TEST(LabelColors, MostFrequentLabelsGetDistinctColoursInFrequencyOrder) {
  // bird, horse and pottedplant all hash to 6, dog and bottle to 9.
  LabelColors colors;
  // With 5 distinct labels, horse finds 6 held and takes 7, pottedplant passes 6 and 7 to reach 8,
  // and bottle passes dog's 9 to reach 10. sofa is sixth, so it is not spread.
  colors.spread({"bird", "horse", "pottedplant", "dog", "bottle", "sofa"}, 5);
  EXPECT_EQ(colors.color_of("bird"), palette(6));
  EXPECT_EQ(colors.color_of("horse"), palette(7));
  EXPECT_EQ(colors.color_of("pottedplant"), palette(8));
  EXPECT_EQ(colors.color_of("dog"), palette(9));
  EXPECT_EQ(colors.color_of("bottle"), palette(10));
  // Past the most frequent, a label keeps its own colour.
  EXPECT_EQ(colors.color_of("sofa"), palette(2));

  // A table colour counts as held; the table is never overridden.
  LabelColors table({{"bird", palette(6)}, {"dog", cv::Scalar(1, 2, 3)}});
  // horse hashes to 6, which bird holds through the table, so it moves on to 7.
  table.spread({"dog", "bird", "horse"});
  EXPECT_EQ(table.color_of("dog"), cv::Scalar(1, 2, 3));
  EXPECT_EQ(table.color_of("bird"), palette(6));
  EXPECT_EQ(table.color_of("horse"), palette(7));
}

TEST(LabelColors, ReadsATable) {
  // Covers leading and trailing blanks, a tab as separator, a CR before the line end, escaped
  // quotes, an empty quoted label, a quote inside a bare label and a last line without a newline.
  const LabelColors colors = parse_label_colors(
      "# label colours\n"
      "dog #FF0000\n"
      "\n"
      "  \"traffic light\"\t#00ff80  \r\n"
      "\"say \\\"hi\\\"\" #000001\n"
      "\"\" #102030\n"
      "a\"b #0000ff",
      "c.txt");
  // The table is written red first but a Scalar holds blue first, so #FF0000 becomes (0, 0, 255).
  EXPECT_EQ(colors.color_of("dog"), cv::Scalar(0, 0, 255));
  EXPECT_EQ(colors.color_of("traffic light"), cv::Scalar(0x80, 0xff, 0));
  EXPECT_EQ(colors.color_of("say \"hi\""), cv::Scalar(1, 0, 0));
  EXPECT_EQ(colors.color_of(""), cv::Scalar(0x30, 0x20, 0x10));
  EXPECT_EQ(colors.color_of("a\"b"), cv::Scalar(255, 0, 0));
  EXPECT_EQ(colors.color_of("cat"), palette(7));
}

TEST(LabelColors, BadTableNamesTheLine) {
  struct Case {
    const char* text;
    const char* message;
  } const kCases[] = {
      {"dog\n", "c.txt:1: expected a label and a colour #rrggbb"},
      {"ok #000000\ndog red\n",
       "c.txt:2: bad colour \"red\": expected #rrggbb"},
      {"dog #12345\n", "c.txt:1: bad colour \"#12345\": expected #rrggbb"},
      {"dog #12345g\n", "c.txt:1: bad colour \"#12345g\": expected #rrggbb"},
      {"traffic light #ffffff\n",
       "c.txt:1: bad colour \"light\": expected #rrggbb (a label with "
       "spaces goes in double quotes)"},
      {"dog #ffffff #000000\n",
       "c.txt:1: unexpected text after the colour: \"#000000\""},
      {"\"dog #ffffff\n", "c.txt:1: unterminated quoted label"},
      {"\"dog\"#ffffff\n", "c.txt:1: expected a label and a colour #rrggbb"},
      {"dog #ffffff\n\ndog #000000\n",
       "c.txt:3: label \"dog\" already has a colour (line 1)"},
  };
  for (const Case& c : kCases) {
    try {
      parse_label_colors(c.text, "c.txt");
      // Not fatal, so the remaining cases still run when one text is accepted.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const OptionFileError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  const testing::TempDir dir;
  try {
    // The folder exists but nothing was written into it, so opening the file fails with the
    // system's "No such file" text.
    read_label_colors(dir.path() + "/none.txt");
    ADD_FAILURE() << "no error";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(std::string(e.what()),
              dir.path() +
                  "/none.txt: cannot read colour table: No such file or "
                  "directory");
  }
}

}  // namespace
}  // namespace quillbox
