// The extension module quillbox._quillbox: converts each call's arguments
// from Python, calls the C++ core, and converts its results back; errors
// are converted in errors.cpp.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "annotation/annotation_reader.h"
#include "annotation/box_choice.h"
#include "annotation/labeled_box.h"
#include "check/entry_check.h"
#include "check/finding.h"
#include "cli/command.h"
#include "cli/process_settings.h"
#include "marking/label_colors.h"
#include "marking/marking.h"
#include "marking/marking_style.h"
#include "merge/merge_command.h"
#include "merge/shard_run.h"
#include "options/option_table.h"
#include "page/review_page_feature.h"
#include "python3/background_pass.h"
#include "python3/errors.h"
#include "python3/gil.h"
#include "python3/hosted_check.h"
#include "python3/hosted_pass.h"
#include "python3/picture_array.h"
#include "report/check_report.h"
#include "report/marking_report.h"
#include "run/cpu_limit.h"
#include "run/entry.h"
#include "run/label_census.h"
#include "run/mark_images.h"
#include "run/memory_limit.h"
#include "run/run_settings.h"
#include "run/selection.h"

namespace py = pybind11;

namespace quillbox::python3 {
namespace {

// The bare class name for error messages, such as "float", without its module.
std::string type_name(const py::handle& value) {
  return py::str(py::type::handle_of(value).attr("__name__"));
}

// A path as the file system takes it: str (encoded as os.fsencode does),
// bytes or os.PathLike.
std::string fs_path(const py::handle& path) {
  PyObject* bytes = nullptr;
  // The converter returns 0 with a Python error set for a value of another type or a path with a
  // null byte, so the text can be passed on as a C string. On success it hands over a new
  // reference, which `owned` releases.
  if (!PyUnicode_FSConverter(path.ptr(), &bytes)) throw py::error_already_set();
  const py::bytes owned = py::reinterpret_steal<py::bytes>(bytes);
  return std::string(owned);
}

// None, or an iterable of label texts taken as they are. A lone str is
// refused rather than taken letter by letter.
std::optional<std::vector<std::string>> label_list(const py::handle& labels) {
  // No list and an empty list stay distinct: None gives nullopt, while [] gives a vector that
  // names no label.
  if (labels.is_none()) return std::nullopt;
  if (py::isinstance<py::str>(labels) || py::isinstance<py::bytes>(labels)) {
    throw py::type_error("labels must be a list of str or None, not a " +
                         type_name(labels) + " (it is not cut at '|')");
  }
  std::vector<std::string> list;
  // py::iter() raises Python's own TypeError for a value that cannot be iterated.
  for (const py::handle& label : py::iter(labels)) {
    if (!py::isinstance<py::str>(label)) {
      throw py::type_error("labels must hold str, not " + type_name(label));
    }
    list.push_back(label.cast<std::string>());
  }
  return list;
}

// One corner coordinate of box `index`. Anything with __index__ is taken, numpy integers included,
// while a float has none and is refused. A bool does have one, so it is refused by a test of its
// own.
int32_t coordinate(const py::handle& value, size_t index, const char* field) {
  // A lambda, so that the text is built only for a value that fails.
  const auto where = [&] {
    return "box " + std::to_string(index) + ": " + field;
  };
  if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    throw py::type_error(where() + " must be an int, not " + type_name(value));
  }
  const py::int_ number =
      py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  int overflow = 0;
  // Beyond the range of long long this returns -1 with `overflow` set, which is why overflow is
  // tested as well: for 2**70, v alone would pass as -1. 2147483648 does not overflow here, but it
  // is above INT32_MAX and so is refused by the same test.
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
    // Each box accepted so far added one element, so the size is this box's number, counted from
    // 0, for the messages.
    const size_t index = list.size();
    // The sequence test comes first, so that py::len() is not tried on a plain number. A str is
    // ruled out by type, because a text of five letters is a sequence of five items too.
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
    // Equal corners pass: (5, 5, 5, 9) is taken and (6, 5, 5, 9) is not.
    if (box.xmin > box.xmax || box.ymin > box.ymax) {
      throw py::value_error("box " + std::to_string(index) +
                            ": corners out of order (xmin <= xmax and "
                            "ymin <= ymax are needed)");
    }
    const py::object label = fields[4];
    // None leaves label_name unset, which box_object() turns back into None for boxes going the
    // other way.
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
  // Builds the ValueError for a sequence with the wrong length or contents; a value that is no
  // sequence gets a TypeError below instead.
  const auto wrong = [&] {
    return py::value_error(
        "color must be a (blue, green, red) triple of ints from 0 to 255, "
        "not " +
        std::string(py::repr(color)));
  };
  if (!py::isinstance<py::sequence>(color) || py::isinstance<py::str>(color)) {
    throw py::type_error("color must be a (blue, green, red) triple, not " +
                         type_name(color));
  }
  const py::sequence parts = py::reinterpret_borrow<py::sequence>(color);
  if (py::len(parts) != 3) throw wrong();
  // The fourth channel keeps its default of 0.
  cv::Scalar scalar;
  for (int i = 0; i < 3; ++i) {
    const py::object part = parts[i];
    if (!PyIndex_Check(part.ptr()) || PyBool_Check(part.ptr())) throw wrong();
    int overflow = 0;
    const py::int_ number =
        py::reinterpret_steal<py::int_>(PyNumber_Index(part.ptr()));
    const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // 255 is taken and 256 is not. A number beyond long long sets `overflow` and comes back as -1,
    // so it is refused as well.
    if (overflow != 0 || v < 0 || v > 255) throw wrong();
    scalar[i] = static_cast<double>(v);
  }
  return scalar;
}

// Box(...) as the named tuple's __new__ makes it, tuple.__new__, but
// without running Python code, where the thread could give the GIL up:
// while the interpreter finalizes, that ends the thread, and unwinding the
// boxes made so far without the GIL crashes the process.
py::object box_object(const LabeledBox& box) {
  // Looked up once and never released, so the handle stays valid for later calls and no destructor
  // touches Python after the interpreter has gone.
  static const py::handle box_type =
      py::object(py::module_::import("quillbox._types").attr("Box")).release();
  const py::tuple fields =
      py::make_tuple(box.xmin, box.ymin, box.xmax, box.ymax,
                     box.label_name ? py::object(py::str(*box.label_name))
                                    : py::object(py::none()));
  // tuple.__new__ takes the class and one iterable, so the five fields go in as a single argument;
  // passed directly they would be five arguments, which is a TypeError.
  const py::tuple arguments = py::make_tuple(fields);
  // With box_type as the type to build, the result is a Box and not a plain tuple. It comes as a
  // new reference, or as null with a Python error set.
  PyObject* made =
      PyTuple_Type.tp_new(reinterpret_cast<PyTypeObject*>(box_type.ptr()),
                          arguments.ptr(), nullptr);
  if (made == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(made);
}

py::list box_objects(const std::vector<LabeledBox>& boxes) {
  py::list list;
  for (const LabeledBox& box : boxes) list.append(box_object(box));
  return list;
}

// Turns every Python value into a C++ one first, reads the file without the GIL, and makes the Box
// objects once the GIL is held again.
py::tuple read_boxes(const py::object& xml_path, const py::object& labels,
                     bool draw_other, bool float_coordinates) {
  BoxChoice choice;
  // With the flag "12.7" is read as 12; without it the reader is told to refuse fractions.
  choice.fractions = float_coordinates ? FractionReading::kTowardZero
                                       : FractionReading::kRefused;
  choice.labels_to_draw = label_list(labels);
  choice.draw_other_labels = draw_other;
  const std::string path = fs_path(xml_path);
  // The lambda touches only `path` and `choice`, both plain C++, as no Python object may be used
  // while the GIL is released.
  const AnnotationBoxes boxes =
      without_gil([&] { return read_annotation_boxes(path, choice); });
  return py::make_tuple(box_objects(boxes.label_bboxes),
                        box_objects(boxes.other_bboxes));
}

// Converts all three arguments before the first stroke, so a wrong third box or a wrong color
// throws while the picture is still as it was given.
void draw_boxes(const py::object& image, const py::object& boxes,
                const py::object& color) {
  cv::Mat im = picture_view(image);
  const std::vector<LabeledBox> list = box_list(boxes);
  const cv::Scalar scalar = colour(color);
  const MarkingStyle style;
  for (const LabeledBox& box : list) {
    draw_labeled_box(im, box, scalar, style);
  }
}

void stamp(const py::object& image, const std::string& text) {
  cv::Mat im = picture_view(image);
  stamp_notice(im, text, MarkingStyle());
}

std::string repr_text(const py::handle& value) { return py::repr(value); }

// A whole number from option.lowest to option.highest for the keyword
// `name`, as its option's text.
std::string number_text(const OptionSpec& option, const char* name,
                        const py::handle& value) {
  // A bool passes PyIndex_Check, so it is refused apart; True would otherwise be read as 1.
  if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    throw py::type_error(std::string(name) + " must be an int or None, not " +
                         type_name(value));
  }
  const py::int_ number =
      py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  const unsigned long long got = PyLong_AsUnsignedLongLong(number.ptr());
  // The all-ones value is both the error mark and the valid number 2**64-1, so only a pending
  // Python error tells the two apart. A negative or too large number leaves an OverflowError,
  // which is cleared so that the ValueError with the allowed range is raised in its place.
  if (got == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
  } else if (got >= option.lowest && got <= option.highest) {
    return std::to_string(got);
  }
  const std::string most = option.highest == UINT64_MAX
                               ? std::string("2**64-1")
                               : std::to_string(option.highest);
  throw py::value_error(std::string(name) + " must be an int from " +
                        std::to_string(option.lowest) + " to " + most +
                        ", not " + repr_text(value));
}

// A size as --memory takes it ("512M"), or a number of bytes.
std::string size_text(const char* name, const py::handle& value) {
  // A text is passed on unread; option.read() judges it, as it does the number's text made below.
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    throw py::type_error(std::string(name) +
                         " must be a str, an int or None, not " +
                         type_name(value));
  }
  const py::int_ number =
      py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  // Only a number beyond long long is caught here. Others go on as their decimal text: 1048576
  // becomes "1048576", and a negative one keeps its sign for option.read() to judge.
  int overflow = 0;
  const long long bytes = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  // A text the option refuses, so that the message below is given.
  return overflow == 0 ? std::to_string(bytes) : "0";
}

// A (K, N) pair of ints, as K/N; its reading checks 1 <= K <= N.
std::string shard_text(const char* name, const py::handle& value) {
  const auto wrong = [&] {
    return py::value_error(std::string(name) +
                           " must be a (K, N) pair of ints with 1 <= K <= N, "
                           "not " +
                           repr_text(value));
  };
  // A str of two letters has length 2 as well, so it is ruled out by its type.
  if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) ||
      py::len(value) != 2) {
    throw wrong();
  }
  const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
  std::string text;
  for (size_t i = 0; i < 2; ++i) {
    const py::object part = pair[i];
    if (!PyIndex_Check(part.ptr()) || PyBool_Check(part.ptr())) throw wrong();
    const py::int_ number =
        py::reinterpret_steal<py::int_>(PyNumber_Index(part.ptr()));
    const unsigned long long got = PyLong_AsUnsignedLongLong(number.ptr());
    // A negative part, or one beyond 64 bits, leaves an OverflowError pending. It is cleared
    // before wrong() calls repr(), which must not run with an error set.
    if (PyErr_Occurred()) {
      PyErr_Clear();
      throw wrong();
    }
    // For (2, 5) the first round adds "2" and the second "/5". K and N are not compared here, so
    // (7, 5) goes on as "7/5".
    text += (i == 0 ? "" : "/") + std::to_string(got);
  }
  return text;
}

// An iterable of kind names (not a str), as "a,b".
std::string kinds_text(const char* name, const py::handle& value) {
  // A str is iterable too and would be joined letter by letter, "abc" as "a,b,c".
  if (py::isinstance<py::str>(value) || !py::isinstance<py::iterable>(value)) {
    throw py::type_error(std::string(name) +
                         " must be an iterable of str or None, not " +
                         type_name(value));
  }
  std::string text;
  for (const py::handle item : value) {
    if (!py::isinstance<py::str>(item)) {
      throw py::type_error(std::string(name) + " must hold str, not " +
                           type_name(item));
    }
    if (!text.empty()) text += ',';
    text += item.cast<std::string>();
  }
  return text;
}

// A truth value, as a bool parameter takes it (True, False, a numpy bool,
// or what has a __bool__); TypeError otherwise.
bool flag_value(const char* name, const py::handle& value) {
  try {
    // A str or a list has no __bool__, so "no" is refused and not taken as true. None counts as
    // false here; read_keyword() returns before it gets this far with one.
    return value.cast<bool>();
  } catch (const py::cast_error&) {
    throw py::type_error(std::string(name) + " must be a bool, not " +
                         type_name(value));
  }
}

// Reads the keyword `name`, the Python 3 keyword of `option`, into
// `values` as the command reads the option: None leaves the default.
void read_keyword(const OptionSpec& option, const char* name,
                  const py::handle& value, OptionValues& values) {
  if (value.is_none()) return;
  std::string text;
  switch (option.kind) {
    case ValueKind::kNone:
      // An option without a value is read by its presence, so true passes nullptr as its text and
      // false leaves `values` as it is.
      if (flag_value(name, value)) option.read(nullptr, values);
      return;
    case ValueKind::kNumber:
      text = number_text(option, name, value);
      break;
    case ValueKind::kSize:
      text = size_text(name, value);
      break;
    case ValueKind::kShard:
      text = shard_text(name, value);
      break;
    case ValueKind::kFile:
    case ValueKind::kImageSet:
    case ValueKind::kColors:
      // These go through the path conversion, so a pathlib.Path is taken as well as a str, and a
      // file name keeps its bytes.
      text = fs_path(value);
      break;
    case ValueKind::kKinds:
      text = kinds_text(name, value);
      break;
  }
  // The option's own reader takes the text, so the command and the module share one set of rules.
  // Its refusal is replaced by a ValueError that names the Python keyword and shows the value as
  // the caller wrote it, (7, 5) and not the "7/5" made from it.
  try {
    option.read(text.c_str(), values);
  } catch (const InvalidOptionValue&) {
    throw py::value_error(
        std::string(name) +
        (option.kind == ValueKind::kShard
             ? " must be a (K, N) pair of ints with 1 <= K <= N, not "
         : option.kind == ValueKind::kSize
             ? " must be a size such as \"512M\" or a number of bytes, at "
               "least 1, not "
             : " cannot be ") +
        repr_text(value));
  }
}

// A call's keywords: those of the option table that apply to the call's
// runs (`check`) read into `values`, the host's own (`host_keywords`)
// left in `host`. Any other is a TypeError naming the call, as Python's
// own, and saying why when the option is for the other runs; so is one
// given without the option it acts through (companion_error).
void read_keywords(const char* call, bool check, const py::kwargs& keywords,
                   std::initializer_list<const char*> host_keywords,
                   OptionValues& values, py::dict& host) {
  std::vector<const OptionSpec*> given;
  for (const auto& [key, value] : keywords) {
    const std::string name = py::str(key);
    // The call's own keywords are sorted out before the option table is asked. Comparing a
    // std::string with a const char* compares the texts, not the addresses.
    if (std::find_if(host_keywords.begin(), host_keywords.end(),
                     [&](const char* own) { return name == own; }) !=
        host_keywords.end()) {
      host[key] = value;
      continue;
    }
    const OptionSpec* option = option_with_keyword(name);
    std::string message = std::string(call) +
                          "() got an unexpected keyword argument '" + name +
                          "'";
    // An option meant for the other kind of run gets the reason added to the message; an unknown
    // name has no option to ask, so the plain message stands.
    if (option != nullptr && !applies_to(*option, check)) {
      message += ": " + mode_error(*option, check);
    }
    if (option == nullptr || !applies_to(*option, check)) {
      throw py::type_error(message);
    }
    read_keyword(*option, option->keyword, value, values);
    // None means not given, so such an option is not checked for a companion, nor does it appear
    // in the list that companion_error() sees.
    if (!value.is_none()) given.push_back(option);
  }
  // A second loop, because keywords come in the caller's order: an option may stand before the one
  // it acts through, and `given` is complete only now.
  for (const OptionSpec* option : given) {
    const std::string unmet = companion_error(*option, check, given);
    if (!unmet.empty()) {
      throw py::type_error(std::string(call) + "(): " + unmet);
    }
  }
}

// A host keyword's value, or `otherwise` when it is not given.
py::object host_keyword(const py::dict& host, const char* name,
                        const py::object& otherwise) {
  // A keyword given as None comes back as None; `otherwise` is only for one left out.
  return host.contains(name) ? py::object(host[name]) : otherwise;
}

// The report's "arguments": this call's, each as name=value: the dataset,
// then `host` (the host's own keywords, in their order), then the table's
// keywords given, in the table's order.
std::vector<std::string> call_arguments(const py::object& dataset,
                                        const py::dict& host,
                                        const py::kwargs& keywords) {
  // For mark("VOC", jobs=4) the list is "VOC", "labels=None", "draw_other=True",
  // "export_empty=True" and "jobs=4". Values are shown by repr(), so a text value has its quotes,
  // while the dataset is shown by str() and has none.
  std::vector<std::string> arguments{std::string(py::str(dataset))};
  const auto add = [&](const py::handle& name, const py::handle& value) {
    arguments.push_back(std::string(py::str(name)) + "=" + repr_text(value));
  };
  for (const auto& [name, value] : host) add(name, value);
  for (const OptionSpec& option : option_table()) {
    // Asks whether the keyword was passed, not what it holds, so one given as None is listed as
    // well, as in "jobs=None".
    if (option.keyword != nullptr && keywords.contains(option.keyword)) {
      add(py::str(option.keyword), keywords[option.keyword]);
    }
  }
  return arguments;
}

// A host keyword that must be callable or None.
py::object callable_keyword(const py::dict& host, const char* name) {
  py::object value = host_keyword(host, name, py::none());
  // Refused here, before a pass starts, and not at the first line or entry it would be called for.
  if (!value.is_none() && !PyCallable_Check(value.ptr())) {
    throw py::type_error(std::string(name) + " must be callable or None, not " +
                         type_name(value));
  }
  return value;
}

// The host keywords cancel= (None, or anything with is_set()) and
// _cancel_flag= (None, or a CancelFlag that the package's layer sets).
PassCancel cancel_keyword(const py::dict& host) {
  PassCancel cancel{.polled = host_keyword(host, "cancel", py::none())};
  // Looks only for the presence of is_set; it is first called when the pass is run.
  if (!cancel.polled.is_none() && !py::hasattr(cancel.polled, "is_set")) {
    throw py::type_error(
        "cancel must be None or have is_set() (a threading.Event), not " +
        type_name(cancel.polled));
  }
  const py::object flag = host_keyword(host, "_cancel_flag", py::none());
  if (!flag.is_none()) {
    // Shares ownership with the Python object, so the flag stays alive when the caller drops it
    // while a pass still reads it. An object of another type fails the cast.
    cancel.flag = flag.cast<std::shared_ptr<CancelFlag>>();
  }
  return cancel;
}

// `path` as (its folder, its name); the folder "." when it names none.
std::pair<std::string, std::string> folder_and_name(const std::string& path) {
  // "a.jpg" gives (".", "a.jpg"), "d/e/a.jpg" gives ("d/e", "a.jpg") and "/a.jpg" gives ("/",
  // "a.jpg"), where cutting at slash 0 would leave an empty folder. A path that ends in a slash
  // has an empty name, which render() refuses.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The picture that the command writes for the entry of `jpg_path`, with
// the annotation `xml_path` (which must be that entry's NAME.xml, in any
// folder), before it is encoded; None when it writes none.
py::object render(const py::object& jpg_path, const py::object& xml_path,
                  const py::object& labels, bool draw_other, bool export_empty,
                  const py::object& colors) {
  const std::string jpg = fs_path(jpg_path);
  const std::string xml = fs_path(xml_path);
  const auto [jpg_dir, jpg_name] = folder_and_name(jpg);
  const auto [xml_dir, xml_name] = folder_and_name(xml);
  // "cat.jpg" gives "cat". A name of four bytes or fewer, ".jpg" among them, gets no stem and is
  // refused below.
  const std::string stem =
      jpg_name.size() > 4 ? jpg_name.substr(0, jpg_name.size() - 4) : "";
  // The comparisons are exact, case included: cat.JPG is refused, and so is dog.xml given with
  // cat.jpg.
  if (stem.empty() || jpg_name.compare(stem.size(), 4, ".jpg") != 0 ||
      xml_name != stem + ".xml") {
    throw py::value_error(
        "render() takes a picture NAME.jpg and its annotation NAME.xml, not " +
        repr_text(jpg_path) + " and " + repr_text(xml_path));
  }
  // Starts from the settings of a run on the picture's folder and then replaces the two input
  // folders, so the picture and its annotation may lie in unrelated places.
  RunSettings settings = make_run_settings({"quillbox", jpg_dir});
  settings.jpg_in_dir = jpg_dir;
  settings.xml_in_dir = xml_dir;
  settings.choice.labels_to_draw = label_list(labels);
  settings.choice.draw_other_labels = draw_other;
  settings.export_empty_label_file = export_empty;
  // A listing of one name, so index 0 is the entry to mark.
  const std::vector<std::string> names{jpg_name};
  if (!colors.is_none()) {
    // Goes through the option's own reader, so colors takes here what it takes in mark().
    // with_run_colors() is then given a selection of this one entry.
    OptionValues values;
    read_keyword(*option_with_keyword("colors"), "colors", colors, values);
    settings.style.label_colors = values.label_colors;
    settings = with_run_colors(settings, names, {0}, 1);
  }
  // Only C++ values are used inside, so the GIL can be released. `trace` is asked for because the
  // picture itself is read from the result's trace below.
  const EntryResult result = without_gil([&] {
    return mark_entry(settings, names, 0, EntryOptions{.trace = true});
  });
  // The error comes stored in the result and is thrown here, with the GIL held again, for the
  // translator to convert.
  if (result.error) std::rethrow_exception(result.error);
  if (result.jpg_out_file.empty() || !result.trace || !result.trace->im) {
    return py::none();
  }
  const cv::Mat& im = *result.trace->im;
  // The array has memory of its own, since the picture goes away with `result` when the function
  // returns. Rows are copied one by one, because those of a cv::Mat may be followed by padding
  // while the array's are packed: 500 columns take 1500 bytes.
  py::array_t<uint8_t> array({im.rows, im.cols, 3});
  for (int y = 0; y < im.rows; ++y) {
    std::memcpy(array.mutable_data(y), im.ptr(y),
                static_cast<size_t>(im.cols) * 3);
  }
  return array;
}

// Reads and checks the keywords, builds the settings and the features, runs the pass and makes the
// MarkResult from what it collected. The keywords are dealt with before run_hosted_pass(), so a
// wrong one starts no pass.
py::object mark(const py::object& dataset, const py::object& labels,
                const py::kwargs& keywords) {
  OptionValues values;
  py::dict host;
  read_keywords("mark", false, keywords,
                {"draw_other", "export_empty", "on_line", "progress", "cancel",
                 "_cancel_flag", "_on_entry"},
                values, host);
  PassCallbacks callbacks{.on_line = callable_keyword(host, "on_line"),
                          .progress = callable_keyword(host, "progress"),
                          .on_entry = callable_keyword(host, "_on_entry"),
                          .cancel = cancel_keyword(host),
                          .call = "mark"};
  const bool draw_other = flag_value(
      "draw_other", host_keyword(host, "draw_other", py::bool_(true)));
  const bool export_empty = flag_value(
      "export_empty", host_keyword(host, "export_empty", py::bool_(true)));
  RunSettings settings = make_run_settings({"quillbox", fs_path(dataset)});
  settings.style.label_colors = values.label_colors;
  settings.choice.labels_to_draw = label_list(labels);
  settings.choice.fractions = values.float_coordinates
                                  ? FractionReading::kTowardZero
                                  : FractionReading::kRefused;
  settings.choice.draw_other_labels = draw_other;
  settings.export_empty_label_file = export_empty;
  RunOptions options;
  options.jobs = jobs_to_take(values);
  options.memory_budget = memory_budget_to_take(values);
  // Needs the dataset's folder, so it comes after make_run_settings().
  options.selection = selection_to_take(values, settings.in_dir);
  // options.features holds plain pointers, so the page and the report below are declared in this
  // scope, where they outlive the pass. The page is built in either case but hears the run only
  // when html is true.
  ReviewPageFeature page(settings.in_dir, settings.label_out_dir);
  if (values.html) options.features.push_back(&page);
  // Holds the values in effect, defaults included, in the order they are to have in the report.
  // Callbacks and cancel are not recorded.
  py::dict recorded;
  recorded["labels"] = labels;
  recorded["draw_other"] = draw_other;
  recorded["export_empty"] = export_empty;
  const std::vector<std::string> arguments =
      call_arguments(dataset, recorded, keywords);
  std::optional<MarkingReport> marking_report;
  if (values.report) {
    // When no kinds to ignore were given, an empty set is passed. The report is emplaced once, so
    // the pointer to it taken below stays good.
    marking_report.emplace(settings.in_dir, settings.choice, *values.report,
                           arguments, values.ignored.value_or(FindingKinds()));
    options.features.push_back(&*marking_report);
  }
  options.label_lock = label_lock_owner(arguments);

  HostedPassResult result;
  // Makes Python objects and reads the rows, so it must be called with the GIL held and after the
  // pass has ended, when its thread adds no more of them.
  const auto entries = [&] {
    py::list list;
    for (const CommittedRow& row : result.rows) list.append(entry_object(row));
    return list;
  };
  // What ended the run says how far it came. (Not catch (...): a thread
  // that the interpreter ends as it finalizes unwinds through here.)
  const auto how_far = [&](py::error_already_set& error) {
    // value() refers to the exception object itself, not to a copy, so the attributes set here are
    // on the one that Python catches.
    const py::object& value = error.value();
    value.attr("entries") = entries();
    value.attr("position") = result.position
                                 ? py::object(py::int_(*result.position))
                                 : py::object(py::none());
  };
  try {
    run_hosted_pass(settings, options, callbacks, result);
  } catch (py::error_already_set& error) {
    // This is already a Python exception, of a signal handler, a callback or a cancel, and is
    // passed on as it is. Its handler stands before the one for std::exception, from which
    // py::error_already_set derives and which would otherwise take it.
    how_far(error);
    throw;
  } catch (const std::exception&) {
    // An error of the pass is converted here and not left to the translator, because the
    // attributes need a Python object to go on. python_error() rethrows an exception it does not
    // know, which then leaves without them.
    py::error_already_set error = python_error(std::current_exception());
    how_far(error);
    throw error;
  }
  return py::module_::import("quillbox._types")
      .attr("MarkResult")(result.marked, entries());
}

// {label: LabelFigures(objects, pictures, width, height, area)}, most
// objects first; a size None when no box of the label was drawn.
py::dict label_figures(const LabelStatistics& labels) {
  const py::module_ types = py::module_::import("quillbox._types");
  const py::object sizes_type = types.attr("Sizes");
  const py::object figures_type = types.attr("LabelFigures");
  // An empty histogram has no least, middle or greatest value to give, hence the None.
  const auto sizes = [&](const ValueHistogram& histogram) {
    return histogram.count() == 0
               ? py::object(py::none())
               : sizes_type(histogram.min(), histogram.median(),
                            histogram.max());
  };
  // A Python dict keeps the order of insertion, so the caller sees the labels in the order of
  // by_objects().
  py::dict dict;
  for (const auto& [label, figures] : labels.by_objects()) {
    dict[path_text(*label)] =
        figures_type(figures->objects, figures->pictures, sizes(figures->width),
                     sizes(figures->height), sizes(figures->area));
  }
  return dict;
}

// Reads its keywords as mark() does but for check runs, then runs the check and turns the findings
// into Python tuples. The findings, the label statistics and the report are filled on the pass's
// thread and used here only after it has ended.
py::object check(const py::object& dataset, const py::object& labels,
                 const py::kwargs& keywords) {
  OptionValues values;
  py::dict host;
  read_keywords("check", true, keywords, {"cancel", "_cancel_flag"}, values,
                host);
  CheckSettings settings =
      make_check_settings(fs_path(dataset), label_list(labels));
  settings.fractions = values.float_coordinates ? FractionReading::kTowardZero
                                                : FractionReading::kRefused;
  // Left alone when not given, so what make_check_settings() chose holds.
  if (values.ignored) settings.ignored = *values.ignored;
  settings.decode = values.decode;
  const CheckOptions options{
      .jobs = jobs_to_take(values),
      .memory_budget = memory_budget_to_take(values),
      .selection = selection_to_take(values, settings.in_dir)};
  // When present, it hears the check on the pass's thread as a second listener beside the
  // collector of findings.
  std::optional<CheckReport> report;
  if (values.report) {
    py::dict recorded;
    recorded["labels"] = labels;
    report.emplace(settings, *values.report,
                   call_arguments(dataset, recorded, keywords));
  }
  LabelStatistics statistics;
  const std::vector<Finding> findings =
      run_hosted_check(settings, options, report ? &*report : nullptr,
                       cancel_keyword(host), statistics);
  // Reached only when the check ran to its end: an error, Ctrl-C or a cancel throws out of
  // run_hosted_check() first.
  if (report) report->finish();
  const py::object finding_type =
      py::module_::import("quillbox._types").attr("Finding");
  // Generic, as it serves both the line and the object number, either of which may be missing.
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
  return py::module_::import("quillbox._types")
      .attr("Findings")(list, label_figures(statistics));
}

// What a docstring says of the option table's keywords that `check` (a
// check or a marking run) takes: "jobs (-j, --jobs), memory (--memory)".
std::string keywords_doc(bool check) {
  std::string doc = "\n\nKeywords of the command's options: ";
  // Empty before the first keyword and ", " from then on, so the list neither starts nor ends with
  // a comma.
  const char* separator = "";
  for (const OptionSpec& option : option_table()) {
    if (option.keyword == nullptr || !applies_to(option, check)) continue;
    // For the short name 'j' the braces give the four characters "-j, "; an option without a short
    // name shows its long form alone.
    doc += separator + std::string(option.keyword) + " (" +
           (option.short_name != '\0'
                ? std::string{'-', option.short_name, ',', ' '}
                : "") +
           long_form(option) + ")";
    separator = ", ";
  }
  return doc + ".";
}

// The option table as (long name, Python keyword or None, applies to
// marking runs, applies to check runs) tuples.
py::list option_rows() {
  py::list rows;
  for (const OptionSpec& option : option_table()) {
    // Unlike keywords_doc(), this keeps the options that have no Python keyword.
    rows.append(py::make_tuple(
        option.long_name,
        option.keyword ? py::object(py::str(option.keyword)) : py::none(),
        applies_to(option, false), applies_to(option, true)));
  }
  return rows;
}

// The colour --colors auto gives `label` when it spreads none: its
// palette colour, as (blue, green, red).
py::tuple label_color(const std::string& label) {
  // cv::Scalar holds doubles, so the channels are cast to the ints that draw_boxes() takes as a
  // color.
  const cv::Scalar color = label_palette()[palette_index(label)];
  return py::make_tuple(static_cast<int>(color[0]), static_cast<int>(color[1]),
                        static_cast<int>(color[2]));
}

// The name of every kind of finding, as printed.
py::list finding_kind_names() {
  py::list names;
  // Relies on the kinds being numbered from 0 without a gap and on finding_kind_name() giving
  // "unknown" for the first number past the last. A gap would cut the list short there, and
  // another answer past the end would keep the loop running.
  for (int kind = 0;; ++kind) {
    const std::string_view name =
        finding_kind_name(static_cast<FindingKind>(kind));
    if (name == "unknown") return names;
    names.append(py::str(std::string(name)));
  }
}

// `program(argc, argv)` with `args` (program name first) as its argument
// vector, the GIL released; its exit status.
template <typename Program>
int run_program(const py::list& args, Program program) {
  // Owns the argument texts for the whole call. It is filled before a pointer into it is taken,
  // since adding a string may move the others and leave argv pointing at freed memory.
  std::vector<std::string> words;
  for (const py::handle& arg : args) words.push_back(fs_path(arg));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // argv ends with a null pointer, as main()'s does, and argc does not count it: three words give
  // an argc of 3 and four pointers.
  argv.push_back(nullptr);
  // What Python printed before the call comes before what the command
  // writes to the same descriptors.
  for (const char* stream : {"stdout", "stderr"}) {
    // Looked up at each call, since a program may have replaced the stream; it can also be None,
    // in a process without a console for example.
    const py::object file = py::module_::import("sys").attr(stream);
    if (!file.is_none()) file.attr("flush")();
  }
  return without_gil([&] {
    const int status = program(static_cast<int>(words.size()), argv.data());
    // Empties C's own buffers before the call returns, so that the command's output stands before
    // what Python prints next.
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
  });
}

// The quillbox command, run in this process.
int command_main(const py::list& args) {
  return run_program(args, [](int argc, char** argv) {
    // The command's signal handlers and settings for the call only: the
    // interpreter's own are back once it returns.
    const CommandProcessSettings settings;
    return run_command(argc, argv);
  });
}

// quillbox-merge, run in this process.
int merge_main(const py::list& args) { return run_program(args, run_merge); }

}  // namespace
}  // namespace quillbox::python3

PYBIND11_MODULE(_quillbox, m) {
  using namespace quillbox::python3;
  namespace py = pybind11;
  m.doc() = "The C++ core of the quillbox package; import quillbox instead.";
  m.attr("__version__") = QUILLBOX_VERSION;
  register_error_translator();
  // A pass on a daemon thread stops at a commit before the interpreter
  // goes, rather than being cut in the middle of writing a picture.
  py::module_::import("atexit").attr("register")(py::cpp_function([] {
    // stop_every_pass() waits for threads that may need the GIL to get out of run(), so holding it
    // here could leave both sides waiting. atexit handlers run before the interpreter is marked as
    // finalizing, so taking the GIL back afterwards does not end this thread.
    const py::gil_scoped_release unlocked;
    BackgroundPass::stop_every_pass();
  }));

  // Held by shared_ptr, the holder that cancel_keyword() casts to, so that Python and a running
  // pass can own one flag together.
  py::class_<CancelFlag, std::shared_ptr<CancelFlag>>(
      m, "_CancelFlag",
      "Stops the pass of the call it is given to (_cancel_flag=) at its next "
      "stop point once set, from any thread.")
      .def(py::init<>())
      .def("set", &CancelFlag::set)
      .def("is_set", &CancelFlag::is_set);

  // float_coordinates stands after kw_only(), so it cannot be given by position.
  m.def("read_boxes", &read_boxes, py::arg("xml_path"),
        py::arg("labels") = py::none(), py::arg("draw_other") = true,
        py::kw_only(), py::arg("float_coordinates") = false,
        R"(Reads one annotation file as the command does.

Returns (label_boxes, other_boxes), two lists of Box in the document order
of the annotation's objects: the boxes of the chosen labels (every label
when labels is None, else those of the list, matched exactly), and, when
draw_other is true and labels are named, the boxes of the other labels.
With float_coordinates, a coordinate with a fraction is read as the whole
pixel toward zero (int(float(text))), as the command's --float-coordinates.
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
Box (or of (xmin, ymin, xmax, ymax, label) sequences), or an (N, 4)
integer numpy array of (xmin, ymin, xmax, ymax) rows with labels a list
of their N captions (str, or None for "None"; all None when not given);
color a (blue, green, red) triple of ints from 0 to 255. Anything else raises TypeError or
ValueError, before anything is drawn.)");

  m.def("stamp_notice", &stamp, py::arg("image"), py::arg("text"),
        R"(Stamps text onto image, in place, as the command stamps "Missing XML"
and "No Labels": red, Hershey simplex at scale 2, 5 pixels thick, its
baseline starting at (50, 100) whatever the picture's size. image is as for
draw_boxes.)");

  // The docstrings end with the keywords of the option table, which the
  // signatures (dataset, labels, **keywords) do not show.
  static const std::string check_doc =
      std::string(
          R"(Checks the dataset as quillbox --check does, reading the annotations
and the pictures' headers only, writing and decoding nothing, and returns
its findings, in the order the command prints them, as Finding(kind,
file, line, picture, object, message) tuples: kind as printed (e.g.
"box-outside-picture"), the file at fault, the line of the element at
fault or None, the picture's base name, the object's number from 1 or
None, and the message. The list is a quillbox.Findings, whose labels
maps each label of the annotations checked to LabelFigures(objects,
pictures, width, height, area), as the report's "labels" give them, most
objects first.

labels None knows every label; a list knows those labels (any other is an
"unknown-label" finding). jobs, image_set, every, sample and seed as for
mark(): the check takes the same pictures as a run would; report=PATH
writes the JSON report of --check --report PATH. The check runs on a
thread of its own; Ctrl-C stops it between two entries, and so does
cancel once it is set (as for mark(): a threading.Event at once, anything
else with is_set() at the next hand-over), raising quillbox.Cancelled. Raises FileSystemError
when a folder cannot be listed. A keyword of an option that applies to
marking runs only (html=, say) is a TypeError, as --check --html is a
usage error.)") +
      keywords_doc(true);
  // The py::kwargs parameter needs no py::arg: keywords other than dataset and labels arrive in
  // it, and read_keywords() sorts or refuses them.
  m.def("check", &check, py::arg("dataset"), py::arg("labels") = py::none(),
        check_doc.c_str());

  m.def("_options", &option_rows,
        "The command's options as (long_name, keyword, marking, check).");

  m.def("render", &render, py::arg("jpg_path"), py::arg("xml_path"),
        py::arg("labels") = py::none(), py::arg("draw_other") = true,
        py::arg("export_empty") = true, py::arg("colors") = py::none(),
        R"(The picture the command writes for the picture jpg_path (NAME.jpg)
with the annotation xml_path (NAME.xml, in any folder; a missing one is
the entry of a picture without annotation), exactly as it is before it is
encoded, notices included: a numpy.ndarray of dtype uint8 and shape
(height, width, 3), BGR; None where the command writes nothing (no
picture without label when export_empty is false). labels, draw_other
and export_empty are as for mark(); colors is mark()'s colors, where
"auto" spreads the distinct colours over this picture's labels alone.
Raises the command's errors as mark() does.)");

  m.def("label_color", &label_color, py::arg("label"),
        R"(The colour, a (blue, green, red) triple, that --colors auto gives
label: one of a fixed palette, picked by a hash of the label's text, the
same in every run and every dataset. (A run with --colors auto first
spreads its ten most frequent labels over distinct palette colours, so
one of those may be drawn in another.))");

  m.def("_finding_kinds", &finding_kind_names,
        "The kinds of Finding, as the command prints them.");

  m.def("_main", &command_main, py::arg("args"),
        "Runs the quillbox command in this process and returns its exit "
        "status; see quillbox.__main__.");

  m.def("_merge_main", &merge_main, py::arg("args"),
        "Runs quillbox-merge in this process and returns its exit status; "
        "see quillbox.merge.");

  static const std::string mark_doc =
      std::string(
          R"(Marks the dataset as the quillbox command does, writing the same files
into dataset/label/, and returns MarkResult(marked, entries): the
summary's count of marked pictures, and an Entry(position, name, outcome,
output) for every picture, in listing order.

labels None chooses every label; a list chooses those labels, matched
exactly (a label is never cut at '|'). draw_other and export_empty are
the command's DRAW_OTHER and EXPORT_EMPTY; jobs its -j (None: its
default, the CPUs the process may run on under its CPU quota). The
console lines, summary included, go to on_line(line) in the order they
are committed, when given, and nowhere otherwise.

The pass runs on a thread of its own that never waits for the GIL: the
calling thread takes it every 50 ms (beside a busy Python thread, as soon
as it can) and at the end to hand the lines, progress and warnings over in
a batch, to run Python's signal handlers and to ask cancel; when the pass
is about to end it keeps the GIL once, for one switch interval at most. Ctrl-C (KeyboardInterrupt, or any exception
of a signal handler) stops the pass at its next commit, leaving the
files written so far and no temporary file; so does an exception that
on_line or progress raises (no later line is handed over), and cancel
once it is set, raising quillbox.Cancelled: a threading.Event is waited
on by a thread of its own, so that the pass stops at its next commit
whichever thread sets it; anything else with is_set() is asked at every
hand-over. A pass on a daemon thread is stopped alike
when the interpreter exits. Raises the command's errors as quillbox.Error
subclasses; the files of the pictures before the failing one stay. The
exception that ends a run has .entries, the Entry of every picture
committed before it, and .position, the listing position of the entry
the run ended at (None when it ended before any). html=True also writes the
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
progress(done, total), when given, is called for every entry the run
takes, with the entries done and their number. memory is the command's --memory,
the budget of the pictures in flight: a size such as "512M" or a number
of bytes (None: the command's default, half the memory left to the
process). A keyword None takes the command's default.)") +
      keywords_doc(false);
  // on_line, progress, cancel and the rest come in through py::kwargs too, so a misspelt one is
  // refused by read_keywords(), with a message naming mark(), and not by pybind11.
  m.def("mark", &mark, py::arg("dataset"), py::arg("labels") = py::none(),
        mark_doc.c_str());
}
