// A minimal element tree of a strict XML 1.0 document: for every element
// its tag, its text and its direct children, which is all an annotation
// reader needs. Elements live in one flat array and refer to each other by
// index, so neither building nor freeing a deeply nested document recurses.
#ifndef QUILLBOX_ANNOTATION_XML_TREE_H_
#define QUILLBOX_ANNOTATION_XML_TREE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

struct XmlElement {
  std::string tag;
  // The character data before the first child element, references
  // resolved and CDATA included, nothing trimmed; nullopt when there is
  // none (an empty element, or one whose content starts with a child).
  std::optional<std::string> text;
  // Direct children as a linked list of indices into the tree, so that an
  // element costs no allocation of its own beyond its tag and text.
  size_t first_child = kNone;
  size_t next_sibling = kNone;
  int line = 0;  // line of the start tag, from 1

  static constexpr size_t kNone = static_cast<size_t>(-1);
};

class XmlTree {
 public:
  // About the bytes the tree takes in memory: its elements, tags and texts.
  int64_t bytes() const;

  // Index of the document element; elements[kRoot] always exists.
  static constexpr size_t kRoot = 0;

  const XmlElement& root() const { return elements_[kRoot]; }
  const XmlElement& element(size_t index) const { return elements_[index]; }
  size_t size() const { return elements_.size(); }
  // REQUIRES: `element` is an element of this tree.
  size_t index_of(const XmlElement& element) const {
    return static_cast<size_t>(&element - elements_.data());
  }

  // The direct children of `parent`, in document order.
  std::vector<size_t> children(const XmlElement& parent) const;
  // The direct children of `parent` whose tag is `tag`, in document order.
  std::vector<size_t> find_all(const XmlElement& parent,
                               std::string_view tag) const;
  // The first direct child of `parent` whose tag is `tag`, or nullptr.
  const XmlElement* find(const XmlElement& parent, std::string_view tag) const;

 private:
  friend class XmlTreeBuilder;
  std::vector<XmlElement> elements_;
};

// What a parse keeps of the text of an element with children when that
// text is only whitespace (XML's space, tab, line feed and carriage
// return): the indentation of a pretty-printed document. kDropped gives
// such an element no text (nullopt) and never holds more than 64 KiB of
// it at a time, however much there is; kKept keeps it, as the Python
// library's element trees do. The text of an element without children is
// kept whole either way.
enum class Indentation { kDropped, kKept };

// Parses `document` strictly (a conforming XML 1.0 parser; no external
// entity or DTD is ever read, and a reference to an external entity is an
// error; entity amplification is limited). `file` only names the document
// in errors.
// Throws AnnotationParseError when the document is not well-formed.
XmlTree parse_xml(std::string_view document, const std::string& file,
                  Indentation indentation = Indentation::kDropped);

// Reads and parses the file at `path`.
// Throws FileSystemError when it cannot be opened or read, and
// AnnotationParseError when it is not well-formed.
XmlTree parse_xml_file(const std::string& path,
                       Indentation indentation = Indentation::kDropped);

}  // namespace quillbox

#endif  // QUILLBOX_ANNOTATION_XML_TREE_H_
