#include "annotation/xml_tree.h"

#include <expat.h>
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace quillbox {

namespace {

// Calls visit(c) for each child c of `parent`, in document order, until
// it returns false.
template <typename Visit>
void visit_children(const std::vector<XmlElement>& elements,
                    const XmlElement& parent, Visit visit) {
  for (size_t c = parent.first_child; c != XmlElement::kNone;
       c = elements[c].next_sibling) {
    if (!visit(c)) return;
  }
}

}  // namespace

int64_t XmlTree::bytes() const {
  size_t bytes = elements_.capacity() * sizeof(XmlElement);
  for (const XmlElement& e : elements_) {
    bytes += e.tag.capacity();
    if (e.text) bytes += e.text->capacity();
  }
  return static_cast<int64_t>(bytes);
}

std::vector<size_t> XmlTree::children(const XmlElement& parent) const {
  std::vector<size_t> result;
  visit_children(elements_, parent, [&](size_t c) {
    result.push_back(c);
    return true;
  });
  return result;
}

std::vector<size_t> XmlTree::find_all(const XmlElement& parent,
                                      std::string_view tag) const {
  std::vector<size_t> result;
  visit_children(elements_, parent, [&](size_t c) {
    if (elements_[c].tag == tag) result.push_back(c);
    return true;
  });
  return result;
}

const XmlElement* XmlTree::find(const XmlElement& parent,
                                std::string_view tag) const {
  const XmlElement* found = nullptr;
  visit_children(elements_, parent, [&](size_t c) {
    if (elements_[c].tag == tag) found = &elements_[c];
    return found == nullptr;
  });
  return found;
}

namespace {

// Fills map[b] with the character that byte b stands for in the encoding
// `name` as iconv knows it, -1 for a byte that stands for none. Returns
// why the encoding cannot be read that way, or nullopt.
std::optional<std::string> single_byte_table(const std::string& name,
                                             int map[256]) {
  const std::string quoted = "\"" + name + "\"";
  const iconv_t cd = ::iconv_open("UTF-32LE", name.c_str());
  // (iconv_t)-1 is iconv_open's documented failure value.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (cd == reinterpret_cast<iconv_t>(-1)) return "unknown encoding " + quoted;
  std::optional<std::string> refusal;
  for (int b = 0; b < 256 && !refusal; ++b) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // the initial state
    char in = static_cast<char>(b);
    char* in_next = &in;
    size_t in_left = 1;
    unsigned char out[16];
    char* out_next = reinterpret_cast<char*>(out);
    size_t out_left = sizeof out;
    const size_t done = ::iconv(cd, &in_next, &in_left, &out_next, &out_left);
    const size_t written = sizeof out - out_left;
    if (done == static_cast<size_t>(-1) && errno == EILSEQ) {
      map[b] = -1;
    } else if (done == static_cast<size_t>(-1) || written != 4) {
      // A byte that begins a longer sequence, or shifts a state.
      refusal = "multi-byte encoding " + quoted + " is not read";
    } else {
      map[b] = out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24;
    }
  }
  ::iconv_close(cd);
  if (refusal) return refusal;
  // The markup must read as ASCII, as it does in every encoding that XML
  // declarations can be written in.
  for (int b = 0x20; b < 0x7f; ++b) {
    if (map[b] != b) return "encoding " + quoted + " is not read: not ASCII";
  }
  for (int b : {0x09, 0x0a, 0x0d}) {  // tab, line feed, carriage return
    if (map[b] != b) return "encoding " + quoted + " is not read: not ASCII";
  }
  // expat takes no character beyond the Basic Multilingual Plane here.
  for (int b = 0; b < 256; ++b) {
    if (map[b] > 0xffff) map[b] = -1;
  }
  return std::nullopt;
}

// Whether the `size` bytes at `p` begin with no well-formed UTF-8
// character (RFC 3629: no overlong form, no surrogate, nothing past
// U+10FFFF); a character cut short counts as none.
bool starts_without_utf8(const unsigned char* p, size_t size) {
  if (size == 0 || p[0] < 0x80) return false;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the second byte's range
  if (p[0] >= 0xc2 && p[0] <= 0xdf) {
    length = 2;
  } else if (p[0] >= 0xe0 && p[0] <= 0xef) {
    length = 3;
    if (p[0] == 0xe0) low = 0xa0;
    if (p[0] == 0xed) high = 0x9f;
  } else if (p[0] >= 0xf0 && p[0] <= 0xf4) {
    length = 4;
    if (p[0] == 0xf0) low = 0x90;
    if (p[0] == 0xf4) high = 0x8f;
  } else {
    return true;
  }
  if (size < length || p[1] < low || p[1] > high) return true;
  for (size_t k = 2; k < length; ++k) {
    if (p[k] < 0x80 || p[k] > 0xbf) return true;
  }
  return false;
}

// XML's whitespace.
bool only_whitespace(std::string_view text) {
  return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

// The most of an element's whitespace text that a parse holds while it
// cannot tell yet whether the element has children.
constexpr size_t kMostIndentationHeld = 64 * 1024;

}  // namespace

// Feeds one document to expat and collects the tree. Handlers never throw
// through expat's C frames: a failure found in a handler stops the parser
// and is reported once parsing returns.
//
// With Indentation::kDropped, an element's whitespace text past
// kMostIndentationHeld is let go as it comes; when the element then turns
// out to have no child, or more text follows, that text was the element's
// own after all: reread() names such elements, for a second parse that
// keeps their text whole (`keep_whole`).
class XmlTreeBuilder {
 public:
  XmlTreeBuilder(const std::string& file, Indentation indentation,
                 std::vector<size_t> keep_whole = {})
      : file_(file),
        indentation_(indentation),
        keep_whole_(std::move(keep_whole)),
        parser_(XML_ParserCreate(nullptr), XML_ParserFree) {
    if (!parser_) throw AnnotationParseError(file_, 1, 1, "out of memory");
    XML_SetUserData(parser_.get(), this);
    XML_SetElementHandler(parser_.get(), &XmlTreeBuilder::start_element,
                          &XmlTreeBuilder::end_element);
    XML_SetCharacterDataHandler(parser_.get(), &XmlTreeBuilder::character_data);
    XML_SetSkippedEntityHandler(parser_.get(), &XmlTreeBuilder::skipped_entity);
    XML_SetExternalEntityRefHandler(parser_.get(),
                                    &XmlTreeBuilder::external_entity);
    XML_SetUnknownEncodingHandler(parser_.get(),
                                  &XmlTreeBuilder::unknown_encoding, this);
    XML_SetXmlDeclHandler(parser_.get(), &XmlTreeBuilder::declaration);
  }

  void feed(const char* data, size_t size, bool is_final) {
    // expat takes an int length; feed larger blocks in pieces.
    constexpr size_t kMaxPiece = 1 << 30;
    do {
      const size_t piece = size < kMaxPiece ? size : kMaxPiece;
      const bool last = is_final && piece == size;
      if (XML_Parse(parser_.get(), data, static_cast<int>(piece), last) !=
          XML_STATUS_OK) {
        fail();
      }
      data += piece;
      size -= piece;
    } while (size > 0);
  }

  XmlTree finish() { return std::move(tree_); }
  // In increasing order.
  std::vector<size_t> reread() const {
    std::vector<size_t> sorted = reread_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

 private:
  [[noreturn]] void fail() {
    const int line = static_cast<int>(XML_GetCurrentLineNumber(parser_.get()));
    const int column =
        static_cast<int>(XML_GetCurrentColumnNumber(parser_.get())) + 1;
    if (!handler_error_.empty()) {
      throw AnnotationParseError(file_, line, column, handler_error_);
    }
    const XML_Error code = XML_GetErrorCode(parser_.get());
    // A file in a code page that does not say so (Latin-1, say) reads as
    // UTF-8 and fails at its first such byte.
    if (!encoding_declared_ &&
        (code == XML_ERROR_INVALID_TOKEN || code == XML_ERROR_PARTIAL_CHAR) &&
        at_bytes_without_utf8()) {
      throw AnnotationParseError(file_, line, column,
                                 "not UTF-8 and no encoding declared");
    }
    throw AnnotationParseError(file_, line, column, XML_ErrorString(code));
  }

  // Whether the bytes where parsing stopped begin with no UTF-8 character.
  bool at_bytes_without_utf8() {
    int offset = 0, size = 0;
    const char* context = XML_GetInputContext(parser_.get(), &offset, &size);
    if (context == nullptr || offset < 0 || offset >= size) return false;
    return starts_without_utf8(
        reinterpret_cast<const unsigned char*>(context) + offset,
        static_cast<size_t>(size - offset));
  }

  static void declaration(void* user, const XML_Char* /*version*/,
                          const XML_Char* encoding, int /*standalone*/) {
    if (encoding != nullptr) {
      static_cast<XmlTreeBuilder*>(user)->encoding_declared_ = true;
    }
  }

  static void start_element(void* user, const XML_Char* name,
                            const XML_Char** /*attributes*/) {
    auto* self = static_cast<XmlTreeBuilder*>(user);
    auto& elements = self->tree_.elements_;
    const size_t index = elements.size();
    XmlElement& element = elements.emplace_back();
    element.tag = name;
    element.line =
        static_cast<int>(XML_GetCurrentLineNumber(self->parser_.get()));
    if (!self->open_.empty()) {
      Open& parent = self->open_.back();
      if (parent.last_child == XmlElement::kNone) {
        if (self->indentation_ == Indentation::kDropped && parent.only_space) {
          elements[parent.index].text.reset();
          parent.let_go = false;
        }
        elements[parent.index].first_child = index;
      } else {
        elements[parent.last_child].next_sibling = index;
      }
      parent.last_child = index;
    }
    self->open_.push_back({index, XmlElement::kNone});
  }

  static void end_element(void* user, const XML_Char* /*name*/) {
    auto* self = static_cast<XmlTreeBuilder*>(user);
    if (self->open_.back().let_go) {
      self->reread_.push_back(self->open_.back().index);
    }
    self->open_.pop_back();
  }

  static void character_data(void* user, const XML_Char* data, int size) {
    auto* self = static_cast<XmlTreeBuilder*>(user);
    if (self->open_.empty()) return;
    Open& current = self->open_.back();
    // Only the data before the first child element is the element's text.
    if (current.last_child != XmlElement::kNone) return;
    auto& text = self->tree_.elements_[current.index].text;
    if (self->indentation_ == Indentation::kDropped && current.only_space) {
      if (!only_whitespace({data, static_cast<size_t>(size)})) {
        current.only_space = false;
        if (current.let_go) self->reread_.push_back(current.index);
        current.let_go = false;
      } else if (current.let_go) {
        return;
      } else if ((text ? text->size() : 0) + static_cast<size_t>(size) >
                     kMostIndentationHeld &&
                 !std::binary_search(self->keep_whole_.begin(),
                                     self->keep_whole_.end(), current.index)) {
        current.let_go = true;
        text.reset();
        return;
      }
    }
    if (!text) text.emplace();
    text->append(data, static_cast<size_t>(size));
  }

  static void skipped_entity(void* user, const XML_Char* name,
                             int /*is_parameter_entity*/) {
    auto* self = static_cast<XmlTreeBuilder*>(user);
    self->handler_error_ = std::string("undefined entity &") + name + ";";
    XML_StopParser(self->parser_.get(), XML_FALSE);
  }

  // Without this handler expat drops a reference to an external entity
  // silently, which would change the text it stands in; it is refused
  // instead, and nothing is ever read from outside the document.
  static int external_entity(XML_Parser parser, const XML_Char* /*context*/,
                             const XML_Char* /*base*/,
                             const XML_Char* system_id,
                             const XML_Char* /*public_id*/) {
    auto* self = static_cast<XmlTreeBuilder*>(XML_GetUserData(parser));
    self->handler_error_ = std::string("external entity \"") +
                           (system_id ? system_id : "") + "\" is not read";
    return XML_STATUS_ERROR;
  }

  // expat reads UTF-8, UTF-16, ISO-8859-1 and US-ASCII itself; any other
  // encoding that is one byte per character and keeps ASCII where XML's
  // syntax is, it reads through this table of what each byte stands for.
  static int unknown_encoding(void* user, const XML_Char* name,
                              XML_Encoding* info) {
    auto* self = static_cast<XmlTreeBuilder*>(user);
    const std::optional<std::string> refusal =
        single_byte_table(name, info->map);
    if (refusal) {
      self->handler_error_ = *refusal;
      return XML_STATUS_ERROR;
    }
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
  }

  struct Open {
    size_t index;
    size_t last_child;
    bool only_space = true;  // no text but whitespace so far
    bool let_go = false;     // whitespace text let go (see above)
  };

  const std::string& file_;
  const Indentation indentation_;
  const std::vector<size_t> keep_whole_;  // in increasing order
  std::vector<size_t> reread_;
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser_;
  XmlTree tree_;
  std::vector<Open> open_;
  std::string handler_error_;
  bool encoding_declared_ = false;
};

XmlTree parse_xml(std::string_view document, const std::string& file,
                  Indentation indentation) {
  XmlTreeBuilder builder(file, indentation);
  builder.feed(document.data(), document.size(), true);
  std::vector<size_t> reread = builder.reread();
  if (reread.empty()) return builder.finish();
  XmlTreeBuilder again(file, indentation, std::move(reread));
  again.feed(document.data(), document.size(), true);
  return again.finish();
}

namespace {

// Feeds the whole file open as `fd` to `builder`, from where it is.
void feed_file(int fd, const std::string& path, XmlTreeBuilder& builder) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileSystemError("read annotation", path, errno);
    }
    builder.feed(buffer, static_cast<size_t>(got), got == 0);
    if (got == 0) break;
  }
}

}  // namespace

XmlTree parse_xml_file(const std::string& path, Indentation indentation) {
  // Not blocking: a FIFO without a writer reads as empty instead of
  // stalling the run.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw FileSystemError("open annotation", path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  XmlTreeBuilder builder(path, indentation);
  feed_file(fd, path, builder);
  std::vector<size_t> reread = builder.reread();
  if (reread.empty()) return builder.finish();
  // From the same opening of the file, read again.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    throw FileSystemError("read annotation", path, errno);
  }
  XmlTreeBuilder again(path, indentation, std::move(reread));
  feed_file(fd, path, again);
  return again.finish();
}

}  // namespace quillbox
