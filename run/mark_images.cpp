/*
 * Runs the marking pass from folder checks to summary. Everything that concerns the whole run,
 * such as the listing, the lock, the selection and the colours, is settled on the calling thread
 * first. Then run_pass decides entries, possibly on several threads, and hands the results back
 * one by one for commit. Features hear of each stage in the order they are given, and an entry's
 * error reaches them before it ends the run.
 */
#include "run/mark_images.h"

#include <sys/stat.h>

#include <memory>

#include "base/error.h"
#include "base/folder.h"
#include "run/entry.h"
#include "run/label_census.h"
#include "run/label_lock.h"
#include "run/parallel_pass.h"

namespace quillbox {
namespace {

// Refuses an output folder that is, after symbolic links, the picture or
// the annotation folder: its marked copies would replace the inputs.
void check_output_folder(const RunSettings& settings) {
  struct stat output;
  // An output folder that does not exist yet cannot be one of the inputs.
  if (::stat(settings.label_out_dir.c_str(), &output) != 0) return;
  for (const std::string* input :
       {&settings.jpg_in_dir, &settings.xml_in_dir}) {
    struct stat info;
    // Device and inode together identify a folder, so another spelling or a link to the same one
    // is caught too. An input that cannot be examined is passed over here.
    if (::stat(input->c_str(), &info) == 0 && info.st_dev == output.st_dev &&
        info.st_ino == output.st_ino) {
      throw FolderClashError(settings.label_out_dir, *input);
    }
  }
}

// Passes lines on, noting whether one got through.
class WatchedConsole : public Console {
 public:
  explicit WatchedConsole(Console& console) : console_(console) {}
  void write_line(std::string_view line) override {
    console_.write_line(line);
    // Set only after the write returned, so a console that throws leaves it false.
    wrote_ = true;
  }
  bool wrote() const { return wrote_; }

 private:
  Console& console_;
  bool wrote_ = false;
};

}  // namespace

int64_t mark_images(const RunSettings& settings, Console& console,
                    const RunOptions& options) {
  // Has to precede ensure_folder, so that a clash is refused before anything is made.
  check_output_folder(settings);
  if (options.make_output_folder_first) ensure_folder(settings.label_out_dir);
  const std::vector<std::string> names = list_folder(settings.jpg_in_dir);
  ensure_folder(settings.label_out_dir);
  // Lives to the end of the function, so the lock is let go on a normal return and on any
  // exception alike.
  std::optional<LabelLock> lock;
  if (options.label_lock)
    lock.emplace(settings.label_out_dir, *options.label_lock);
  // Each stage is completed for all features before the next begins, so no feature sees the
  // listing until all are prepared.
  for (Feature* feature : options.features) feature->prepare();
  for (Feature* feature : options.features) feature->listed(names);
  const SelectedEntries selected = select_entries(options.selection, names);
  const std::vector<size_t>& indices = selected.indices;
  for (Feature* feature : options.features) {
    feature->selected(indices, options.selection.takes_all());
  }
  // Which labels get colours apart depends on the labels of the whole
  // selection, so they are fixed before the first picture is drawn, and
  // before a shard takes its part: every shard draws as one whole run.
  const RunSettings run_settings = with_run_colors(
      settings, names, whole_selection(options.selection, names, selected),
      options.jobs);
  if (const auto colors = run_settings.style.label_colors) {
    for (Feature* feature : options.features) {
      // The lambda holds its own copy of `colors`, since the local one ends with this block.
      feature->colored(
          [colors](std::string_view label) { return colors->color_of(label); });
    }
  }

  const EntryOptions entry_options{
      .decode_every_picture = options.decode_every_picture,
      .trace = options.trace_entries,
      .features = options.features};
  int64_t total_draw_file = 0;
  // The commit callback is given a result without its position. Counting works because results are
  // committed in the order of `indices`: with indices {0, 3, 5} the second commit is listing entry
  // 3.
  size_t next_commit = 0;
  run_pass<EntryResult>(
      indices.size(),
      PassOptions{.jobs = options.jobs,
                  .memory_budget = options.memory_budget,
                  .on_picture_above_budget = options.on_picture_above_budget},
      [&](size_t k, PictureGate& gate) {
        // `k` counts within the selection, while mark_entry wants the place in the whole listing.
        return mark_entry(run_settings, names, indices[k], entry_options,
                          &gate);
      },
      [&](const EntryResult& result) {
        const size_t index = indices[next_commit++];
        // A fresh watch for each entry, so that line_written speaks of this entry alone.
        WatchedConsole watched(console);
        std::exception_ptr error;
        try {
          // Counted before the features are called, so their total includes this picture; a commit
          // that throws is not counted.
          if (commit_entry(result, watched)) ++total_draw_file;
        } catch (...) {
          error = std::current_exception();
        }
        // `decided` and `error` can differ: an entry that was decided well but whose file cannot
        // be written has `decided` true and `error` set.
        const CommittedEntry committed{.index = index,
                                       .num = names.size(),
                                       .entry = names[index],
                                       .result = result,
                                       .total_draw_file = total_draw_file,
                                       .line_written = watched.wrote(),
                                       .decided = !result.error,
                                       .error = error};
        // The data stands in the order of the features because entry_options carries the same
        // list. A skipped or failed entry has none, and each feature then gets null.
        for (size_t f = 0; f < options.features.size(); ++f) {
          options.features[f]->committed(committed,
                                         f < result.feature_data.size()
                                             ? result.feature_data[f].get()
                                             : nullptr);
        }
        // Held back until the features have seen the entry; leaving here also skips the summary
        // and finished().
        if (error) std::rethrow_exception(error);
      });
  console.write_line("");
  console.write_line("total draw files: " + std::to_string(total_draw_file));
  console.write_line("");
  for (Feature* feature : options.features) {
    feature->finished(total_draw_file);
  }
  const std::string warning =
      ids_without_picture_warning(selected, options.selection);
  if (!warning.empty() && options.warn) options.warn(warning);
  return total_draw_file;
}

int64_t mark_images(const std::vector<std::string>& argv, Console& console,
                    const RunOptions& options) {
  return mark_images(make_run_settings(argv), console, options);
}

}  // namespace quillbox
