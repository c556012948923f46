/*
 * Parses each shard's JSON report into a ShardReport, makes sure that they belong to one run, and
 * puts the whole run's report together. ReportReader turns one file into entries, findings and
 * totals; difference() then compares it with the first file's. Once check_every_shard_once() has
 * passed, the pieces are sorted by listing position, the totals summed and the result written
 * between report_head() and report_totals(). Entries and findings are carried over as text, not
 * formatted anew, while totals and label figures are computed again. Anything that does not fit
 * ends in a MergeError that begins with the file's path.
 */
#include "merge/report_merge.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "base/names.h"
#include "check/label_statistics.h"
#include "merge/json_value.h"
#include "merge/shard_run.h"
#include "report/report_writer.h"

namespace quillbox {
namespace {

// "\"name\"", built by appending (GCC 12 warns of "literal" +
// std::string&& at -O3).
std::string quoted(std::string_view name) {
  std::string text = "\"";
  text += name;
  text += '"';
  return text;
}

// An entry or finding to copy unchanged into the merged report. Position 0 marks a finding of the
// whole dataset, since entries count from 1. The view owns nothing, so the text behind it must
// live until the merge is written.
struct Piece {
  uint64_t position;      // of the entry it belongs to
  std::string_view text;  // as the shard's report has it
};

// One file's share of the merge. The pieces take their text from values inside `root`, so `root`
// is kept for as long as they are.
struct ShardReport {
  JsonValue root;
  std::string version;
  ReportHeader header;
  ShardRun run;
  std::vector<Piece> entries;
  std::vector<Piece> findings;  // of the shard's entries
  // Of the whole dataset, which every shard gives alike: a missing
  // Annotations/ before the entries' findings, the annotations without
  // picture after them; `leading` of them come before, when the shard has
  // findings of its entries to tell.
  std::vector<Piece> whole_dataset;
  // Empty when the shard has no finding of its own entries. That differs from 0, which says that
  // such findings exist and none of the dataset's came before them.
  std::optional<size_t> leading;
  uint64_t pictures = 0;
  uint64_t objects = 0;
  std::array<uint64_t, 5> outcomes{};
  SkippedExtensions skipped;
  LabelStatistics labels;
};

// Reads one file, once: `pictures_` is filled and not cleared, so a second read() would add to the
// names of the first. The typed getters check presence and kind before they return, which lets
// read() use their results directly.
class ReportReader {
 public:
  explicit ReportReader(const ShardFile& file) : file_(file) {}

  ShardReport read() {
    ShardReport report;
    try {
      report.root = read_json(file_.text);
    } catch (const JsonSyntaxError& e) {
      fail(std::string("not JSON: ") + e.what());
    }
    const JsonValue& root = report.root;
    if (root.kind != JsonValue::Kind::kObject) fail("not a report");
    report.version = string(root, "quillbox");
    report.header.mode = string(root, "mode");
    report.header.dataset = string(root, "dataset");
    for (const JsonValue& argument : array(root, "arguments")) {
      if (argument.kind != JsonValue::Kind::kString) fail("bad \"arguments\"");
      report.header.arguments.push_back(argument.string);
    }
    // The arguments decide which shard this is, and read_entries() tests positions against it, so
    // they are read first. An error in them is thrown again as a MergeError to name the file.
    try {
      report.run = read_shard_run(report.header.arguments);
    } catch (const Error& e) {
      fail(std::string("\"arguments\": ") + e.what());
    }
    // Findings are matched to entries by picture name, so read_findings() needs the names and
    // positions that read_entries() leaves.
    read_entries(report);
    read_findings(report);
    report.pictures = count(root, "pictures");
    report.objects = count(root, "objects");
    const JsonValue& outcomes = member(root, "outcomes");
    // An outcome outside kReportedOutcomes keeps the zero it was initialized with.
    for (const ReportOutcome outcome : kReportedOutcomes) {
      report.outcomes[static_cast<int>(outcome)] =
          count(outcomes, report_outcome_name(outcome));
    }
    const JsonValue& skipped = member(root, "skipped_extensions");
    if (skipped.kind != JsonValue::Kind::kObject) {
      fail("bad \"skipped_extensions\"");
    }
    for (const JsonValue& extension : skipped.items) {
      // Added rather than assigned, so an extension listed twice in one report counts with both
      // figures.
      const std::optional<uint64_t> times = extension.count();
      if (!times) fail("\"skipped_extensions\": " + quoted(extension.key));
      report.skipped[extension.key] += *times;
    }
    const JsonValue& labels = member(root, "labels");
    if (labels.kind != JsonValue::Kind::kObject) fail("bad \"labels\"");
    for (const JsonValue& figures : labels.items) {
      report.labels.merge(figures.key, read_figures(figures.key, figures));
    }
    return report;
  }

 private:
  // Being noreturn, it lets callers dereference a pointer or optional right after the test that
  // calls it.
  [[noreturn]] void fail(const std::string& reason) const {
    throw MergeError(file_.path + ": " + reason);
  }

  const JsonValue& member(const JsonValue& object, std::string_view name) {
    const JsonValue* value = object.find(name);
    if (value == nullptr) fail(std::string("no ").append(quoted(name)));
    return *value;
  }
  const std::string& string(const JsonValue& object, std::string_view name) {
    const JsonValue& value = member(object, name);
    if (value.kind != JsonValue::Kind::kString) {
      fail(quoted(name) + " is not a string");
    }
    return value.string;
  }
  uint64_t count(const JsonValue& object, std::string_view name) {
    const std::optional<uint64_t> value = member(object, name).count();
    if (!value) fail(quoted(name) + " is not a count");
    return *value;
  }
  const std::vector<JsonValue>& array(const JsonValue& object,
                                      std::string_view name) {
    const JsonValue& value = member(object, name);
    if (value.kind != JsonValue::Kind::kArray) {
      fail(quoted(name) + " is not an array");
    }
    return value.items;
  }

  void read_entries(ShardReport& report) {
    const Shard& shard = report.run.shard;
    for (const JsonValue& entry : array(report.root, "entries")) {
      const uint64_t position = count(entry, "position");
      const bool in_order =
          report.entries.empty() || position > report.entries.back().position;
      // Shard K of N holds positions K, K+N, K+2N and so on: for 2/3 these are 2, 5, 8, and (5 -
      // 1) % 3 is 1, which is K - 1. Zero is refused apart, because 0 - 1 wraps to a huge unsigned
      // number that could pass the remainder test. Rising order also rules out doubled entries.
      if (position == 0 || (position - 1) % shard.count != shard.index - 1 ||
          !in_order) {
        fail(std::string("entry ") + std::to_string(position) +
             " is not one of shard " + shard_name(shard) + "'s, in order");
      }
      report.entries.push_back({position, entry.text});
      // The picture its findings name: a skipped one's without extension.
      const std::string& name = string(entry, "name");
      // Kept parallel to `report.entries`: the index of a name here is the index of its entry
      // there.
      pictures_.push_back(string(entry, "outcome") == "skipped"
                              ? split_extension(name).base
                              : name);
    }
  }

  // Each entry's findings come in listing order, between those of the
  // whole dataset (a missing Annotations/ before them, the annotations
  // without picture after).
  void read_findings(ShardReport& report) {
    size_t entry = 0;
    for (const JsonValue& finding : array(report.root, "findings")) {
      const std::string& picture = string(finding, "picture");
      // The search starts at the entry matched last, not after it, so several findings of one
      // picture stay with the same entry, and it does not go back to earlier ones. A name not
      // found from there on belongs to the whole dataset.
      const auto found =
          std::find(pictures_.begin() + entry, pictures_.end(), picture);
      if (found == pictures_.end()) {
        report.whole_dataset.push_back({0, finding.text});
        continue;
      }
      // The first finding of an entry fixes how many of the dataset's own come before. With one of
      // those, then findings of a and b, then another of the dataset's, `leading` is 1. If an
      // entry's finding followed that last one, the size would be 2 and the report is refused, as
      // its order could not be rebuilt.
      if (!report.leading) {
        report.leading = report.whole_dataset.size();
      } else if (*report.leading != report.whole_dataset.size()) {
        fail("a finding of '" + picture + "' after the dataset's own");
      }
      entry = found - pictures_.begin();
      report.findings.push_back({report.entries[entry].position, finding.text});
    }
  }

  ValueHistogram read_spread(const JsonValue& figures, std::string_view name,
                             const std::string& label) {
    const JsonValue& spread = member(figures, name);
    std::vector<std::pair<uint64_t, uint64_t>> bins;
    for (const JsonValue& bin : array(spread, "histogram")) {
      // The size is tested before indexing, so a bin that is not a pair becomes a bad histogram
      // instead of a read past its items.
      const std::optional<uint64_t> value =
          bin.items.size() == 2 ? bin.items[0].count() : std::nullopt;
      const std::optional<uint64_t> times =
          bin.items.size() == 2 ? bin.items[1].count() : std::nullopt;
      if (!value || !times)
        fail(std::string("label '") + label + "': bad histogram");
      bins.emplace_back(*value, *times);
    }
    std::optional<ValueHistogram> histogram = ValueHistogram::from_bins(
        bins, count(spread, "min"), count(spread, "max"));
    // Each object of a label has one width, height and area, so each histogram must count as many
    // values as the label has objects. Otherwise the merged medians would rest on other objects
    // than the merged counts.
    if (!histogram || histogram->count() != count(figures, "objects")) {
      fail(std::string("label '") + label + "': its " + std::string(name) +
           " histogram is not its objects'");
    }
    return *std::move(histogram);
  }

  LabelFigures read_figures(const std::string& label,
                            const JsonValue& figures) {
    LabelFigures out;
    out.objects = count(figures, "objects");
    out.pictures = count(figures, "pictures");
    out.width = read_spread(figures, "width", label);
    out.height = read_spread(figures, "height", label);
    out.area = read_spread(figures, "area", label);
    return out;
  }

  // A reference: the ShardFile must outlive the reader.
  const ShardFile& file_;
  // Of the entries, in order.
  std::vector<std::string> pictures_;
};

// Why `mine` is not a shard of the run `first` is one of; empty when it is.
std::string difference(const ShardReport& mine, const ShardReport& first) {
  if (mine.version != first.version) {
    return "written by quillbox " + mine.version + ", not " + first.version;
  }
  if (mine.header.mode != first.header.mode) {
    return "a " + mine.header.mode + " run, not a " + first.header.mode;
  }
  if (mine.run.shard.count != first.run.shard.count) {
    return std::string("of ") + std::to_string(mine.run.shard.count) +
           " shards, not " + std::to_string(first.run.shard.count);
  }
  if (mine.header.dataset != first.header.dataset) {
    return "dataset '" + mine.header.dataset + "', not '" +
           first.header.dataset + "'";
  }
  if (mine.run.run_key != first.run.run_key) return "other options";
  const auto same_text = [](const Piece& a, const Piece& b) {
    return a.text == b.text;
  };
  // A shard without findings of its entries cannot tell where the dataset's own are split, so it
  // agrees with any split.
  const bool split_alike =
      !mine.leading || !first.leading || *mine.leading == *first.leading;
  if (!split_alike ||
      !std::equal(mine.whole_dataset.begin(), mine.whole_dataset.end(),
                  first.whole_dataset.begin(), first.whole_dataset.end(),
                  same_text)) {
    return "other findings of the whole dataset (it changed?)";
  }
  return "";
}

// Puts a line break before each piece and a comma between two: a and b give "\na,\nb". No pieces
// add nothing, and the caller's "\n]" still closes the array.
void append_pieces(std::string& out, const std::vector<const Piece*>& pieces) {
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += ',';
    out += '\n';
    out += pieces[i]->text;
  }
}

}  // namespace

// Needs at least one file, since the version, the header and the dataset's own findings come from
// the first one given, which need not be shard 1.
std::string merge_reports(const std::vector<ShardFile>& files) {
  std::vector<ShardReport> reports;
  std::vector<Shard> shards;
  for (const ShardFile& file : files) {
    reports.push_back(ReportReader(file).read());
    // The first report is compared with itself here, which gives no difference.
    const std::string why = difference(reports.back(), reports.front());
    if (!why.empty()) {
      throw MergeError(
          file.path + ": shard " + shard_name(reports.back().run.shard) +
          " of another run than " + files.front().path + ": " + why);
    }
    shards.push_back(reports.back().run.shard);
  }
  // Its requirement of one N for all shards holds by now, because difference() has compared the
  // counts.
  check_every_shard_once(files, shards);

  std::vector<const Piece*> entries, findings;
  std::array<uint64_t, 5> outcomes{};
  SkippedExtensions skipped;
  uint64_t pictures = 0, objects = 0;
  LabelStatistics labels;
  for (const ShardReport& report : reports) {
    // Pointers into `reports` can be kept from here on, as the vector no longer grows; taken in
    // the loop above, they could dangle after a reallocation.
    for (const Piece& entry : report.entries) entries.push_back(&entry);
    for (const Piece& finding : report.findings) findings.push_back(&finding);
    pictures += report.pictures;
    objects += report.objects;
    for (size_t k = 0; k < outcomes.size(); ++k) {
      outcomes[k] += report.outcomes[k];
    }
    for (const auto& [extension, times] : report.skipped) {
      skipped[extension] += times;
    }
    // Medians cannot be added up, so the labels' histograms are merged and the figures derived
    // from those.
    for (const auto& [label, figures] : report.labels.by_objects()) {
      labels.merge(*label, *figures);
    }
  }
  const auto by_position = [](const Piece* a, const Piece* b) {
    return a->position < b->position;
  };
  // Entry positions are distinct across the shards, so a plain sort is enough. Findings of one
  // entry share its position, and the stable sort keeps them in the order their shard gave.
  std::sort(entries.begin(), entries.end(), by_position);
  std::stable_sort(findings.begin(), findings.end(), by_position);

  const ShardReport& first = reports.front();
  ReportHeader header = first.header;
  header.arguments = first.run.whole_run_arguments;
  std::string out = report_head(first.version, header) + ",\"entries\":[";
  append_pieces(out, entries);
  out += "\n],\n\"findings\":[";
  // Every shard lists the dataset's own findings alike; one that has
  // findings of its entries too tells which come before them.
  size_t leading = 0;
  // The shards that know the split agree on it, so whichever is read last will do. If none knows
  // it, there are no entry findings and 0 leaves the dataset's own in their order. The value
  // cannot exceed `whole_dataset.size()`, which it was taken from and which is alike in the
  // reports.
  for (const ShardReport& report : reports) {
    if (report.leading) leading = *report.leading;
  }
  std::vector<const Piece*> all;
  const std::vector<Piece>& whole_dataset = first.whole_dataset;
  for (size_t k = 0; k < leading; ++k) all.push_back(&whole_dataset[k]);
  all.insert(all.end(), findings.begin(), findings.end());
  for (size_t k = leading; k < whole_dataset.size(); ++k) {
    all.push_back(&whole_dataset[k]);
  }
  append_pieces(out, all);
  out += "\n],\n";
  out += report_totals({pictures, objects, outcomes, &skipped, &labels});
  out += "}\n";
  return out;
}

}  // namespace quillbox
