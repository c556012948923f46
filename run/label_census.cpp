/*
 * Ranks the labels of the boxes a run is going to draw, so that their colours can be fixed before
 * the first picture. Each thread counts a share of the entries into a map of its own, and the maps
 * are added up once the threads have joined, so counting takes no lock. An entry counts only when
 * its annotation yields a box of a chosen label, as only such an entry is marked.
 */
#include "run/label_census.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <thread>

#include "annotation/annotation_reader.h"
#include "base/error.h"

namespace quillbox {
namespace {

using Counts = std::map<std::string, size_t>;

void count_entry(const RunSettings& settings, const std::string& entry,
                 Counts& counts) {
  constexpr std::string_view kJpg = ".jpg";
  if (entry.size() < kJpg.size() ||
      entry.compare(entry.size() - kJpg.size(), kJpg.size(), kJpg) != 0) {
    return;
  }
  const std::string xml_in_file =
      join_path(settings.xml_in_dir, split_extension(entry).base + ".xml");
  struct stat info;
  if (::stat(xml_in_file.c_str(), &info) != 0) return;
  try {
    const AnnotationBoxes boxes =
        read_annotation_boxes(xml_in_file, settings.choice);
    if (boxes.label_bboxes.empty()) return;  // a notice, no box drawn
    for (const auto* drawn : {&boxes.label_bboxes, &boxes.other_bboxes}) {
      for (const LabeledBox& box : *drawn) {
        ++counts[box.label_name.value_or("")];
      }
    }
  } catch (const Error&) {
  }
}

}  // namespace

std::vector<std::string> labels_by_frequency(
    const RunSettings& settings, const std::vector<std::string>& names,
    const std::vector<size_t>& indices, int jobs) {
  // With 8 jobs and 3 entries there are 3 parts; with no entries, or with 0 jobs, there is still
  // 1, which the calling thread takes.
  const size_t parts =
      std::clamp<size_t>(static_cast<size_t>(std::max(jobs, 1)), 1,
                         std::max<size_t>(indices.size(), 1));
  std::vector<Counts> counts(parts);
  const auto count_part = [&](size_t part) {
    // Entries are dealt out in turn: of 7 entries in 3 parts, part 1 takes k = 1 and 4.
    for (size_t k = part; k < indices.size(); k += parts) {
      count_entry(settings, names[indices[k]], counts[part]);
    }
  };
  {
    // Leaving this block joins the threads, so `counts` is complete before it is summed.
    std::vector<std::jthread> threads;
    for (size_t part = 1; part < parts; ++part) {
      threads.emplace_back(count_part, part);
    }
    count_part(0);
  }
  Counts total;
  for (const Counts& part : counts) {
    for (const auto& [label, count] : part) total[label] += count;
  }
  std::vector<std::pair<std::string, size_t>> ranked(total.begin(),
                                                     total.end());
  // Stable: labels of equal counts stay in byte order.
  std::stable_sort(
      ranked.begin(), ranked.end(),
      [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> labels;
  for (auto& [label, count] : ranked) labels.push_back(std::move(label));
  return labels;
}

RunSettings with_run_colors(const RunSettings& settings,
                            const std::vector<std::string>& names,
                            const std::vector<size_t>& indices, int jobs) {
  if (!settings.style.label_colors) return settings;
  // The colours are shared through a pointer, so a copy is spread and the caller's settings keep
  // theirs.
  auto colors = std::make_shared<LabelColors>(*settings.style.label_colors);
  colors->spread(labels_by_frequency(settings, names, indices, jobs));
  RunSettings spread = settings;
  spread.style.label_colors = std::move(colors);
  return spread;
}

}  // namespace quillbox
