/*
 * Builds the JSON report in two stages. During the run, entries and findings are turned into text
 * one at a time and appended to two spool files, while counts and label statistics gather in
 * memory. finish() then joins head, entries, findings and totals into one document and either
 * renames it into place or writes it into a device. The first write failure is held back until
 * finish(), so it does not interrupt the run.
 */
#include "report/report_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "base/error.h"
#include "base/names.h"
#include "base/pending_file.h"
#include "report/json_text.h"

namespace quillbox {

const char* report_outcome_name(ReportOutcome outcome) {
  switch (outcome) {
    case ReportOutcome::kSkipped:
      return "skipped";
    case ReportOutcome::kMissingXml:
      return "missing_xml";
    case ReportOutcome::kNoLabels:
      return "no_labels";
    case ReportOutcome::kMarked:
      return "marked";
    case ReportOutcome::kMalformed:
      return "malformed";
  }
  return "skipped";
}

namespace {

bool is_chosen(const std::optional<std::string>& label,
               const std::optional<std::vector<std::string>>& chosen) {
  // No list means that every box is chosen, even one without a label name; with a list, such a box
  // is not.
  if (!chosen) return true;
  return label &&
         std::find(chosen->begin(), chosen->end(), *label) != chosen->end();
}

void write_figures(JsonText& json, const ValueHistogram& values) {
  json.begin_object();
  json.member("min");
  json.value(values.min());
  json.member("median");
  json.value(values.median());
  json.member("max");
  json.value(values.max());
  json.member("histogram");
  json.begin_array();
  // Each bin becomes a pair, so a bin 32 that holds 5 values is written as [32,5].
  for (const auto& [bin, count] : values.bins()) {
    json.begin_array();
    json.value(bin);
    json.value(count);
    json.end_array();
  }
  json.end_array();
  json.end_object();
}

}  // namespace

// Leaves the outermost object open on purpose: finish() appends the other members and the closing
// brace.
std::string report_head(std::string_view version, const ReportHeader& header) {
  std::string head;
  JsonText json(head);
  json.begin_object();
  json.member("quillbox");
  json.value(version);
  json.member("mode");
  json.value(header.mode);
  json.member("dataset");
  json.value(header.dataset);
  json.member("arguments");
  json.begin_array();
  for (const std::string& argument : header.arguments) json.value(argument);
  json.end_array();
  return head;
}

std::string report_totals(const ReportTotals& totals) {
  // The commas between these members are written by hand, because each JsonText below starts
  // afresh and only places commas inside its own object.
  std::string tail = "\"pictures\":" + std::to_string(totals.pictures) +
                     ",\"objects\":" + std::to_string(totals.objects) +
                     ",\n\"outcomes\":";
  {
    JsonText json(tail);
    json.begin_object();
    for (const ReportOutcome outcome : kReportedOutcomes) {
      json.member(report_outcome_name(outcome));
      // The enumerator's value is the index, so the array of five, the span in ReportTotals and
      // kReportedOutcomes have to change together with ReportOutcome.
      json.value(totals.outcomes[static_cast<int>(outcome)]);
    }
    json.end_object();
  }
  tail += ",\n\"skipped_extensions\":";
  {
    JsonText json(tail);
    json.begin_object();
    for (const auto& [extension, count] : *totals.skipped) {
      json.member(extension);
      json.value(count);
    }
    json.end_object();
  }
  tail += ",\n\"labels\":";
  {
    JsonText json(tail);
    json.begin_object();
    for (const auto& [label, figures] : totals.labels->by_objects()) {
      json.member(*label);
      json.begin_object();
      json.member("objects");
      json.value(figures->objects);
      json.member("pictures");
      json.value(figures->pictures);
      json.member("width");
      write_figures(json, figures->width);
      json.member("height");
      write_figures(json, figures->height);
      json.member("area");
      write_figures(json, figures->area);
      json.end_object();
    }
    json.end_object();
  }
  return tail;
}

// Members are initialised in the order they are declared: target_ reads header.dataset before
// `header` is moved from, and both spools need target_.folder. A refused path therefore throws
// before any spool is made.
ReportWriter::ReportWriter(std::string path, ReportHeader header)
    : path_(std::move(path)),
      target_(report_target(path_, header.dataset)),
      header_(std::move(header)),
      entries_(target_.folder, path_),
      findings_(target_.folder, path_) {}

// Keeps the first WriteError and turns later writes into no-ops. Other exceptions, such as
// std::bad_alloc, pass through to the caller.
template <typename Write>
void ReportWriter::guarded(Write write) {
  if (failure_) return;
  try {
    write();
  } catch (const WriteError&) {
    failure_ = std::current_exception();
  }
}

void ReportWriter::add_entry(
    std::string_view entry, const EntryCheck& check, ReportOutcome outcome,
    std::string_view output,
    const std::optional<std::vector<std::string>>& chosen_labels,
    std::string_view decode_warnings) {
  ++outcomes_[static_cast<int>(outcome)];
  if (outcome == ReportOutcome::kSkipped)
    ++skipped_[split_extension(entry).ext];
  // Entries that are not pictures count towards the outcomes only, not towards pictures, objects
  // or label statistics.
  if (check.is_picture) {
    ++pictures_;
    objects_ += check.objects.size();
    labels_.add(check.objects);
  }
  text_.clear();
  // The separator goes before an entry, not after it: the first starts with "\n", later ones with
  // ",\n", so the array ends without a stray comma.
  if (entry_count_++ > 0) text_ += ',';
  text_ += '\n';
  JsonText json(text_);
  json.begin_object();
  json.member("position");
  // Positions count from 1: the entry at index 0 has position 1.
  json.value(static_cast<uint64_t>(check.index + 1));
  json.member("name");
  json.value(check.is_picture ? std::string_view(check.name) : entry);
  json.member("outcome");
  json.value(report_outcome_name(outcome));
  json.member("output");
  if (output.empty()) {
    json.null();
  } else {
    json.value(output);
  }
  // An unknown size is written as null for both members, so width() and height() are only asked
  // for when the size is known.
  const bool sized = check.is_picture && check.picture.size_known();
  json.member("width");
  json.value(sized ? std::optional<int64_t>(check.picture.width())
                   : std::nullopt);
  json.member("height");
  json.value(sized ? std::optional<int64_t>(check.picture.height())
                   : std::nullopt);
  json.member("boxes");
  json.begin_array();
  for (const CheckedObject& object : check.objects) {
    const LabeledBox& box = object.box;
    json.begin_object();
    json.member("label");
    json.value(box.label_name);
    json.member("xmin");
    json.value(box.xmin);
    json.member("ymin");
    json.value(box.ymin);
    json.member("xmax");
    json.value(box.xmax);
    json.member("ymax");
    json.value(box.ymax);
    json.member("chosen");
    json.value(is_chosen(box.label_name, chosen_labels));
    json.end_object();
  }
  json.end_array();
  json.member("warnings");
  json.begin_array();
  // Splits at line ends: "a\nb" and "a\nb\n" both give "a" and "b". Without a final line end,
  // find() returns npos, substr() takes the whole rest and the loop ends.
  for (std::string_view rest = decode_warnings; !rest.empty();) {
    const size_t end = rest.find('\n');
    json.value(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  json.end_array();
  json.end_object();
  // Has to come before the findings, because write_finding() clears and reuses text_.
  guarded([&] { entries_.append(text_); });
  for (const Finding& finding : check.findings) write_finding(finding);
}

void ReportWriter::add_finding(const Finding& finding) {
  write_finding(finding);
}

void ReportWriter::write_finding(const Finding& finding) {
  // Returning before the count goes up keeps the commas right: an ignored finding in first place
  // does not make the next one start with a comma.
  if (ignored_.contains(finding.kind)) return;
  text_.clear();
  if (finding_count_++ > 0) text_ += ',';
  text_ += '\n';
  JsonText json(text_);
  json.begin_object();
  json.member("kind");
  json.value(finding_kind_name(finding.kind));
  json.member("file");
  json.value(finding.file);
  json.member("line");
  json.value(finding.line);
  json.member("picture");
  json.value(finding.picture);
  json.member("object");
  json.value(finding.object ? std::optional<uint64_t>(*finding.object)
                            : std::nullopt);
  json.member("message");
  json.value(finding.message);
  json.end_object();
  guarded([&] { findings_.append(text_); });
}

void ReportWriter::finish() {
  // A failed spool means an incomplete document, so nothing is opened and any earlier report
  // stays.
  if (failure_) std::rethrow_exception(failure_);

  const std::string head =
      report_head(QUILLBOX_VERSION, header_) + ",\"entries\":[";
  // Starts by closing the findings array and ends by closing the object that report_head() left
  // open.
  const std::string tail =
      "],\n" +
      report_totals({pictures_, objects_, outcomes_, &skipped_, &labels_}) +
      "}\n";

  // The newlines belong to the layout: each spooled item begins with one, and the one before "]"
  // is written here. With no items an array reads "[\n]", which is still valid JSON.
  const auto write_document = [&](int fd) {
    write_all(fd, head, path_);
    entries_.copy_to(fd);
    write_all(fd, "\n],\n\"findings\":[", path_);
    findings_.copy_to(fd);
    write_all(fd, "\n", path_);
    write_all(fd, tail, path_);
  };
  if (target_.straight) {
    // The lines a run printed come first where both go to one stream
    // (--report /dev/stdout).
    std::fflush(nullptr);
    // There is no O_CREAT, so a device or FIFO that has vanished since the start is an error and
    // no regular file appears in its place. O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    const int fd =
        ::open(target_.file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw WriteError(path_, errno);
    try {
      write_document(fd);
    } catch (...) {
      ::close(fd);
      throw;
    }
    // Some file systems report a failed write only at close(), so its result counts as part of
    // writing.
    if (::close(fd) != 0) throw WriteError(path_, errno);
    return;
  }

  // Beside the report, under a name no run writes otherwise.
  static std::atomic<unsigned long> counter{0};
  std::string temporary;
  int fd = -1;
  std::optional<PendingFile> pending;
  // O_EXCL refuses a name that is already there, and each attempt takes the next counter value.
  // Only EEXIST is tried again, for at most 1001 attempts; other errors end the loop at once.
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = target_.folder + "/.quillbox-" + std::to_string(::getpid()) +
                "-report-" + std::to_string(counter.fetch_add(1)) + ".tmp";
    pending.emplace(temporary);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                0666);
    if (fd < 0 && (errno != EEXIST || attempt == 1000)) {
      throw WriteError(path_, errno);
    }
  }
  try {
    write_document(fd);
    if (::close(fd) != 0) {
      // Marks the descriptor as done with even though close() failed, so the handler below does
      // not close it a second time.
      fd = -1;
      throw WriteError(path_, errno);
    }
    fd = -1;
    // Both names lie in one folder, so the rename swaps the finished document in as a single step,
    // and a reader sees either the earlier report or the whole new one.
    if (std::rename(temporary.c_str(), target_.file.c_str()) != 0) {
      throw WriteError(path_, errno);
    }
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
}

}  // namespace quillbox
