/*
 * Checks the XML parser from outside, through the tree it returns and the errors it throws.
 * Accepted documents are checked by going from the root to its direct children by position or by
 * tag and comparing their text as an optional, so that no text at all and an empty string count as
 * different results. For rejected documents the exception is caught and its whole message
 * compared, with the position where it has one; the entity expansion test checks only the
 * exception type. The tests share no state and can run in any order.
 */
#include "annotation/xml_tree.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

// Only a child element ends the text; a comment or a processing instruction does not. The data of
// b on both sides of them is therefore joined, with its references resolved, into "x & A<y>z". The
// words "tail" and "after" follow a child element, so they belong to no element's text.
TEST(XmlTree, TextIsTheDataBeforeTheFirstChild) {
  const XmlTree tree = parse_xml(
      "<r>head<a/>tail<b>x &amp; &#65;<![CDATA[<y>]]><!-- c --><?pi?>z</b>"
      "<c></c><d>  </d><e><f/>after</e></r>",
      "t.xml");
  EXPECT_EQ(tree.root().tag, "r");
  EXPECT_EQ(tree.root().text, "head");
  const std::vector<size_t> children = tree.children(tree.root());
  // An assertion that ends the test, because the indexing below would run past the end of a
  // shorter vector.
  ASSERT_EQ(children.size(), 5u);
  EXPECT_EQ(tree.element(children[0]).text, std::nullopt);
  EXPECT_EQ(tree.element(children[1]).text, "x & A<y>z");
  EXPECT_EQ(tree.element(children[2]).text, std::nullopt);
  EXPECT_EQ(tree.element(children[3]).text, "  ");
  EXPECT_EQ(tree.element(children[4]).text, std::nullopt);
}

TEST(XmlTree, IndentationIsDroppedUnlessKept) {
  // The carriage return and line feed in c reach the tree as one line feed, by XML's rule for line
  // ends. The space in e is written as a character reference, yet it counts as whitespace before a
  // child just as typed indentation does.
  const std::string document =
      "<r>\n  <a> x </a>\n  <b> \t </b>\n  <c>\r\n    <d/>\n  </c>\n  "
      "<e>&#32;<f/></e>\n</r>";
  const XmlTree dropped = parse_xml(document, "t.xml");
  const XmlTree kept = parse_xml(document, "t.xml", Indentation::kKept);
  // Neither a nor b has a child element, so both modes must give the same text for them, even for
  // b, which holds nothing but whitespace.
  for (const XmlTree* tree : {&dropped, &kept}) {
    const std::vector<size_t> children = tree->children(tree->root());
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(tree->element(children[0]).text, " x ");
    EXPECT_EQ(tree->element(children[1]).text, " \t ");
  }
  const std::vector<size_t> dropped_children = dropped.children(dropped.root());
  EXPECT_EQ(dropped.root().text, std::nullopt);
  EXPECT_EQ(dropped.element(dropped_children[2]).text, std::nullopt);
  EXPECT_EQ(dropped.element(dropped_children[3]).text, std::nullopt);
  const std::vector<size_t> kept_children = kept.children(kept.root());
  EXPECT_EQ(kept.root().text, "\n  ");
  EXPECT_EQ(kept.element(kept_children[2]).text, "\n    ");
  EXPECT_EQ(kept.element(kept_children[3]).text, " ");
}

// Past what a parse holds of whitespace before it knows whether children
// follow, an element's own text still comes out whole, from a document in
// memory and from a file alike.
TEST(XmlTree, LongWhitespaceTextOfAnElementIsKeptWhole) {
  // Both runs are longer than the 64 KiB (65536 bytes) of undecided whitespace a parse may hold:
  // 200000 bytes here and 40000 times 3, or 120000, in lines. The limit is thus passed before the
  // parser can tell whether a child follows.
  const std::string spaces(200000, ' ');
  std::string lines;
  for (int k = 0; k < 40000; ++k) lines += "\n \t";
  const std::string document = "<r>" + spaces + "<a>" + lines + "</a><b>" +
                               spaces + "dog" + lines + "</b><c>" + lines +
                               "<d/></c>" + spaces + "</r>";
  testing::TempDir dir;
  const std::string path = dir.path() + "/t.xml";
  testing::write_file(path, document);
  const XmlTree trees[] = {parse_xml(document, "t.xml"), parse_xml_file(path)};
  std::string b_text = spaces;
  b_text.append("dog").append(lines);
  for (const XmlTree& tree : trees) {
    EXPECT_EQ(tree.root().text, std::nullopt);
    const std::vector<size_t> children = tree.children(tree.root());
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(tree.element(children[0]).text, lines);
    EXPECT_EQ(tree.element(children[1]).text, b_text);
    EXPECT_EQ(tree.element(children[2]).text, std::nullopt);
    // The texts kept, and room they grew into: not the root's or c's.
    const int64_t texts =
        static_cast<int64_t>(2 * lines.size() + spaces.size() + 3);
    // The kept texts come to 2 * 120000 + 200000 + 3 = 440003 bytes, which makes the bound 884102.
    // The factor of two leaves room for spare string capacity, and the 4096 for the elements and
    // tags.
    EXPECT_LT(tree.bytes(), 2 * texts + 4096);
  }
}

TEST(XmlTree, FindsDirectChildrenByExactTagInOrder) {
  const XmlTree tree = parse_xml(
      "<r>\n<o>1</o>\n<O>x</O>\n<p><o>nested</o></p>\n<o>2</o>\n</r>", "t.xml");
  const std::vector<size_t> found = tree.find_all(tree.root(), "o");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(tree.element(found[0]).text, "1");
  EXPECT_EQ(tree.element(found[0]).line, 2);
  EXPECT_EQ(tree.element(found[1]).text, "2");
  EXPECT_EQ(tree.element(found[1]).line, 5);
  ASSERT_NE(tree.find(tree.root(), "p"), nullptr);
  EXPECT_EQ(tree.find(tree.root(), "q"), nullptr);
}

TEST(XmlTree, MalformedDocumentsNameFileLineAndColumn) {
  // Columns count from 1 and depend on the kind of error. A mismatched end tag is reported at its
  // name, so the b of </b> is column 6. An undefined entity is reported at its ampersand, column
  // 4, but when the document names an external DTD the column is the one just after the reference:
  // it fills columns 40 to 44 and the message says 45.
  struct Case {
    const char* document;
    const char* message;
  } const kCases[] = {
      {"", "t.xml:1:1: no element found"},
      {"<r>\n<a></b>\n</r>", "t.xml:2:6: mismatched tag"},
      {"<r/>\n<s/>", "t.xml:2:1: junk after document element"},
      {"<r>&nope;</r>", "t.xml:1:4: undefined entity"},
      {"<r>\x01</r>", "t.xml:1:4: not well-formed (invalid token)"},
      {"<?xml version='1.0' encoding='klingon'?><r/>",
       "t.xml:1:31: unknown encoding \"klingon\""},
      {"<!DOCTYPE r SYSTEM 'http://x/y.dtd'><r>&ext;</r>",
       "t.xml:1:45: undefined entity &ext;"},
  };
  for (const Case& c : kCases) {
    try {
      parse_xml(c.document, "t.xml");
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "parsed: " << c.document;
    } catch (const AnnotationParseError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(XmlTree, ExternalEntitiesAreRefusedAndNeverRead) {
  testing::TempDir dir;
  const std::string secret = dir.path() + "/secret.txt";
  // The file exists and holds text, so a parser that did open it would find "dog" to put into the
  // tree instead of failing for want of a file.
  testing::write_file(secret, "dog");
  struct Case {
    std::string document;
    std::string system_id;
  } const kCases[] = {
      {"<!DOCTYPE r [<!ENTITY e SYSTEM '" + secret + "'>]><r>&e;</r>", secret},
      {"<!DOCTYPE r [<!ENTITY e SYSTEM 'file://" + secret +
           "'>]><r><n>&e;</n></r>",
       "file://" + secret},
  };
  // The expected column is computed because the path of the temporary folder stands before the
  // reference and shifts it. The search counts from 0 and columns from 1, hence the added one.
  for (const Case& c : kCases) {
    try {
      parse_xml(c.document, "t.xml");
      ADD_FAILURE() << "parsed: " << c.document;
    } catch (const AnnotationParseError& e) {
      // The column is that of the reference.
      EXPECT_EQ(std::string(e.what()),
                "t.xml:1:" + std::to_string(c.document.find("&e;") + 1) +
                    ": external entity \"" + c.system_id + "\" is not read");
    }
  }
  // An external parameter entity is not even looked at: the document
  // parses, with nothing of the file in it.
  const XmlTree tree = parse_xml(
      "<!DOCTYPE r [<!ENTITY % p SYSTEM '" + secret + "'> %p;]><r>x</r>",
      "t.xml");
  EXPECT_EQ(tree.root().text, "x");
}

TEST(XmlTree, EncodingDeclarationsAndNulBytes) {
  using namespace std::string_literals;
  // The document is a std::string, and the literals with a NUL carry the s suffix, so that the NUL
  // and what follows it reach the parser; a plain C string would end before it. In the undeclared
  // cases the column is that of the first byte that breaks UTF-8: after "<r>caf" that is column 7.
  // The bytes ed a0 80 have the shape of a three-byte sequence but encode a surrogate, which UTF-8
  // forbids.
  struct Case {
    std::string document;
    std::optional<std::string> text;  // nullopt: not well-formed
    std::string message;
  } const kCases[] = {
      // Declared Latin-1: the byte e9 is read as e-acute, kept as UTF-8.
      {"<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\xe9</r>",
       "caf\xc3\xa9", ""},
      {"<r>caf\xc3\xa9</r>", "caf\xc3\xa9", ""},
      // The same byte in a document that is UTF-8 by default.
      {"<r>caf\xe9</r>", std::nullopt,
       "t.xml:1:7: not UTF-8 and no encoding declared"},
      {"<r>\n<n>caf\xe9 au lait</n></r>", std::nullopt,
       "t.xml:2:7: not UTF-8 and no encoding declared"},
      {"<?xml version='1.0'?><r>\xed\xa0\x80</r>", std::nullopt,
       "t.xml:1:25: not UTF-8 and no encoding declared"},
      {"<r>caf\xc3</r>", std::nullopt,
       "t.xml:1:7: not UTF-8 and no encoding declared"},
      // Declared UTF-8, the message stays the parser's.
      {"<?xml version='1.0' encoding='UTF-8'?><r>caf\xe9</r>", std::nullopt,
       "t.xml:1:45: not well-formed (invalid token)"},
      // Single bytes cannot be UTF-16.
      {"<?xml version='1.0' encoding='UTF-16'?><r/>", std::nullopt,
       "t.xml:1:31: encoding specified in XML declaration is incorrect"},
      {"<r>a\0b</r>"s, std::nullopt,
       "t.xml:1:5: not well-formed (invalid token)"},
      {"<r/>\0"s, std::nullopt, "t.xml:1:5: not well-formed (invalid token)"},
  };
  for (const Case& c : kCases) {
    try {
      const XmlTree tree = parse_xml(c.document, "t.xml");
      EXPECT_EQ(tree.root().text, c.text) << c.document;
    } catch (const AnnotationParseError& e) {
      // A case that expects a text must not throw at all.
      EXPECT_FALSE(c.text) << c.document;
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Code pages that iconv knows, read as an element-tree reader reads them.
TEST(XmlTree, SingleByteCodePagesAreRead) {
  // The names come in upper and lower case, and both must be recognised. The same character can
  // sit at different bytes: the euro sign is 80 in windows-1252 and a4 in ISO-8859-15, and both
  // become e2 82 ac.
  struct Case {
    const char* encoding;
    std::string bytes;
    std::string text;  // UTF-8
  } const kCases[] = {
      {"windows-1252", "caf\xe9 \x80 \x93",
       "caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x9c"},
      {"WINDOWS-1251", "\xea\xee\xf2", "\xd0\xba\xd0\xbe\xd1\x82"},
      {"ISO-8859-15", "\xa4", "\xe2\x82\xac"},
      {"KOI8-R", "\xcb\xcf\xd4", "\xd0\xba\xd0\xbe\xd1\x82"},
      {"iso-8859-7", "\xe3\xe1\xf4\xe1", "\xce\xb3\xce\xb1\xcf\x84\xce\xb1"},
  };
  for (const Case& c : kCases) {
    const std::string document = std::string("<?xml version='1.0' encoding='") +
                                 c.encoding + "'?>\n<r><n>" + c.bytes +
                                 "</n></r>";
    const XmlTree tree = parse_xml(document, "t.xml");
    const XmlElement* name = tree.find(tree.root(), "n");
    ASSERT_NE(name, nullptr) << c.encoding;
    EXPECT_EQ(name->text, c.text) << c.encoding;
  }
}

TEST(XmlTree, CodePageBytesThatStandForNothingAreNotWellFormed) {
  // 0x81 has no character in windows-1252.
  try {
    // The declaration takes 45 columns and the start tag 3, which puts the byte at column 49.
    parse_xml("<?xml version='1.0' encoding='windows-1252'?><r>\x81</r>",
              "t.xml");
    ADD_FAILURE();
  } catch (const AnnotationParseError& e) {
    EXPECT_EQ(std::string(e.what()),
              "t.xml:1:49: not well-formed (invalid token)");
  }
}

TEST(XmlTree, OtherEncodingsAreAnErrorNamingThem) {
  // The document itself is plain ASCII, so the declared name alone causes the refusal, and column
  // 31 is where that name starts.
  struct Case {
    const char* encoding;
    const char* message;
  } const kCases[] = {
      {"Shift_JIS",
       "t.xml:1:31: multi-byte encoding \"Shift_JIS\" is not read"},
      {"EUC-JP", "t.xml:1:31: multi-byte encoding \"EUC-JP\" is not read"},
      {"GB18030", "t.xml:1:31: multi-byte encoding \"GB18030\" is not read"},
      {"IBM037", "t.xml:1:31: encoding \"IBM037\" is not read: not ASCII"},
  };
  for (const Case& c : kCases) {
    try {
      parse_xml(std::string("<?xml version='1.0' encoding='") + c.encoding +
                    "'?><r/>",
                "t.xml");
      ADD_FAILURE() << c.encoding;
    } catch (const AnnotationParseError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(XmlTree, EntityExpansionIsBounded) {
  // Nested entities multiply their expansion at every level, so the parse has to stop with an
  // error before the full text is built.
  EXPECT_THROW(parse_xml(testing::billion_laughs(), "t.xml"),
               AnnotationParseError);
}

TEST(XmlTree, DeepNestingNeitherOverflowsNorLeaks) {
  // One element per level, so the size must equal the depth. The tree is also destroyed when the
  // test ends, which exercises freeing at this depth; recursion would show as a stack overflow.
  constexpr int kDepth = 100000;
  std::string document;
  for (int k = 0; k < kDepth; ++k) document += "<a>";
  for (int k = 0; k < kDepth; ++k) document += "</a>";
  const XmlTree tree = parse_xml(document, "t.xml");
  EXPECT_EQ(tree.size(), static_cast<size_t>(kDepth));
}

TEST(XmlTree, UnreadableFileIsAFileSystemError) {
  try {
    parse_xml_file("/nonexistent/a.xml");
    ADD_FAILURE();
  } catch (const FileSystemError& e) {
    // The last part is strerror's wording for ENOENT, so this comparison depends on the C
    // library's message text.
    EXPECT_EQ(std::string(e.what()),
              "/nonexistent/a.xml: cannot open annotation: No such file or "
              "directory");
  }
}

}  // namespace
}  // namespace quillbox
