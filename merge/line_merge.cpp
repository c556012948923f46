/*
 * Rebuilds a whole run's output from its shards' outputs. Each file is split into lines and
 * checked from its end backwards, trailer first and then summary, before its entry lines are read
 * against the listing size and shard number that the trailer gives. The merge then requires the
 * shards to agree with the first file's and to be complete, sorts their entries by position and
 * adds up their counts. Entries are views into the files' texts, so nothing is copied until the
 * output is put together.
 */
#include "merge/line_merge.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "merge/shard_trailer.h"

namespace quillbox {
namespace {

constexpr std::string_view kSummary = "total draw files: ";

struct EntryLines {
  uint64_t position;
  std::string_view text;  // its line, with the break, and any continuation
};

// What one file yields. The entries' texts point into that ShardFile's text, which must stay alive
// and unchanged while they are used.
struct ShardLines {
  ShardTrailer trailer;
  uint64_t marked = 0;
  std::vector<EntryLines> entries;
};

// The whole text must be a decimal number that fits 64 bits; an empty text, a sign or trailing
// characters give nullopt.
std::optional<uint64_t> number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() ||
      text.empty()) {
    return std::nullopt;
  }
  return value;
}

// "P/L ..." with L the listing's size: P, or nullopt for another line.
std::optional<uint64_t> entry_position(std::string_view line,
                                       uint64_t listing) {
  const size_t slash = line.find('/');
  const size_t space = line.find(' ');
  // A slash after the first space belongs to the rest of the line, not to a position.
  if (slash == std::string_view::npos || space == std::string_view::npos ||
      slash > space) {
    return std::nullopt;
  }
  const std::optional<uint64_t> position = number(line.substr(0, slash));
  const std::optional<uint64_t> size =
      number(line.substr(slash + 1, space - slash - 1));
  // An unreadable size also counts as different here, because an empty optional is unequal to any
  // number.
  if (!position || size != listing) return std::nullopt;
  return position;
}

ShardLines read_shard(const ShardFile& file) {
  const std::string_view text = file.text;
  std::vector<std::string_view> lines;  // without their breaks
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // Without a final line break the last line may be cut off, so it is not accepted as a trailer
  // even if it looks like one.
  const bool whole = !text.empty() && text.back() == '\n';
  const std::optional<ShardTrailer> trailer =
      whole && !lines.empty() ? parse_shard_trailer(lines.back())
                              : std::nullopt;
  if (!trailer) {
    throw MergeError(file.path +
                     ": no shard line at its end: did that shard complete, "
                     "and run with --shard-trailer?");
  }
  ShardLines shard{*trailer, 0, {}};
  const size_t count = lines.size();
  // The last four lines must be blank, summary, blank, trailer. The count is tested first, since
  // count - 4 would wrap around in a shorter file.
  const std::optional<uint64_t> marked =
      count >= 4 && lines[count - 4].empty() && lines[count - 2].empty() &&
              lines[count - 3].starts_with(kSummary)
          ? number(lines[count - 3].substr(kSummary.size()))
          : std::nullopt;
  if (!marked) {
    throw MergeError(file.path + ": no summary before its shard line");
  }
  shard.marked = *marked;
  // Entry lines, each followed by the lines its name's line breaks make.
  const char* const begin = text.data();
  // Stops before those four closing lines. A shard without entries has exactly four lines, and the
  // loop does not run.
  for (size_t i = 0; i + 4 < count; ++i) {
    const std::string_view line = lines[i];
    const std::optional<uint64_t> position =
        entry_position(line, trailer->listing);
    const size_t offset = line.data() - begin;
    if (!position) {
      if (shard.entries.empty()) {
        throw MergeError(file.path + ":" + std::to_string(i + 1) +
                         ": not an entry line of a listing of " +
                         std::to_string(trailer->listing));
      }
      // Stretches the previous entry's view to the end of this line and its break. It works
      // because the lines are contiguous in the text: "5/7 e" followed by "f  no labels" becomes
      // one entry of two lines.
      EntryLines& last = shard.entries.back();
      last.text =
          text.substr(last.text.data() - begin,
                      offset + line.size() + 1 - (last.text.data() - begin));
      continue;
    }
    const Shard& s = trailer->shard;
    const bool in_order =
        shard.entries.empty() || *position > shard.entries.back().position;
    // Shard K of N holds positions K, K+N, K+2N and so on: for 1/3, position 4 gives (4 - 1) % 3 =
    // 0 = 1 - 1. Zero is refused first, as subtracting 1 from it would wrap around.
    if (*position == 0 || *position > trailer->listing ||
        (*position - 1) % s.count != s.index - 1 || !in_order) {
      throw MergeError(file.path + ":" + std::to_string(i + 1) + ": position " +
                       std::to_string(*position) + " is not one of shard " +
                       shard_name(s) + "'s, in order");
    }
    // The extra character is the line break, which is there because the closing lines follow.
    shard.entries.push_back({*position, text.substr(offset, line.size() + 1)});
  }
  return shard;
}

}  // namespace

std::string merge_lines(const std::vector<ShardFile>& files) {
  std::vector<ShardLines> shards;
  std::vector<Shard> numbers;
  for (const ShardFile& file : files) {
    shards.push_back(read_shard(file));
    // The first file is compared with itself and so passes; later ones are measured against it.
    // Looked up anew in each round, since push_back may move the vector's elements.
    const ShardTrailer& first = shards.front().trailer;
    const ShardTrailer& mine = shards.back().trailer;
    numbers.push_back(mine.shard);
    std::string difference;
    // Only the first difference found is reported, from the number of shards to the listing to the
    // run.
    if (mine.shard.count != first.shard.count) {
      difference = std::string("of ") + std::to_string(mine.shard.count) +
                   " shards, not " + std::to_string(first.shard.count);
    } else if (mine.listing != first.listing) {
      difference = std::string("a listing of ") + std::to_string(mine.listing) +
                   std::string(" entries, not ") +
                   std::to_string(first.listing);
    } else if (mine.run != first.run) {
      difference = "another dataset or other options (run " + mine.run +
                   ", not " + first.run + ")";
    }
    if (!difference.empty()) {
      throw MergeError(file.path + ": shard " + shard_name(mine.shard) +
                       " of another run than " + files.front().path + ": " +
                       difference);
    }
  }
  check_every_shard_once(files, numbers);

  // Pointers into shards are stable from here on, as that vector no longer grows.
  std::vector<const EntryLines*> entries;
  uint64_t marked = 0;
  size_t size = 0;
  for (const ShardLines& shard : shards) {
    marked += shard.marked;
    for (const EntryLines& entry : shard.entries) {
      entries.push_back(&entry);
      size += entry.text.size();
    }
  }
  // An unstable sort is enough: positions rise strictly within a shard, and different shards of
  // the same N share none, so there are no ties.
  std::sort(entries.begin(), entries.end(),
            [](const EntryLines* a, const EntryLines* b) {
              return a->position < b->position;
            });
  std::string out;
  // 64 bytes cover the closing lines: 1 + 18 for the break and the summary's words, up to 20
  // digits, and 2 breaks.
  out.reserve(size + 64);
  for (const EntryLines* entry : entries) out += entry->text;
  out += "\n";
  out += kSummary;
  out += std::to_string(marked) + "\n\n";
  return out;
}

}  // namespace quillbox
