/*
 * Reduces a folder listing to the indices a run takes. select_entries starts from the whole
 * listing, or from its ".jpg" entries once a subset is asked for, then passes the index vector
 * through the image set, the every-th step, the sample and the shard, in that order. The indices
 * stay increasing and keep referring to the full listing, which is what the shard step counts by.
 * parse_shard and read_image_set turn texts into the values a Selection holds.
 */
#include "run/selection.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/text_file.h"
#include "run/run_settings.h"

namespace quillbox {
namespace {

// Case matters: "x.JPG" and "y.jpeg" do not count. The size test comes first because the
// subtraction would wrap for a shorter name.
bool is_jpg_entry(std::string_view entry) {
  constexpr std::string_view kJpg = ".jpg";
  return entry.size() >= kJpg.size() &&
         entry.substr(entry.size() - kJpg.size()) == kJpg;
}

// '\r' is in the set so that a CRLF line end does not become part of an id.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The first two white-space separated fields of `line`; empty when absent.
std::pair<std::string_view, std::string_view> first_fields(
    std::string_view line) {
  std::string_view fields[2];
  size_t at = 0;
  for (std::string_view& field : fields) {
    while (at < line.size() && is_blank(line[at])) ++at;
    // Once the line is used up, start equals line.size() and the field comes out empty. "000007  1
    // extra" gives "000007" and "1".
    const size_t start = at;
    while (at < line.size() && !is_blank(line[at])) ++at;
    field = line.substr(start, at - start);
  }
  return {fields[0], fields[1]};
}

// The SplitMix64 finaliser: a fixed bijection that spreads every input bit
// over the whole word.
uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

uint64_t fnv1a64(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed, which
    // would change the hash between platforms.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::vector<size_t> keep_listed(const std::vector<size_t>& candidates,
                                const std::vector<std::string>& names,
                                const ImageSet& set,
                                std::vector<std::string>& ids_without_picture) {
  // The keys are views into set.ids, so the set must stay unchanged while the map is in use.
  std::unordered_map<std::string_view, bool> found;
  for (const std::string& id : set.ids) found.emplace(id, false);
  std::vector<size_t> kept;
  for (const size_t i : candidates) {
    const auto it = found.find(split_extension(names[i]).base);
    if (it == found.end()) continue;
    it->second = true;
    kept.push_back(i);
  }
  // Walks the ids rather than the map, whose order is unspecified, to report them in file order.
  for (const std::string& id : set.ids) {
    if (!found.at(id)) ids_without_picture.push_back(id);
  }
  return kept;
}

std::vector<size_t> keep_every(const std::vector<size_t>& candidates,
                               size_t every) {
  std::vector<size_t> kept;
  // Requires every >= 1, as a step of 0 would not end; select_entries calls this only above 1.
  for (size_t k = 0; k < candidates.size(); k += every) {
    kept.push_back(candidates[k]);
  }
  return kept;
}

std::vector<size_t> keep_sample(const std::vector<size_t>& candidates,
                                const std::vector<std::string>& names,
                                size_t count, uint64_t seed) {
  // Besides the shortcut, this keeps begin() + count below inside the vector.
  if (count >= candidates.size()) return candidates;
  const uint64_t salt = mix64(seed);
  std::vector<std::pair<uint64_t, size_t>> keyed;
  keyed.reserve(candidates.size());
  for (const size_t i : candidates) {
    keyed.emplace_back(mix64(fnv1a64(split_extension(names[i]).base) ^ salt),
                       i);
  }
  // Moves the count smallest pairs to the front without sorting the rest. Pairs compare by key,
  // then by index, which settles ties for the earlier entry.
  std::nth_element(keyed.begin(), keyed.begin() + count, keyed.end());
  std::vector<size_t> kept;
  kept.reserve(count);
  for (size_t k = 0; k < count; ++k) kept.push_back(keyed[k].second);
  // nth_element leaves the chosen ones in no particular order; this restores listing order.
  std::sort(kept.begin(), kept.end());
  return kept;
}

std::vector<size_t> keep_shard(const std::vector<size_t>& candidates,
                               const Shard& shard) {
  std::vector<size_t> kept;
  for (const size_t i : candidates) {
    // i counts from 0 and index from 1: shard 2 of 3 takes positions 1, 4, 7. It tests the listing
    // position, not the place among the candidates, so shards can differ in size after a subset.
    if (i % shard.count == shard.index - 1) kept.push_back(i);
  }
  return kept;
}

std::optional<uint64_t> whole_number(std::string_view text) {
  uint64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // A number past 64 bits sets error, and trailing characters leave stop short of end. The empty
  // test must precede text[0].
  if (text.empty() || text[0] == '+' || error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<Shard> parse_shard(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::optional<uint64_t> index = whole_number(text.substr(0, slash));
  const std::optional<uint64_t> count = whole_number(text.substr(slash + 1));
  // Together the two bounds also rule out a count of 0, which keep_shard would divide by.
  if (!index || !count || *index < 1 || *index > *count) return std::nullopt;
  return Shard{*index, *count};
}

ImageSet parse_image_set(std::string_view text, std::string name) {
  ImageSet set{std::move(name), {}};
  // Views into the caller's text, not into set.ids, whose strings may move as the vector grows.
  std::unordered_set<std::string_view> seen;
  while (!text.empty()) {
    // A last line without a line break ends at text.size(); the second min keeps the removal in
    // range there.
    const size_t end = std::min(text.find('\n'), text.size());
    const auto [id, flag] = first_fields(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (id.empty() || !(flag.empty() || flag == "1")) continue;
    if (seen.insert(id).second) set.ids.emplace_back(id);
  }
  return set;
}

std::string image_set_path(std::string_view dataset_root,
                           std::string_view name_or_file) {
  if (name_or_file.find('/') != std::string_view::npos) {
    return std::string(name_or_file);
  }
  return join_path(join_path(dataset_root, "ImageSets/Main"),
                   std::string(name_or_file) + ".txt");
}

ImageSet read_image_set(std::string_view dataset_root,
                        std::string_view name_or_file) {
  const std::string path = image_set_path(dataset_root, name_or_file);
  // image_set_path returns its argument unchanged only when it holds a '/'; otherwise ".txt" is
  // appended, so the two differ.
  const bool by_name = path != name_or_file;
  return parse_image_set(
      read_text_file(path, "image set"),
      by_name ? std::string(name_or_file) + ".txt" : std::string(path));
}

bool Selection::takes_all() const {
  return !image_set && every <= 1 && !sample && !shard;
}

SelectedEntries select_entries(const Selection& selection,
                               const std::vector<std::string>& names) {
  SelectedEntries selected;
  // A reference into the result, so each assignment below updates what is returned.
  std::vector<size_t>& kept = selected.indices;
  // A shard alone takes the other entries of its positions too, so that
  // the shards of a listing together take all of it.
  const bool subsets =
      selection.image_set || selection.every > 1 || selection.sample;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!subsets || is_jpg_entry(names[i])) kept.push_back(i);
  }
  if (selection.takes_all()) return selected;
  // Each subset takes what the one before it kept.
  if (selection.image_set) {
    kept = keep_listed(kept, names, *selection.image_set,
                       selected.ids_without_picture);
  }
  if (selection.every > 1) kept = keep_every(kept, selection.every);
  if (selection.sample) {
    kept = keep_sample(kept, names, *selection.sample, selection.seed);
  }
  if (selection.shard) kept = keep_shard(kept, *selection.shard);
  return selected;
}

std::string ids_without_picture_warning(const SelectedEntries& selected,
                                        const Selection& selection) {
  const std::vector<std::string>& ids = selected.ids_without_picture;
  if (ids.empty() || !selection.image_set) return "";
  const bool one = ids.size() == 1;
  return std::to_string(ids.size()) + (one ? " id of " : " ids of ") +
         selection.image_set->name + (one ? " has" : " have") +
         " no picture, e.g. " + ids.front();
}

std::vector<size_t> whole_selection(const Selection& selection,
                                    const std::vector<std::string>& names,
                                    const SelectedEntries& selected) {
  if (!selection.shard) return selected.indices;
  // The subsets must run again without the shard, since the indices of one shard do not tell what
  // the others took.
  Selection whole = selection;
  whole.shard.reset();
  return select_entries(whole, names).indices;
}

}  // namespace quillbox
