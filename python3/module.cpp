// The extension module quillbox._quillbox: converts each call's arguments
// from Python, calls the C++ core, and converts its results back; errors
// are converted in errors.cpp.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "annotation/annotation_reader.h"
#include "annotation/box_choice.h"
#include "annotation/labeled_box.h"
#include "check/entry_check.h"
#include "check/finding.h"
#include "cli/command.h"
#include "marking/label_colors.h"
#include "marking/marking.h"
#include "marking/marking_style.h"
#include "page/review_page_listener.h"
#include "python3/errors.h"
#include "python3/hosted_check.h"
#include "python3/hosted_pass.h"
#include "python3/picture_array.h"
#include "report/marking_report.h"
#include "run/cpu_limit.h"
#include "run/mark_images.h"
#include "run/memory_limit.h"
#include "run/run_settings.h"
#include "run/selection.h"

namespace py = pybind11;

namespace quillbox::python3 {
namespace {

// The bare class name for error messages: 5 gives "int" and None gives "NoneType".
std::string type_name(const py::handle& value) {
  return py::str(py::type::handle_of(value).attr("__name__"));
}

// A path as the file system takes it: str (encoded as os.fsencode does),
// bytes or os.PathLike.
std::string fs_path(const py::handle& path) {
  PyObject* bytes = nullptr;
  // On failure the converter returns 0 with a Python exception set, a TypeError for an object that
  // is no path, and that exception is the one thrown.
  if (!PyUnicode_FSConverter(path.ptr(), &bytes)) throw py::error_already_set();
  // The converter hands over a new reference, so it is stolen here; borrowing it would leak the
  // bytes object.
  const py::bytes owned = py::reinterpret_steal<py::bytes>(bytes);
  return std::string(owned);
}

// None, or an iterable of label texts taken as they are. A lone str is
// refused rather than taken letter by letter.
std::optional<std::vector<std::string>> label_list(const py::handle& labels) {
  if (labels.is_none()) return std::nullopt;
  // Bytes would yield ints and be refused in the loop as "not int"; caught here, the message names
  // the argument's own type.
  if (py::isinstance<py::str>(labels) || py::isinstance<py::bytes>(labels)) {
    throw py::type_error("labels must be a list of str or None, not a " +
                         type_name(labels) + " (it is not cut at '|')");
  }
  std::vector<std::string> list;
  for (const py::handle& label : py::iter(labels)) {
    if (!py::isinstance<py::str>(label)) {
      throw py::type_error("labels must hold str, not " + type_name(label));
    }
    // Copied out of Python, so the list can be read later while the GIL is released.
    list.push_back(label.cast<std::string>());
  }
  return list;
}

// Turns one corner value into a 32-bit integer. `index` counts from 0 and serves only the
// messages, as does `field`: "box 2: xmin must be an int, not float". A wrong type is a TypeError,
// a number out of range a ValueError.
int32_t coordinate(const py::handle& value, size_t index, const char* field) {
  const auto where = [&] {
    return "box " + std::to_string(index) + ": " + field;
  };
  // PyIndex_Check lets through any type with __index__, such as numpy's integers, and refuses
  // floats. A bool is an int to Python and would pass, so it is refused by name.
  if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    throw py::type_error(where() + " must be an int, not " + type_name(value));
  }
  const py::int_ number =
      py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  int overflow = 0;
  // An int too large for long long sets `overflow` and raises nothing, so 2**70 ends in the same
  // ValueError as 2**31, which fits long long but is one above INT32_MAX.
  const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) {
    throw py::value_error(where() + " " + std::string(py::repr(number)) +
                          " does not fit a 32-bit signed integer");
  }
  return static_cast<int32_t>(v);
}

// Boxes as Box tuples give them, or any 5-item sequences alike.
std::vector<LabeledBox> box_list(const py::handle& boxes) {
  std::vector<LabeledBox> list;
  for (const py::handle& item : py::iter(boxes)) {
    // Each accepted item adds one box, so the size before the push is this item's index from 0.
    const size_t index = list.size();
    // A str counts as a sequence, and "abcde" even has five items, so it is excluded by type. The
    // sequence test stands before py::len, which throws its own error for an object without a
    // length.
    if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item) ||
        py::len(item) != 5) {
      throw py::type_error("box " + std::to_string(index) +
                           " must be a Box(xmin, ymin, xmax, ymax, label), "
                           "not " +
                           type_name(item));
    }
    const py::sequence fields = py::reinterpret_borrow<py::sequence>(item);
    LabeledBox box;
    box.xmin = coordinate(fields[0], index, "xmin");
    box.ymin = coordinate(fields[1], index, "ymin");
    box.xmax = coordinate(fields[2], index, "xmax");
    box.ymax = coordinate(fields[3], index, "ymax");
    // Equal corners pass: xmin 10 with xmax 10 is accepted, xmin 11 with xmax 10 is not.
    if (box.xmin > box.xmax || box.ymin > box.ymax) {
      throw py::value_error("box " + std::to_string(index) +
                            ": corners out of order (xmin <= xmax and "
                            "ymin <= ymax are needed)");
    }
    const py::object label = fields[4];
    // None leaves label_name unset, which is not the same as an empty label; box_object turns an
    // unset name back into None.
    if (!label.is_none()) {
      if (!py::isinstance<py::str>(label)) {
        throw py::type_error("box " + std::to_string(index) +
                             ": label must be a str or None, not " +
                             type_name(label));
      }
      box.label_name = label.cast<std::string>();
    }
    list.push_back(std::move(box));
  }
  return list;
}

// A (blue, green, red) triple of ints from 0 to 255.
cv::Scalar colour(const py::handle& color) {
  const auto wrong = [&] {
    return py::value_error(
        "color must be a (blue, green, red) triple of ints from 0 to 255, "
        "not " +
        std::string(py::repr(color)));
  };
  // Only an argument that is no sequence at all is a TypeError. A wrong length, a part that is no
  // int and a part out of range all go through wrong() as ValueErrors.
  if (!py::isinstance<py::sequence>(color) || py::isinstance<py::str>(color)) {
    throw py::type_error("color must be a (blue, green, red) triple, not " +
                         type_name(color));
  }
  const py::sequence parts = py::reinterpret_borrow<py::sequence>(color);
  if (py::len(parts) != 3) throw wrong();
  // cv::Scalar has four elements, all zero at first. The loop fills the first three in the order
  // given, blue, green, red, and the fourth stays 0.
  cv::Scalar scalar;
  for (int i = 0; i < 3; ++i) {
    const py::object part = parts[i];
    // The bool test is needed here too, or (True, 0, 0) would pass as (1, 0, 0).
    if (!PyIndex_Check(part.ptr()) || PyBool_Check(part.ptr())) throw wrong();
    int overflow = 0;
    const py::int_ number =
        py::reinterpret_steal<py::int_>(PyNumber_Index(part.ptr()));
    const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0 || v < 0 || v > 255) throw wrong();
    scalar[i] = static_cast<double>(v);
  }
  return scalar;
}

// Builds the Python Box of one C++ box, the reverse of what box_list does for one item. It creates
// Python objects, so the caller must hold the GIL.
py::object box_object(const LabeledBox& box) {
  // The class is looked up on the first call only. release() turns the reference into a bare
  // handle that is never given back, so no static destructor touches Python after the interpreter
  // has shut down. If the import throws, the next call tries again.
  static const py::handle box_type =
      py::object(py::module_::import("quillbox._types").attr("Box")).release();
  return box_type(box.xmin, box.ymin, box.xmax, box.ymax,
                  box.label_name ? py::object(py::str(*box.label_name))
                                 : py::object(py::none()));
}

// Keeps the order of `boxes`. Needs the GIL, so read_boxes calls it after the block that releases
// it.
py::list box_objects(const std::vector<LabeledBox>& boxes) {
  py::list list;
  for (const LabeledBox& box : boxes) list.append(box_object(box));
  return list;
}

// Works in three steps: the arguments become C++ values with the GIL held, the file is read with
// it released, and the Python lists are built once it is held again.
py::tuple read_boxes(const py::object& xml_path, const py::object& labels,
                     bool draw_other) {
  BoxChoice choice;
  choice.labels_to_draw = label_list(labels);
  choice.draw_other_labels = draw_other;
  const std::string path = fs_path(xml_path);
  // Declared outside the block so that the result outlives the release of the GIL. Inside the
  // block no Python object may be touched; `path` and `choice` are plain C++ values.
  AnnotationBoxes boxes;
  {
    py::gil_scoped_release unlocked;
    boxes = read_annotation_boxes(path, choice);
  }
  return py::make_tuple(box_objects(boxes.label_bboxes),
                        box_objects(boxes.other_bboxes));
}

// Converts all three arguments before the first stroke, so a bad third box raises while the first
// two are still undrawn.
void draw_boxes(const py::object& image, const py::object& boxes,
                const py::object& color) {
  // Nothing is copied back after drawing, so `im` has to refer to the array's own pixels for the
  // caller to see the boxes.
  cv::Mat im = picture_view(image);
  const std::vector<LabeledBox> list = box_list(boxes);
  const cv::Scalar scalar = colour(color);
  const MarkingStyle style;
  for (const LabeledBox& box : list) {
    draw_labeled_box(im, box, scalar, style);
  }
}

// Bound in Python as stamp_notice. Takes the same kind of image as draw_boxes, and draws with a
// default MarkingStyle as that does.
void stamp(const py::object& image, const std::string& text) {
  cv::Mat im = picture_view(image);
  stamp_notice(im, text, MarkingStyle());
}

// The most jobs a run takes, as for the command's -j.
constexpr int kMaxJobs = 1024;

int jobs_value(const py::object& jobs) {
  // The command's default: the CPUs the process may run on, capped by its
  // control groups' CPU quota.
  if (jobs.is_none()) return std::min(default_jobs(), kMaxJobs);
  // Tested before the conversion, so that 2.0 and True are TypeErrors, while an int out of range
  // is a ValueError further down.
  if (!PyIndex_Check(jobs.ptr()) || PyBool_Check(jobs.ptr())) {
    throw py::type_error("jobs must be an int or None, not " + type_name(jobs));
  }
  const long long value = PyLong_AsLongLong(jobs.ptr());
  // An int beyond long long gives -1 with an OverflowError pending. Once that is cleared, the -1
  // fails the range test below, so 2**100 gets the same message as 0. It must be cleared before
  // repr() runs more Python code.
  if (value == -1 && PyErr_Occurred()) PyErr_Clear();
  if (value < 1 || value > kMaxJobs) {
    throw py::value_error("jobs must be from 1 to " + std::to_string(kMaxJobs) +
                          ", not " + std::string(py::repr(jobs)));
  }
  return static_cast<int>(value);
}

// A whole number of at least `lowest` for the keyword `name`, or nullopt
// for None.
std::optional<uint64_t> count_value(const py::object& value, const char* name,
                                    uint64_t lowest) {
  if (value.is_none()) return std::nullopt;
  if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    throw py::type_error(std::string(name) + " must be an int or None, not " +
                         type_name(value));
  }
  const unsigned long long number = PyLong_AsUnsignedLongLong(value.ptr());
  // The largest unsigned value doubles as the error mark, yet 2**64-1 is a valid count, so only a
  // pending exception tells the two apart. Negative numbers and those from 2**64 up raise; they
  // are cleared and fall through to the ValueError at the end, as does a number below `lowest`.
  if (number == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
  } else if (number >= lowest) {
    return number;
  }
  throw py::value_error(std::string(name) + " must be an int from " +
                        std::to_string(lowest) + " to 2**64-1, not " +
                        std::string(py::repr(value)));
}

// The subsets the keywords ask for, as the command's --image-set, --every,
// --sample and --seed.
Selection selection_value(const std::string& dataset,
                          const py::object& image_set, const py::object& every,
                          const py::object& sample, const py::object& seed) {
  Selection selection;
  if (!image_set.is_none()) {
    // The image set is read here, while the options are still being put together, so an unreadable
    // one ends the call before the pass starts.
    selection.image_set = read_image_set(dataset, fs_path(image_set));
  }
  // None counts as 1 here, while `sample` keeps its nullopt, so the pass can tell that no sample
  // was asked for.
  selection.every = count_value(every, "every", 1).value_or(1);
  selection.sample = count_value(sample, "sample", 1);
  // count_value gives nullopt for None alone, so this test is what makes the dereference on the
  // next line valid. mark() has 0 as its default seed, so None comes only from a caller who passes
  // it.
  if (seed.is_none()) throw py::type_error("seed must be an int, not None");
  selection.seed = *count_value(seed, "seed", 0);
  return selection;
}

// colors= as the command's --colors: None, "auto", or a colour table.
std::shared_ptr<const LabelColors> colors_value(const py::object& colors) {
  if (colors.is_none()) return nullptr;
  // Only the str "auto" is taken as the keyword. A table file of that name can still be given as
  // "./auto", which goes on to fs_path.
  if (py::isinstance<py::str>(colors) &&
      py::str(colors).cast<std::string>() == "auto") {
    return std::make_shared<LabelColors>();
  }
  return std::make_shared<LabelColors>(read_label_colors(fs_path(colors)));
}

// Calls progress(done, total) with the GIL for every entry committed whole.
class ProgressCallback : public EntryListener {
 public:
  // Keeps a reference to the caller's object without owning it, so that object must outlive the
  // pass; mark() passes its own parameter.
  explicit ProgressCallback(const py::object& progress) : progress_(progress) {}
  void selected(const std::vector<size_t>& indices) override {
    // Sets the total that committed() reports, so it has to come before the first committed entry;
    // until then the total is 0.
    total_ = indices.size();
  }
  void committed(const CommittedEntry& entry) override {
    if (entry.error) return;  // it leaves the pass next
    py::gil_scoped_acquire locked;
    // Counted up before the call, so of 3 entries the first reports (1, 3) and the last (3, 3). An
    // exception of the callable is thrown from here as error_already_set.
    progress_(++done_, total_);
  }

 private:
  const py::object& progress_;
  size_t done_ = 0;
  size_t total_ = 0;
};

// The run's warnings (ids of the image set without picture) as Python
// warnings; one that is turned into an error leaves mark().
void warn_in_python(const std::string& message) {
  // The pass calls this with the GIL released, so it is taken here before any Python call.
  py::gil_scoped_acquire locked;
  // A nonzero result means that a warning filter such as "error" turned the warning into an
  // exception, which is then already set.
  if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) != 0) {
    throw py::error_already_set();
  }
}

// The outcome text of an Entry. mark() passes only the kinds that RowCollector keeps, and that
// drops kSkipped. With no default case, a compiler can warn when a new kind is not handled; the
// return after the switch covers it at run time.
const char* outcome_name(EntryResult::Kind kind) {
  switch (kind) {
    case EntryResult::Kind::kMissingXml:
      return "missing_xml";
    case EntryResult::Kind::kNoLabels:
      return "no_labels";
    case EntryResult::Kind::kMarked:
      return "marked";
    case EntryResult::Kind::kSkipped:
      break;
  }
  return "skipped";
}

// None (the command's default), a number of bytes, or a size as --memory
// takes it ("512M").
int64_t memory_value(const py::object& memory) {
  if (memory.is_none()) return default_memory_budget();
  std::optional<int64_t> bytes;
  // Both accepted forms fill `bytes`, and whatever leaves it empty ends in the one ValueError
  // below. A type that fits neither form is a TypeError.
  if (py::isinstance<py::str>(memory)) {
    bytes = parse_memory_size(memory.cast<std::string>());
  } else if (PyIndex_Check(memory.ptr()) && !PyBool_Check(memory.ptr())) {
    int overflow = 0;
    const py::int_ number =
        py::reinterpret_steal<py::int_>(PyNumber_Index(memory.ptr()));
    const long long value =
        PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // 0, -5 and 2**63 all leave `bytes` empty: the first two are below 1, the last overflows long
    // long.
    if (overflow == 0 && value >= 1) bytes = value;
  } else {
    throw py::type_error("memory must be a str, an int or None, not " +
                         type_name(memory));
  }
  if (!bytes) {
    throw py::value_error(
        "memory must be a size such as \"512M\" or a number of bytes, at "
        "least 1, not " +
        std::string(py::repr(memory)));
  }
  return *bytes;
}

// None, or a (K, N) pair of ints with 1 <= K <= N.
std::optional<Shard> shard_value(const py::object& shard) {
  if (shard.is_none()) return std::nullopt;
  const auto wrong = [&] {
    return py::value_error(
        "shard must be a (K, N) pair of ints with 1 <= K <= N, not " +
        std::string(py::repr(shard)));
  };
  // Excludes str by type, since "12" is also a sequence of two items. As in box_list, the type
  // tests come before the length.
  if (!py::isinstance<py::sequence>(shard) || py::isinstance<py::str>(shard) ||
      py::len(shard) != 2) {
    throw wrong();
  }
  const py::sequence pair = py::reinterpret_borrow<py::sequence>(shard);
  uint64_t parts[2];
  for (size_t i = 0; i < 2; ++i) {
    const py::object part = pair[i];
    if (!PyIndex_Check(part.ptr()) || PyBool_Check(part.ptr())) throw wrong();
    const py::int_ number =
        py::reinterpret_steal<py::int_>(PyNumber_Index(part.ptr()));
    parts[i] = PyLong_AsUnsignedLongLong(number.ptr());
    // Negative numbers and those from 2**64 up raise in the conversion. The exception is cleared
    // first because wrong() calls repr(), which must not run with one pending.
    if (PyErr_Occurred()) {
      PyErr_Clear();
      throw wrong();
    }
  }
  // (0, 4) fails the first test and (5, 4) the second. N needs no test of its own: with K at least
  // 1, an N of 0 is smaller than K. (4, 4) passes.
  if (parts[0] < 1 || parts[0] > parts[1]) throw wrong();
  return Shard{parts[0], parts[1]};
}

// The report's "arguments": this call's, each as name=value.
std::vector<std::string> call_arguments(const py::object& dataset,
                                        const py::dict& keywords) {
  // The dataset comes first as plain text and the keywords follow in the order they were put into
  // the dict, each with its repr: a list of one label reads labels=['cat'], an unset jobs reads
  // jobs=None.
  std::vector<std::string> arguments{std::string(py::str(dataset))};
  for (const auto& [name, value] : keywords) {
    arguments.push_back(std::string(py::str(name)) + "=" +
                        std::string(py::repr(value)));
  }
  return arguments;
}

// Turns every argument into a C++ value, hooks up the listeners the caller asked for, runs the
// pass, and builds the MarkResult from its rows. Arguments are converted before the pass, so a
// wrong one raises before any picture is marked. When the pass throws, no MarkResult is built.
py::object mark(const py::object& dataset, const py::object& labels,
                bool draw_other, bool export_empty, const py::object& jobs,
                const py::object& memory, const py::object& report, bool html,
                const py::object& shard, const py::object& on_line,
                const py::object& image_set, const py::object& every,
                const py::object& sample, const py::object& seed,
                const py::object& colors, const py::object& progress) {
  // Both callables are tested up front; otherwise a wrong one would fail only when first called,
  // in the middle of the pass.
  if (!on_line.is_none() && !PyCallable_Check(on_line.ptr())) {
    throw py::type_error("on_line must be callable or None, not " +
                         type_name(on_line));
  }
  if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
    throw py::type_error("progress must be callable or None, not " +
                         type_name(progress));
  }
  // Only the program name and the dataset go in as command words. The rest is set on the fields
  // below, so a label list is never parsed as text.
  RunSettings settings = make_run_settings({"quillbox", fs_path(dataset)});
  settings.style.label_colors = colors_value(colors);
  settings.choice.labels_to_draw = label_list(labels);
  settings.choice.draw_other_labels = draw_other;
  settings.export_empty_label_file = export_empty;
  RunOptions options;
  options.jobs = jobs_value(jobs);
  options.memory_budget = memory_value(memory);
  options.selection =
      selection_value(settings.in_dir, image_set, every, sample, seed);
  options.warn = warn_in_python;
  ProgressCallback progress_callback(progress);
  // The pass gets a bare pointer, so the callback object lives in this function's scope, beyond
  // the end of the run.
  if (!progress.is_none()) options.listeners.push_back(&progress_callback);
  // Has to come after the assignment of options.selection above, which replaces the whole struct
  // and would wipe the shard.
  options.selection.shard = shard_value(shard);
  // Made in any case but attached only for html, and declared out here so that it lasts until the
  // pass is over.
  ReviewPageListener page(settings);
  if (html) page.attach(options);
  // The optional stands outside the if block because the listener list keeps a pointer into it
  // during the pass.
  std::optional<MarkingReport> marking_report;
  if (!report.is_none()) {
    // Filled by hand in the order the report shows. on_line and progress are not entered, so the
    // report's arguments do not tell of them; a new keyword of mark() appears there only when
    // added here.
    py::dict keywords;
    keywords["labels"] = labels;
    keywords["draw_other"] = draw_other;
    keywords["export_empty"] = export_empty;
    keywords["jobs"] = jobs;
    keywords["memory"] = memory;
    keywords["report"] = report;
    keywords["html"] = html;
    keywords["shard"] = shard;
    keywords["image_set"] = image_set;
    keywords["every"] = every;
    keywords["sample"] = sample;
    keywords["seed"] = seed;
    keywords["colors"] = colors;
    marking_report.emplace(settings, fs_path(report),
                           call_arguments(dataset, keywords));
    options.listeners.push_back(&*marking_report);
  }

  const HostedPassResult result = run_hosted_pass(settings, options, on_line);

  const py::module_ types = py::module_::import("quillbox._types");
  const py::object entry_type = types.attr("Entry");
  py::list entries;
  // Rows hold plain C++ strings and are turned into Python objects only now, when run_hosted_pass
  // has returned and the GIL is held again.
  for (const CommittedRow& row : result.rows) {
    entries.append(
        entry_type(row.position, path_text(row.name), outcome_name(row.kind),
                   row.output.empty() ? py::object(py::none())
                                      : py::object(path_text(row.output))));
  }
  return types.attr("MarkResult")(result.marked, entries);
}

py::list check(const py::object& dataset, const py::object& labels,
               const py::object& jobs) {
  const CheckSettings settings =
      make_check_settings(fs_path(dataset), label_list(labels));
  // jobs_value runs before the call is entered, so its Python calls still have the GIL that
  // run_hosted_check then releases.
  const std::vector<Finding> findings =
      run_hosted_check(settings, jobs_value(jobs));
  const py::object finding_type =
      py::module_::import("quillbox._types").attr("Finding");
  // Asks whether a value is present, not whether it is nonzero, so a 0 that is present would come
  // out as 0 and not as None. The auto parameter lets it serve both number fields below.
  const auto or_none = [](const auto& value) {
    return value ? py::object(py::int_(*value)) : py::object(py::none());
  };
  py::list list;
  for (const Finding& finding : findings) {
    list.append(finding_type(
        std::string(finding_kind_name(finding.kind)), path_text(finding.file),
        or_none(finding.line), path_text(finding.picture),
        or_none(finding.object), path_text(finding.message)));
  }
  return list;
}

// The quillbox command, run in this process with `args` (program name
// first) as its argument vector.
int command_main(const py::list& args) {
  std::vector<std::string> words;
  for (const py::handle& arg : args) words.push_back(fs_path(arg));
  // The pointers are taken only once `words` is complete: adding a word could move the strings,
  // and short ones keep their characters inside the object, so earlier pointers would dangle.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // The vector ends in a null pointer, as main's does; it is not counted in the size passed to
  // run_command.
  argv.push_back(nullptr);
  py::gil_scoped_release unlocked;
  const int status = run_command(static_cast<int>(words.size()), argv.data());
  // C's stdio buffers are separate from those of Python's sys.stdout, so the command's output is
  // pushed out before control returns to Python code that may print more.
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

}  // namespace
}  // namespace quillbox::python3

// The name given here must match the module's file name, as Python looks for an init function
// named after it on import.
PYBIND11_MODULE(_quillbox, m) {
  using namespace quillbox::python3;
  namespace py = pybind11;
  m.doc() = "The C++ core of the quillbox package; import quillbox instead.";
  m.attr("__version__") = QUILLBOX_VERSION;
  // Registered when the module is imported, so the translator is in place before a bound function
  // can be called.
  register_error_translator();

  m.def("read_boxes", &read_boxes, py::arg("xml_path"),
        py::arg("labels") = py::none(), py::arg("draw_other") = true,
        R"(Reads one annotation file as the command does.

Returns (label_boxes, other_boxes), two lists of Box in the document order
of the annotation's objects: the boxes of the chosen labels (every label
when labels is None, else those of the list, matched exactly), and, when
draw_other is true and labels are named, the boxes of the other labels.
Raises AnnotationError (a ValueError) for a file that is not well-formed,
an object without name or box, or a bad coordinate, and FileSystemError
(an OSError) for a file that cannot be read.)");

  m.def("draw_boxes", &draw_boxes, py::arg("image"), py::arg("boxes"),
        py::arg("color"),
        R"(Draws each box, outline and caption, in color onto image, in place,
exactly as the command draws: the outline 2 pixels wide, the caption (the
label, or "None") in the Hershey simplex font at scale 1, 2 pixels thick,
its baseline 10 pixels above the box's top-left corner, clipped to the
picture. The command draws the chosen labels in (0, 0, 255) and the others
in (255, 0, 0).

image is a numpy.ndarray of dtype uint8 and shape (height, width, 3), BGR,
C-contiguous and writeable, as cv2.imread gives it; boxes an iterable of
Box (or of (xmin, ymin, xmax, ymax, label) sequences); color a (blue,
green, red) triple of ints from 0 to 255. Anything else raises TypeError or
ValueError, before anything is drawn.)");

  m.def("stamp_notice", &stamp, py::arg("image"), py::arg("text"),
        R"(Stamps text onto image, in place, as the command stamps "Missing XML"
and "No Labels": red, Hershey simplex at scale 2, 5 pixels thick, its
baseline starting at (50, 100) whatever the picture's size. image is as for
draw_boxes.)");

  // Everything after kw_only() must be named by the caller: check(d, None, 4) is a TypeError,
  // check(d, jobs=4) is not.
  m.def("check", &check, py::arg("dataset"), py::arg("labels") = py::none(),
        py::kw_only(), py::arg("jobs") = py::none(),
        R"(Checks the dataset as quillbox --check does, reading the annotations
and the pictures' headers only, writing and decoding nothing, and returns
its findings, in the order the command prints them, as Finding(kind,
file, line, picture, object, message) tuples: kind as printed (e.g.
"box-outside-picture"), the file at fault, the line of the element at
fault or None, the picture's base name, the object's number from 1 or
None, and the message.

labels None knows every label; a list knows those labels (any other is an
"unknown-label" finding). jobs as for mark(). The GIL is released while it
runs, and Ctrl-C stops it between two entries. Raises FileSystemError when
a folder cannot be listed.)");

  m.def("_main", &command_main, py::arg("args"),
        "Runs the quillbox command in this process and returns its exit "
        "status; see quillbox.__main__.");

  // pybind11 matches these names to the parameters of mark() by position. Most of those are
  // py::object, so two swapped names would still compile and would pass values to the wrong
  // parameter; a new argument has to go to the same place in both lists.
  m.def(
      "mark", &mark, py::arg("dataset"), py::arg("labels") = py::none(),
      py::kw_only(), py::arg("draw_other") = true,
      py::arg("export_empty") = true, py::arg("jobs") = py::none(),
      py::arg("memory") = py::none(), py::arg("report") = py::none(),
      py::arg("html") = false, py::arg("shard") = py::none(),
      py::arg("on_line") = py::none(), py::arg("image_set") = py::none(),
      py::arg("every") = py::none(), py::arg("sample") = py::none(),
      py::arg("seed") = 0, py::arg("colors") = py::none(),
      py::arg("progress") = py::none(),
      R"(Marks the dataset as the quillbox command does, writing the same files
into dataset/label/, and returns MarkResult(marked, entries): the
summary's count of marked pictures, and an Entry(position, name, outcome,
output) for every picture, in listing order.

labels None chooses every label; a list chooses those labels, matched
exactly (a label is never cut at '|'). draw_other and export_empty are
the command's DRAW_OTHER and EXPORT_EMPTY; jobs its -j (None: its
default, the CPUs the process may run on under its CPU quota). The
console lines, summary included, go to on_line(line) as they are
committed, when given, and nowhere otherwise.

The GIL is released while the pass runs; other Python threads go on.
Ctrl-C (KeyboardInterrupt, or any exception of a signal handler) stops
the pass between two pictures, leaving the files written so far and no
temporary file. An exception on_line raises stops it alike.
Raises the command's errors as quillbox.Error subclasses; the files of
the pictures before the failing one stay. html=True also writes the
review page, label/index.html, as --html does; report=PATH writes the
JSON report of --report PATH, its "arguments" being this call's, as
name=value texts.

image_set, every, sample and seed are the command's --image-set (a name
in dataset/ImageSets/Main/, or a path holding a '/'), --every, --sample
and --seed: the run takes those pictures only, and the entries and lines
keep their places in the whole listing. An image set that cannot be read
raises FileSystemError before anything is touched; its ids without
picture are one UserWarning after the run. shard=(K, N) then takes, of
those, the entries at the listing positions p with (p - 1) mod N = K - 1,
as --shard K/N does: N calls with K = 1..N, on one machine or many,
together make the whole run. colors is the command's --colors: "auto",
or the path of a table of 'label #rrggbb' lines.
progress(done, total), when given, is called after every entry the run
takes, with the entries done and their number; an exception it raises
stops the run as one of on_line does. memory is the command's --memory,
the budget of the pictures in flight: a size such as "512M" or a number
of bytes (None: the command's default, half the memory left to the
process).)");
}
