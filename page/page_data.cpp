/*
 * Turns the entries of a run into one JSON object by growing the text of each list as entries
 * arrive and joining the lists at the end. The names, positions, kinds and boxes run in parallel,
 * one element per entry, while lines, files and findings are objects keyed by entry index that
 * hold only the exceptions. Labels, finding kinds and messages are stored once and referred to by
 * index in order of first use. The finding folders have to be set before findings are added,
 * because each finding is compared with them at that moment.
 */
#include "page/page_data.h"

#include <algorithm>
#include <utility>

#include "base/names.h"
#include "feature/entry_line.h"

namespace quillbox {
namespace {

// The length of the UTF-8 sequence at the start of `text`, or 0 when it is
// not a well-formed one (overlong forms, surrogates and code points past
// U+10FFFF are not).
size_t utf8_sequence(std::string_view text) {
  const auto byte = [&](size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  // The first byte is read unchecked, so `text` must not be empty; both callers pass a rest that
  // starts before the end.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the 0 below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0 a second byte below A0 would be overlong (under U+0800); after ED one above 9F
    // would be a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 90 starts at U+10000, the first code point that needs four bytes; F4 8F ends at U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Has to come before the reads below: a sequence cut off by the end of the text counts as
  // malformed.
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  return length;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string_view message_of(PageEntry::Outcome outcome) {
  // These words have to match what the run prints; otherwise add() finds every line unusual and
  // stores it in full.
  switch (outcome) {
    case PageEntry::Outcome::kMarked:
      return "draw labels";
    case PageEntry::Outcome::kMissingXml:
      return "missing xml.";
    case PageEntry::Outcome::kNoLabels:
      break;
  }
  return "does not contain any labels to draw.";
}

// One letter per entry: the outcome, in capitals when a picture was
// written (a marked entry always is).
char kind_of(const PageEntry& entry) {
  switch (entry.outcome) {
    case PageEntry::Outcome::kMarked:
      return 'M';
    case PageEntry::Outcome::kMissingXml:
      return entry.written ? 'X' : 'x';
    case PageEntry::Outcome::kNoLabels:
      break;
  }
  return entry.written ? 'N' : 'n';
}

void append_item(std::string& list, std::string_view item) {
  // The comma depends on the list being non-empty, so an item must never be empty: a first one
  // would leave the next without its comma.
  if (!list.empty()) list += ',';
  list += item;
}

// `"index":value` into a JSON object's text.
void append_member(std::string& object, size_t index, std::string_view value) {
  if (!object.empty()) object += ',';
  object += '"';
  object += std::to_string(index);
  object += "\":";
  object += value;
}

}  // namespace

bool is_utf8(std::string_view text) {
  for (size_t k = 0; k < text.size();) {
    const size_t length = utf8_sequence(text.substr(k));
    if (length == 0) return false;
    k += length;
  }
  return true;
}

std::string json_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t k = 0; k < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    const size_t length = utf8_sequence(text.substr(k));
    if (length == 0) {
      // Only one byte is skipped, so a character after a broken sequence survives: E2 82 41 gives
      // two U+FFFD and then "A".
      out += "\\ufffd";
      ++k;
      continue;
    }
    if (length == 1) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      } else {
        out += static_cast<char>(c);
      }
    } else if (length == 3 && c == 0xE2 &&
               static_cast<unsigned char>(text[k + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[k + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[k + 2]) == 0xA9)) {
      // Line and paragraph separators end a line in older JavaScript.
      out += static_cast<unsigned char>(text[k + 2]) == 0xA8 ? "\\u2028"
                                                             : "\\u2029";
    } else {
      out.append(text.substr(k, length));
    }
    k += length;
  }
  out += '"';
  return out;
}

std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kKept = "-_.!~*'()";
  std::string out;
  // Works on single bytes, well-formed or not: a lone 0xE9 becomes %E9, and '/' and '%' are
  // encoded as well.
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        (c >= '0' && c <= '9') || kKept.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

PageData::PageData(std::string dataset, size_t num, bool checked)
    : dataset_(std::move(dataset)), num_(num), checked_(checked) {}

size_t PageData::label_index(const std::optional<std::string>& label,
                             bool chosen) {
  // An existing label keeps its index and the `chosen` flag of its first use. A missing name is a
  // key of its own, apart from an empty one.
  const auto [it, added] = label_indices_.emplace(label, labels_.size());
  // The pointer to the map's key stays valid because adding to a std::map does not move its nodes.
  if (added) labels_.emplace_back(&it->first, chosen);
  return it->second;
}

void PageData::add(const PageEntry& entry) {
  const size_t index = count_++;
  append_item(names_, json_string(entry.name));
  append_item(positions_, std::to_string(entry.position));
  kinds_ += kind_of(entry);

  std::string boxes;
  // Each box adds five numbers to one flat list: label index 0 with corners 10,20 and 300,200
  // gives 0,10,20,300,200. Nothing marks where the chosen boxes end; the label's flag tells them
  // apart.
  for (const bool chosen : {true, false}) {
    for (const LabeledBox& box :
         chosen ? entry.label_bboxes : entry.other_bboxes) {
      append_item(boxes, std::to_string(label_index(box.label_name, chosen)));
      for (const int32_t value : {box.xmin, box.ymin, box.xmax, box.ymax}) {
        append_item(boxes, std::to_string(value));
      }
    }
  }
  append_item(boxes_, "[" + boxes + "]");
  // Two numbers per entry, so entry i has its width at 2i and its height at 2i + 1.
  append_item(sizes_, std::to_string(entry.width));
  append_item(sizes_, std::to_string(entry.height));

  // The page derives the usual line from the entry's other fields; any
  // other is kept as printed.
  if (!is_ascii(entry.name) ||
      entry.line != entry_line(entry.position, num_, entry.name,
                               message_of(entry.outcome))) {
    append_member(lines_, index, json_string(entry.line));
  }
  if (!is_utf8(entry.name)) {
    append_member(files_, index, json_string(percent_encoded(entry.name)));
  }
}

void PageData::set_finding_folders(std::string jpg_dir, std::string xml_dir) {
  jpg_dir_ = std::move(jpg_dir);
  xml_dir_ = std::move(xml_dir);
}

namespace {

// The index of `text` in a table of JSON strings, adding it when new.
size_t table_index(std::map<std::string, size_t, std::less<>>& indices,
                   std::string& table, std::string_view text) {
  const auto found = indices.find(text);
  if (found != indices.end()) return found->second;
  // The size before the insertion is the position the text takes in the table, so map and table
  // must grow together.
  const size_t index = indices.size();
  indices.emplace(std::string(text), index);
  append_item(table, json_string(text));
  return index;
}

}  // namespace

void PageData::add_findings(size_t entry, std::string_view name,
                            const std::vector<PageFinding>& findings) {
  // No member is written, so an entry without findings has no key in the object.
  if (findings.empty()) return;
  std::string list;
  for (const PageFinding& finding : findings) {
    // Where the page's own rebuilding of the text would not give it back
    // exactly (another file, text that is not UTF-8), the text is kept.
    int where = -1;
    const std::string own = std::string(name);
    // A name or folder that is not UTF-8 reaches the page with U+FFFD in it, and no path could be
    // rebuilt from that.
    if (is_utf8(name) && is_utf8(jpg_dir_) && is_utf8(xml_dir_)) {
      if (finding.file == join_path(jpg_dir_, own + ".jpg")) where = 0;
      if (finding.file == join_path(xml_dir_, own + ".xml")) where = 1;
    }
    std::string rebuilt = finding.file;
    if (finding.line > 0) {
      rebuilt.append(":").append(std::to_string(finding.line));
    }
    rebuilt += ": " + finding.kind + ": " + finding.message;
    // Leaving before the tables are touched keeps kinds and messages that only such findings use
    // out of them.
    if (where < 0 || rebuilt != finding.text) {
      append_item(list, json_string(finding.text));
      continue;
    }
    const size_t numbers[] = {
        table_index(kind_indices_, kinds_table_, finding.kind),
        static_cast<size_t>(where), static_cast<size_t>(finding.line),
        table_index(message_indices_, messages_table_, finding.message)};
    std::string item;
    for (const size_t number : numbers) {
      item += item.empty() ? '[' : ',';
      item += std::to_string(number);
    }
    item += ']';
    append_item(list, item);
  }
  // The list may mix strings and number arrays, which the reader can tell apart by type.
  append_member(findings_, entry, "[" + list + "]");
}

void PageData::add_orphan(const std::string& finding) {
  append_item(orphans_, json_string(finding));
}

namespace {

// `bgr` as CSS writes it, "#rrggbb".
std::string css_color(const cv::Scalar& bgr) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "#";
  // The scalar is ordered blue, green, red, so the channels are read backwards: (64, 192, 32)
  // gives "#20c040".
  for (const int channel : {2, 1, 0}) {
    const int value = std::clamp(static_cast<int>(bgr[channel]), 0, 255);
    text += kDigits[value / 16];
    text += kDigits[value % 16];
  }
  return text;
}

}  // namespace

std::string PageData::json() const {
  std::string labels, chosen, colors;
  for (const auto& [label, is_chosen] : labels_) {
    // A label without a name is written as null, so it stays distinct from any string.
    append_item(labels, *label ? json_string(**label) : "null");
    append_item(chosen, is_chosen ? "1" : "0");
    if (color_of_) {
      // Quoted by hand, since '#' and hex digits need no escaping.
      std::string color = "\"";
      color.append(css_color(color_of_(label->value_or("")))).append("\"");
      append_item(colors, color);
    }
  }
  // The member texts go in as they are because they were made JSON when added; only the plain
  // strings are escaped here.
  std::string out = "{\"format\":1,\"dataset\":";
  out += json_string(dataset_);
  out += ",\"num\":" + std::to_string(num_);
  out += ",\"labels\":[" + labels + "]";
  out += ",\"chosen\":[" + chosen + "]";
  if (color_of_) out += ",\"colors\":[" + colors + "]";
  out += ",\"names\":[" + names_ + "]";
  out += ",\"pos\":[" + positions_ + "]";
  out += ",\"kinds\":\"" + kinds_ + "\"";
  out += ",\"boxes\":[" + boxes_ + "]";
  out += ",\"sizes\":[" + sizes_ + "]";
  out += ",\"lines\":{" + lines_ + "}";
  out += ",\"files\":{" + files_ + "}";
  if (checked_) {
    out += ",\"jpgDir\":" + json_string(jpg_dir_);
    out += ",\"xmlDir\":" + json_string(xml_dir_);
    out += ",\"findingKinds\":[" + kinds_table_ + "]";
    out += ",\"messages\":[" + messages_table_ + "]";
    out += ",\"findings\":{" + findings_ + "}";
    out += ",\"orphans\":[" + orphans_ + "]";
  }
  out += "}";
  return out;
}

}  // namespace quillbox
