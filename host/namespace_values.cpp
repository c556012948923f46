/*
 * Turns the record of a run into Python objects and binds them as globals of the module. Small
 * makers build one value apiece and return it as an owned PyRef; the dictionary or list that
 * receives the value takes a reference of its own, so the temporary can go at once. A failed host
 * call leaves its Python error pending and unwinds as HostErrorPending. XML elements go through
 * one builder per publication, which caches them by tree, so names that point into the same
 * annotation are bound to the same Python objects.
 */
#include "host/namespace_values.h"

#include <map>
#include <vector>

#include "host/py_ref.h"

namespace quillbox::host {
namespace {

PyRef text(const std::string& value) {
  // The length is passed, so NUL bytes inside the text survive and an empty text becomes an empty
  // str. The bytes are copied as they are, without decoding.
  return checked(PyString_FromStringAndSize(value.data(), value.size()));
}

PyRef integer(int64_t value) { return checked(PyInt_FromLong(value)); }

// Py_None comes without a reference to give away, and PyRef drops one when it goes, so one must be
// taken first.
PyRef none() { return PyRef::borrowed(Py_None); }

PyRef flag(bool value) { return checked(PyBool_FromLong(value)); }

PyRef optional_text(const std::optional<std::string>& value) {
  return value ? text(*value) : none();
}

PyRef text_list(const std::vector<std::string>& values) {
  PyRef list = checked(PyList_New(0));
  for (const std::string& value : values) {
    // PyList_Append adds its own reference and does not take over ours, so the temporary may be
    // released at the end of the statement.
    check_status(PyList_Append(list.get(), text(value).get()));
  }
  return list;
}

PyRef colour(const cv::Scalar& value) {
  // A Scalar holds four doubles, and variadic arguments are not converted to what "i" reads, hence
  // the casts. The fourth component is dropped: Scalar(0, 0, 255) gives (0, 0, 255).
  return checked(Py_BuildValue("(iii)", static_cast<int>(value[0]),
                               static_cast<int>(value[1]),
                               static_cast<int>(value[2])));
}

PyRef box(const LabeledBox& value) {
  // Named so that it lives until the tuple is built; "O" then adds the tuple's own reference.
  const PyRef label = optional_text(value.label_name);
  return checked(Py_BuildValue("(iiiiO)", value.xmin, value.ymin, value.xmax,
                               value.ymax, label.get()));
}

PyRef box_list(const std::vector<LabeledBox>& values) {
  PyRef list = checked(PyList_New(0));
  for (const LabeledBox& value : values) {
    check_status(PyList_Append(list.get(), box(value).get()));
  }
  return list;
}

PyRef bound(PyObject* globals, const char* name) {
  PyObject* const value = PyDict_GetItemString(globals, name);
  // PyDict_GetItemString reports a missing key as null without setting an error. The NameError is
  // set here because HostErrorPending promises its catcher a pending one.
  if (value == nullptr) {
    PyErr_Format(PyExc_NameError, "name '%.200s' is not defined", name);
    throw HostErrorPending();
  }
  return PyRef::borrowed(value);
}

// The picture as np.frombuffer(pixels, dtype=np.uint8).reshape(rows,
// columns, channels), or None when it was not decoded.
PyRef picture(const cv::Mat& im, PyObject* globals) {
  if (im.empty()) return none();
  // frombuffer sees one flat run of bytes. A Mat that is a view into a wider picture has gaps
  // between its rows, and clone() packs them; a continuous one is shared without a copy.
  const cv::Mat pixels = im.isContinuous() ? im : im.clone();
  const PyRef np = bound(globals, "np");
  // The str is a copy of the pixels, so later drawing on the Mat does not reach the array. For 240
  // rows and 320 columns of 3-byte pixels it holds 76800 * 3 = 230400 bytes.
  const PyRef bytes = checked(
      PyString_FromStringAndSize(reinterpret_cast<const char*>(pixels.data),
                                 pixels.total() * pixels.elemSize()));
  const PyRef frombuffer =
      checked(PyObject_GetAttrString(np.get(), "frombuffer"));
  const PyRef args = checked(PyTuple_Pack(1, bytes.get()));
  const PyRef kwargs = checked(PyDict_New());
  check_status(PyDict_SetItemString(
      kwargs.get(), "dtype",
      checked(PyObject_GetAttrString(np.get(), "uint8")).get()));
  const PyRef flat =
      checked(PyObject_Call(frombuffer.get(), args.get(), kwargs.get()));
  return checked(PyObject_CallMethod(flat.get(), const_cast<char*>("reshape"),
                                     const_cast<char*>("(iii)"), pixels.rows,
                                     pixels.cols, pixels.channels()));
}

// Builds the ET objects of parsed annotations, each tree once, so that
// tree, root, objs, obj and bbox share their elements as they would had ET
// parsed the file.
class ElementBuilder {
 public:
  explicit ElementBuilder(PyObject* et) : et_(et) {}

  // The pointer is borrowed from the cache and is valid while the builder lives. The recorded
  // index works here because the cache is filled in the tree's own index order.
  PyObject* element(const RecordedElement& recorded) {
    return elements(*recorded.tree)[recorded.index].get();
  }

  PyRef element_tree(const XmlTree& tree) {
    return checked(PyObject_CallMethod(et_, const_cast<char*>("ElementTree"),
                                       const_cast<char*>("(O)"),
                                       elements(tree)[XmlTree::kRoot].get()));
  }

  // The root's "object" children, as root.findall('object') gives them.
  PyRef objs(const XmlTree& tree) {
    const std::vector<PyRef>& all = elements(tree);
    PyRef list = checked(PyList_New(0));
    // The list receives the cached elements themselves, so an `obj` from this tree is identical to
    // its entry in `objs`.
    for (size_t index : tree.find_all(tree.root(), "object")) {
      check_status(PyList_Append(list.get(), all[index].get()));
    }
    return list;
  }

  PyObject* root(const XmlTree& tree) {
    return elements(tree)[XmlTree::kRoot].get();
  }

 private:
  const std::vector<PyRef>& elements(const XmlTree& tree) {
    // References into a std::map stay valid when other trees are added later. The key is the
    // tree's address, so a tree must outlive the builder; the record's shared pointers see to
    // that.
    std::vector<PyRef>& built = built_[&tree];
    if (!built.empty()) return built;
    // Every element first, then the children in document order: neither
    // step recurses, however deep the document.
    for (size_t k = 0; k < tree.size(); ++k) {
      const XmlElement& e = tree.element(k);
      // The length needs the cast because a variadic call would pass the size_t on unconverted,
      // while "s#" reads a Py_ssize_t.
      PyRef element = checked(PyObject_CallMethod(
          et_, const_cast<char*>("Element"), const_cast<char*>("(s#)"),
          e.tag.data(), static_cast<Py_ssize_t>(e.tag.size())));
      check_status(PyObject_SetAttrString(element.get(), "text",
                                          optional_text(e.text).get()));
      built.push_back(std::move(element));
    }
    for (size_t k = 0; k < tree.size(); ++k) {
      for (size_t child : tree.children(tree.element(k))) {
        // append returns a new reference to None, which `appended` holds just to release it. A
        // null result, meaning failure, throws.
        const PyRef appended = checked(
            PyObject_CallMethod(built[k].get(), const_cast<char*>("append"),
                                const_cast<char*>("(O)"), built[child].get()));
      }
    }
    return built;
  }

  // Borrowed: whoever makes the builder must keep the ET module alive.
  PyObject* et_;
  std::map<const XmlTree*, std::vector<PyRef>> built_;
};

// Both overloads leave the caller's reference alone, since the dictionary adds its own. One serves
// freshly made values, the other pointers borrowed from ElementBuilder.
class Publisher {
 public:
  explicit Publisher(PyObject* globals) : globals_(globals) {}
  void set(const char* name, const PyRef& value) {
    check_status(PyDict_SetItemString(globals_, name, value.get()));
  }
  void set(const char* name, PyObject* value) {
    check_status(PyDict_SetItemString(globals_, name, value));
  }

 private:
  PyObject* globals_;
};

}  // namespace

void publish_run_record(const RunRecord& record, PyObject* globals) {
  Publisher out(globals);
  if (const auto& s = record.settings) {
    out.set("in_dir", text(s->in_dir));
    const std::optional<std::vector<std::string>>& labels =
        s->choice.labels_to_draw;
    out.set("labels_to_draw", labels ? text_list(*labels) : none());
    out.set("draw_other_labels", flag(s->choice.draw_other_labels));
    out.set("export_empty_label_file", flag(s->export_empty_label_file));
    out.set("jpg_in_dir", text(s->jpg_in_dir));
    out.set("xml_in_dir", text(s->xml_in_dir));
    out.set("label_out_dir", text(s->label_out_dir));
    if (record.style_reached) {
      out.set("margin", integer(s->choice.margin));
      out.set("label_color", colour(s->style.label_color));
      out.set("other_color", colour(s->style.other_color));
      out.set("font", integer(s->style.font));
    }
  }
  if (record.names) {
    out.set("names", text_list(*record.names));
    out.set("num", integer(static_cast<int64_t>(record.names->size())));
  }
  if (record.total_draw_file) {
    out.set("total_draw_file", integer(*record.total_draw_file));
  }
  if (record.i) out.set("i", integer(static_cast<int64_t>(*record.i)));
  // Pointers to the optionals avoid copying the strings into the table; an unset one is skipped,
  // so its name stays unbound.
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"name", &record.name},
      {"ext", &record.ext},
      {"xml_in_file", &record.xml_in_file},
      {"jpg_in_file", &record.jpg_in_file},
      {"jpg_out_file", &record.jpg_out_file},
  };
  for (const auto& [name, value] : texts) {
    if (*value) out.set(name, text(**value));
  }
  if (record.im) out.set("im", picture(*record.im, globals));

  // Index 0 of the variant is the element form of bbox. A record without elements never looks up
  // ET.
  const bool any_element =
      record.tree || record.obj || (record.bbox && record.bbox->index() == 0);
  if (any_element) {
    // The temporary PyRef ends with this statement. From then on the binding in `globals` keeps ET
    // alive, so nothing in this block may rebind that name.
    ElementBuilder et(bound(globals, "ET").get());
    if (record.tree) {
      out.set("tree", et.element_tree(*record.tree));
      out.set("root", et.root(*record.tree));
      out.set("objs", et.objs(*record.tree));
    }
    // `obj` can belong to an earlier tree than `tree`: an annotation without objects replaces the
    // tree but leaves the last object in place. The builder then makes both trees.
    if (record.obj) out.set("obj", et.element(*record.obj));
    if (record.bbox) {
      if (const auto* element = std::get_if<RecordedElement>(&*record.bbox)) {
        out.set("bbox", et.element(*element));
      }
    }
  }
  // The drawn form of bbox is handled outside the block above because it is a plain tuple and
  // needs no ET.
  if (record.bbox) {
    if (const auto* drawn = std::get_if<LabeledBox>(&*record.bbox)) {
      out.set("bbox", box(*drawn));
    }
  }
  if (record.label_name)
    out.set("label_name", optional_text(*record.label_name));
  const std::pair<const char*, const std::optional<int64_t>*> corners[] = {
      {"xmin", &record.xmin},
      {"ymin", &record.ymin},
      {"xmax", &record.xmax},
      {"ymax", &record.ymax},
  };
  for (const auto& [name, value] : corners) {
    if (*value) out.set(name, integer(**value));
  }
  if (record.label_bboxes)
    out.set("label_bboxes", box_list(*record.label_bboxes));
  if (record.other_bboxes)
    out.set("other_bboxes", box_list(*record.other_bboxes));
  // These come from the last box drawn, while xmin to ymax above come from the last object read,
  // so the two sets may differ.
  if (const auto& drawn = record.drawn_box) {
    out.set("x1", integer(drawn->xmin));
    out.set("y1", integer(drawn->ymin));
    out.set("x2", integer(drawn->xmax));
    out.set("y2", integer(drawn->ymax));
  }
}

}  // namespace quillbox::host
