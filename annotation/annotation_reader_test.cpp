/*
 * Checks the reader from XML text to sorted boxes: label choice, margin and corner order, which
 * elements are looked at, and the exact error for a broken object. Most tests build a document and
 * a BoxChoice with the helpers below and pass them to annotation_boxes_from_tree without touching
 * the disk. The last test goes through read_annotation_boxes and real files. Lists are compared
 * whole, so the order of the boxes and their number count as well as their corners.
 */
#include "annotation/annotation_reader.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::TestObject;

BoxChoice choice_with(std::optional<std::vector<std::string>> labels,
                      bool draw_other, int margin = 0) {
  return BoxChoice{std::move(labels), draw_other, margin};
}

// The "a.xml" given here is only a name for errors; the expected messages further down begin with
// it.
AnnotationBoxes boxes_of(std::string_view xml, const BoxChoice& choice) {
  return annotation_boxes_from_tree(parse_xml(xml, "a.xml"), "a.xml", choice);
}

LabeledBox box(int x1, int y1, int x2, int y2,
               std::optional<std::string> label) {
  return {x1, y1, x2, y2, std::move(label)};
}

// Near misses of "dog" (a capital, a leading space, no name text) stand beside two identical dog
// objects, so that loose matching or merging of duplicates would show. The expected lists below
// follow this order.
const std::vector<TestObject> kMixed = {
    {"dog", 1, 2, 3, 4},           {"Dog", 5, 6, 7, 8},
    {std::nullopt, 9, 10, 11, 12}, {" dog", 13, 14, 15, 16},
    {"cat", 17, 18, 19, 20},       {"dog", 1, 2, 3, 4},
};

TEST(AnnotationReader, SortsObjectsIntoChosenAndOtherLabels) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> labels;
    bool draw_other;
    std::vector<LabeledBox> label_bboxes;
    std::vector<LabeledBox> other_bboxes;
  };
  const LabeledBox dog = box(1, 2, 3, 4, "dog");
  const LabeledBox capital = box(5, 6, 7, 8, "Dog");
  const LabeledBox unnamed = box(9, 10, 11, 12, std::nullopt);
  const LabeledBox spaced = box(13, 14, 15, 16, " dog");
  const LabeledBox cat = box(17, 18, 19, 20, "cat");
  // The unnamed box lands in label_bboxes only in the cases that name no labels; once there is a
  // list, is_chosen refuses an absent label before comparing any text.
  const Case kCases[] = {
      {"no labels named: every box is chosen",
       std::nullopt,
       true,
       {dog, capital, unnamed, spaced, cat, dog},
       {}},
      {"no labels named, other labels off",
       std::nullopt,
       false,
       {dog, capital, unnamed, spaced, cat, dog},
       {}},
      {"exact, case-sensitive match",
       std::vector<std::string>{"dog", "cat"},
       true,
       {dog, cat, dog},
       {capital, unnamed, spaced}},
      {"other labels dropped",
       std::vector<std::string>{"dog"},
       false,
       {dog, dog},
       {}},
      {"an empty label chooses nothing",
       std::vector<std::string>{""},
       true,
       {},
       {dog, capital, unnamed, spaced, cat, dog}},
  };
  for (const Case& c : kCases) {
    const AnnotationBoxes got = boxes_of(testing::annotation_xml(kMixed),
                                         choice_with(c.labels, c.draw_other));
    EXPECT_EQ(got.label_bboxes, c.label_bboxes) << c.what;
    EXPECT_EQ(got.other_bboxes, c.other_bboxes) << c.what;
  }
}

TEST(AnnotationReader, OrdersCornersAfterApplyingTheMargin) {
  const std::string xml = testing::annotation_xml({{"a", 10, 5, 4, 5}});
  EXPECT_EQ(boxes_of(xml, choice_with(std::nullopt, true)).label_bboxes,
            std::vector<LabeledBox>{box(4, 5, 10, 5, "a")});
  // The margin goes by tag, not by size: xmin 10 - 2 = 8 and xmax 4 + 2 = 6, then ordered to 6 and
  // 8. Ordering first would have given 2 and 12.
  EXPECT_EQ(boxes_of(xml, choice_with(std::nullopt, true, 2)).label_bboxes,
            std::vector<LabeledBox>{box(6, 3, 8, 7, "a")});
}

// The second name, the second bndbox and the late xmin of 99 must all lose to the first of their
// tag. The object inside folder has no name, so a search deeper than the root's children would
// throw instead of returning the one box.
TEST(AnnotationReader, ReadsOnlyDirectChildrenAndTheFirstOfEachTag) {
  const AnnotationBoxes got = boxes_of(
      "<annotation attr='x'>"
      "<object><name>first</name><name>second</name>"
      "<bndbox><xmin> -3 </xmin><ymin>+04</ymin><xmax>\n5\n</xmax>"
      "<ymax>9</ymax><xmin>99</xmin></bndbox>"
      "<bndbox><xmin>0</xmin><ymin>0</ymin><xmax>0</xmax><ymax>0</ymax>"
      "</bndbox>"
      "<part><object><name>nested</name></object></part>"
      "</object>"
      "<folder><object/></folder>"
      "</annotation>",
      choice_with(std::nullopt, true));
  EXPECT_EQ(got.label_bboxes,
            std::vector<LabeledBox>{box(-3, 4, 5, 9, "first")});
}

// The root is itself called object here, but only its children are searched; were it read as an
// object, its missing bndbox would throw.
TEST(AnnotationReader, RootWithoutObjectsGivesNoBoxes) {
  const AnnotationBoxes got = boxes_of("<object><name>x</name></object>",
                                       choice_with(std::nullopt, true));
  EXPECT_TRUE(got.label_bboxes.empty());
  EXPECT_TRUE(got.other_bboxes.empty());
}

TEST(AnnotationReader, EveryObjectNeedsAWellFormedBox) {
  const std::string good =
      "<object><name>ok</name><bndbox><xmin>1</xmin>"
      "<ymin>1</ymin><xmax>2</xmax><ymax>2</ymax>"
      "</bndbox></object>\n";
  struct Case {
    std::string object;
    const char* message;
  } const kCases[] = {
      {"<object><bndbox/></object>", "a.xml:3: object: missing <name> element"},
      {"<object><name>cat</name><part><bndbox/></part></object>",
       "a.xml:3: object: missing <bndbox> element"},
      {"<object><name>cat</name>\n<bndbox><xmin>1</xmin><ymin>1</ymin>"
       "<xmax>2</xmax></bndbox></object>",
       "a.xml:4: bndbox: missing <ymax> element"},
      {"<object><name>cat</name><bndbox><xmin>1</xmin><ymin/>"
       "<xmax>2</xmax><ymax>2</ymax></bndbox></object>",
       "a.xml:3: bndbox/ymin: no coordinate text"},
      {"<object><name>cat</name><bndbox><xmin>1.5</xmin><ymin>1</ymin>"
       "<xmax>2</xmax><ymax>2</ymax></bndbox></object>",
       "a.xml:3: bndbox/xmin: \"1.5\" has a fraction; --float-coordinates "
       "reads it"},
      {"<object><name>cat</name><bndbox><xmin>1</xmin><ymin>1</ymin>"
       "<xmax>\n</xmax><ymax>2</ymax></bndbox></object>",
       "a.xml:3: bndbox/xmax: not a whole number: \"\\n\""},
      {"<object><name>cat</name><bndbox><xmin>1</xmin><ymin>1</ymin>"
       "<xmax>2</xmax><ymax>4294967296</ymax></bndbox></object>",
       "a.xml:3: bndbox/ymax: out of the 32-bit range: \"4294967296\""},
  };
  // "cat" is not chosen and other labels are off: the box would be
  // dropped, yet a broken one still ends the reading.
  for (const Case& c : kCases) {
    try {
      boxes_of("<annotation>\n" + good + c.object + "\n</annotation>",
               choice_with(std::vector<std::string>{"ok"}, false));
      // Reached only when nothing was thrown; it records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.object;
    } catch (const AnnotationError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The corner itself fits in 32 bits; taking 2 from it gives -2147483649, one below the lowest
// value. A margin of 1 would still fit.
TEST(AnnotationReader, MarginThatLeavesTheRangeIsAnError) {
  const std::string xml =
      testing::annotation_xml({{"a", -2147483647, 0, 1, 1}});
  EXPECT_THROW(boxes_of(xml, choice_with(std::nullopt, true, 2)),
               AnnotationError);
}

TEST(AnnotationReader, ReadsTheFileItIsGiven) {
  testing::TestDataset dataset;
  dataset.add_annotation("p", {{"dog", 1, 2, 3, 4}});
  const AnnotationBoxes got = read_annotation_boxes(
      dataset.xml_dir() + "/p.xml", choice_with(std::nullopt, true));
  EXPECT_EQ(got.label_bboxes, std::vector<LabeledBox>{box(1, 2, 3, 4, "dog")});
  // The root element is never closed, so the error can come only once the parser is told that the
  // input has ended.
  dataset.add_annotation_text("bad", "<annotation>");
  EXPECT_THROW(read_annotation_boxes(dataset.xml_dir() + "/bad.xml",
                                     choice_with(std::nullopt, true)),
               AnnotationParseError);
}

}  // namespace
}  // namespace quillbox
