// The work for one entry of the picture listing, split in two: deciding
// what the entry comes to (pure, safe to run ahead of the others on any
// thread), and committing that to the console and the disk, which the run
// does strictly in listing order.
#ifndef QUILLBOX_RUN_ENTRY_H_
#define QUILLBOX_RUN_ENTRY_H_

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "base/console.h"
#include "feature/entry_line.h"
#include "feature/entry_trace.h"
#include "feature/feature.h"
#include "picture/encoded_bytes.h"
#include "run/parallel_pass.h"
#include "run/picture_gate.h"
#include "run/run_settings.h"

namespace quillbox {

// What one listing entry comes to. Nothing of it has been printed or
// written yet.
struct EntryResult : EntryOutcome {
  // Moved, never copied: what the features made of the entry has one owner.
  EntryResult() = default;
  EntryResult(EntryResult&&) = default;
  EntryResult& operator=(EntryResult&&) = default;
  EntryResult(const EntryResult&) = delete;
  EntryResult& operator=(const EntryResult&) = delete;

  EncodedBytes jpeg;  // the bytes to write to jpg_out_file
  // What each feature of EntryOptions::features made of the entry, in
  // their order; empty when the entry failed or is skipped.
  std::vector<std::unique_ptr<EntryData>> feature_data;
  // Set when the run ends at this entry. For a notice outcome the line
  // still comes first, as it is printed before the picture is stamped.
  std::exception_ptr error;
  // What a feature's decide threw: the run ends at this entry too, once
  // its line and file are out.
  std::exception_ptr feature_error;
};

// A marked entry's result carries the error that ends the run there and
// holds its encoded picture (and a traced picture) until its commit.
template <>
struct PassResult<EntryResult> {
  static std::exception_ptr error(const EntryResult& result) {
    return result.error;
  }
  static bool holds_picture(const EntryResult& result) {
    return !result.jpeg.empty();
  }
  // The encoded bytes wait in the buffer they were coded in, whole: a
  // smaller copy would be memory freed on the deciding thread while the
  // picture waits, which the allocator keeps for that thread where no
  // budget sees it, and a copy for every picture.
  static int64_t held_bytes(const EntryResult& result) {
    int64_t held = static_cast<int64_t>(result.jpeg.capacity());
    if (result.trace && result.trace->im) {
      held += static_cast<int64_t>(result.trace->im->total() *
                                   result.trace->im->elemSize());
    }
    return held;
  }
};

struct EntryOptions {
  // Decode every ".jpg" entry's picture before its annotation is looked
  // for, not only those that are written. A picture that cannot be
  // decoded is still an error only when it has to be written.
  bool decode_every_picture = false;
  // Fill EntryResult::trace. It keeps the decoded picture and the parsed
  // annotation alive with the result.
  bool trace = false;
  // Asked for their data (Feature::decide) once the outcome is decided
  // without error; what one throws is the result's feature_error. Not
  // owned.
  std::vector<Feature*> features = {};
};

// Decides entry `i` of `names` (the listing of settings.jpg_in_dir). A
// picture is decoded only when its outcome writes it, unless `options`
// ask for every one. Never throws: every failure is returned in
// EntryResult::error. Safe to call from any thread, with or without
// traces: it reads the file system and writes nothing. `gate`, when
// given, is asked before the picture is decoded; an exception it throws
// becomes the result's error.
EntryResult mark_entry(const RunSettings& settings,
                       const std::vector<std::string>& names, size_t i,
                       const EntryOptions& options = {},
                       PictureGate* gate = nullptr);

// Prints and writes `result` in the order the run promises: a notice
// copy's line before its file, a marked picture's file before its line.
// Returns true when the entry counts as a marked picture (the caller keeps
// the count). Rethrows result.error after the lines that precede it, and
// result.feature_error after the entry's line and file; throws WriteError (or
// the console's error) when the picture or the line cannot be written, before
// anything later happens.
bool commit_entry(const EntryResult& result, Console& console);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_ENTRY_H_
