// Which entries of the picture listing a run takes: all of them, or the
// ".jpg" entries that a chain of subsets keeps. A subset never renumbers:
// the lines of the entries taken show their place in the whole listing.
#ifndef QUILLBOX_RUN_SELECTION_H_
#define QUILLBOX_RUN_SELECTION_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

// The ids of an image set file (one per line, the first white-space
// separated field), in file order, each once.
struct ImageSet {
  std::string name;  // how messages name the set, e.g. "val.txt"
  std::vector<std::string> ids;
};

// The ids of `text`, the contents of an image set file. A line whose
// second field is present and is not "1" (a per-class file's "-1" or
// "0") lists no id; blank lines list none.
ImageSet parse_image_set(std::string_view text, std::string name);

// Where --image-set `name_or_file` reads: the file itself when it holds a
// '/', else <dataset_root>/ImageSets/Main/<name>.txt.
std::string image_set_path(std::string_view dataset_root,
                           std::string_view name_or_file);

// Reads the image set at image_set_path(dataset_root, name_or_file); it
// is named by its file name ("val.txt") when given by name, by the path
// as given otherwise.
// Throws FileSystemError when the file cannot be opened or read.
ImageSet read_image_set(std::string_view dataset_root,
                        std::string_view name_or_file);

// One of `count` runs that split a listing between them: shard `index`
// (from 1) of `count` takes the entries at the listing positions p with
// (p - 1) mod count = index - 1, as GNU split -n r/INDEX/COUNT deals lines.
// REQUIRES: 1 <= index <= count.
struct Shard {
  uint64_t index = 1;
  uint64_t count = 1;
};

// "K/N" with decimal digits only and 1 <= K <= N; nullopt otherwise.
std::optional<Shard> parse_shard(std::string_view text);

// The subsets a run applies, each to what the one before it kept, in the
// order of the fields. The default keeps everything.
struct Selection {
  // Only the ".jpg" entries whose base name is an id of the set.
  std::optional<ImageSet> image_set;
  // Every every-th of those: the 1st, the every+1-th, ...; 1 keeps all.
  size_t every = 1;
  // When set, that many of those (all when fewer), chosen at random but
  // the same for the same names and seed; see select_entries.
  std::optional<size_t> sample;
  uint64_t seed = 0;
  // Of those, the ones at this shard's listing positions. Every shard
  // computes the subsets above alike, so the shards of one listing split
  // what they keep between them.
  std::optional<Shard> shard;

  // No subset is asked for: the run takes the whole listing as it is.
  bool takes_all() const;
};

struct SelectedEntries {
  // Indices into the listing, increasing.
  std::vector<size_t> indices;
  // Ids of the image set that name no ".jpg" entry, in file order.
  std::vector<std::string> ids_without_picture;
};

// The entries of `names` (a folder listing) that `selection` keeps. With
// no subset (takes_all(), or only a shard) those are of every name;
// otherwise only ".jpg" entries.
// The sample is a bottom-k choice: every candidate gets the key
// mix64(fnv1a64(base name) ^ mix64(seed)) (FNV-1a over the name's bytes,
// mix64 the SplitMix64 finaliser) and the `sample` smallest keys are kept,
// ties going to the earlier entry. So a sample depends on the names and
// the seed only, not on the order the file system lists them, and adding
// pictures to a dataset leaves the rest of its sample as it was.
SelectedEntries select_entries(const Selection& selection,
                               const std::vector<std::string>& names);

// The entries that `selection` keeps before its shard takes its part
// (`selected`, what select_entries gave, when it has no shard): what
// facts of the whole run are taken from, so that every shard agrees on
// them.
std::vector<size_t> whole_selection(const Selection& selection,
                                    const std::vector<std::string>& names,
                                    const SelectedEntries& selected);

// The warning for ids without picture: "3 ids of val.txt have no picture,
// e.g. 000017"; empty when there are none.
std::string ids_without_picture_warning(const SelectedEntries& selected,
                                        const Selection& selection);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_SELECTION_H_
