#include "host/module_entry.h"

#include <exception>
#include <string>
#include <vector>

#include "host/error_conversion.h"
#include "host/host_console.h"
#include "host/host_version.h"
#include "host/namespace_values.h"
#include "host/py_ref.h"
#include "host/run_record.h"
#include "host/traceback_record.h"
#include "run/mark_images.h"
#include "run/run_settings.h"

namespace quillbox::host {
namespace {

constexpr char kModuleName[] = "quillbox";
// Names the entry in the traceback of a failed import.
constexpr char kRecordName[] = "init quillbox";
constexpr int kHostApiVersion = 1013;

// The module offers no functions: the table holds only its end marker.
PyMethodDef kNoMethods[] = {{nullptr, nullptr, 0, nullptr}};

// The entry's own references, held for the life of the process; the
// module's is dropped when the entry fails.
PyObject* g_module = nullptr;
PyObject* g_namespace = nullptr;
PyObject* g_builtins = nullptr;

void hold(PyObject*& held, PyObject* borrowed) {
  Py_INCREF(borrowed);
  Py_XDECREF(held);
  held = borrowed;
}

// The host modules, in the order they are imported, each with the line
// that its traceback record names.
struct HostModule {
  const char* name;
  const char* from_list;  // the one name of the from-list, or null
  const char* bound_as;
  int line;
};
const HostModule kHostModules[] = {
    {"cv2", nullptr, "cv2", __LINE__},
    {"math", nullptr, "math", __LINE__},
    {"numpy", nullptr, "np", __LINE__},
    {"os", nullptr, "os", __LINE__},
    {"sys", nullptr, "sys", __LINE__},
    {"shutil", nullptr, "shutil", __LINE__},
    {"xml.etree.ElementTree", "*", "ET", __LINE__},
};

// The failure path of the entry, for the step at `line`: adds the record
// "init quillbox" once the namespace exists, and drops the module. Before
// the module exists, the pending error (or ImportError "init quillbox")
// is reported as it is.
void fail(int line) {
  if (g_module == nullptr) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, kRecordName);
    return;
  }
  if (g_namespace != nullptr) {
    add_traceback_record(kRecordName, __FILE__, line, g_namespace);
  }
  Py_CLEAR(g_module);
}

// `name` as the module's code would read it: from the namespace, else from
// the builtins module; NameError when neither has it.
PyRef lookup_name(const char* name) {
  if (PyObject* const value = PyDict_GetItemString(g_namespace, name)) {
    return PyRef::borrowed(value);
  }
  PyRef value(PyObject_GetAttrString(g_builtins, name));
  if (!value && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    PyErr_Format(PyExc_NameError, "name '%.200s' is not defined", name);
  }
  return value;
}

// sys.argv of the bound `sys`, as the byte strings the host holds.
bool host_argv(std::vector<std::string>& argv) {
  const PyRef sys = lookup_name("sys");
  if (!sys) return false;
  const PyRef list(PyObject_GetAttrString(sys.get(), "argv"));
  if (!list) return false;
  const PyRef items(PySequence_Fast(list.get(), "sys.argv is not a list"));
  if (!items) return false;
  for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(items.get()); ++k) {
    char* data;
    Py_ssize_t size;
    if (PyString_AsStringAndSize(PySequence_Fast_GET_ITEM(items.get(), k),
                                 &data, &size) < 0) {
      return false;
    }
    argv.emplace_back(data, size);
  }
  return true;
}

// Runs the marking pass with sys.argv, its lines going to sys.stdout, and
// binds the values it reached in the namespace, whether it completed or
// failed. Returns false with the host error pending that the failure
// stands for.
bool run_marking_pass() {
  std::vector<std::string> argv;
  if (!host_argv(argv)) return false;

  RunRecord record;
  RunRecorder recorder(record);
  // The record takes each entry's values in listing order; the module's
  // run is one thread's, as its host expects, so it keeps one job.
  RunOptions options;
  options.jobs = 1;
  options.decode_every_picture = true;
  options.trace_entries = true;
  // As the module always has: label/ is made before JPEGImages/ is listed.
  options.make_output_folder_first = true;
  options.features.push_back(&recorder);
  std::exception_ptr failure;
  try {
    record.settings = make_run_settings(argv);
    HostConsole console;
    mark_images(*record.settings, console, options);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    set_host_error(failure, PyDict_GetItemString(g_namespace, "ET"));
  }

  // The values are bound with the run's error set aside; that error, not
  // one of binding, is what the host reports.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  bool published = true;
  try {
    publish_run_record(record, g_namespace);
  } catch (...) {
    set_host_error(std::current_exception(), nullptr);
    published = false;
  }
  if (!failure) return published;
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
  return false;
}

// Warns (RuntimeWarning, through the host's warning settings) when the
// host's version differs in its major or minor digit from the one the
// module was compiled for. Returns false, with the error pending, only
// when the host has turned that warning into an error.
bool check_host_version() {
  char expected[4];
  char actual[4];
  PyOS_snprintf(expected, sizeof expected, "%d.%d", PY_MAJOR_VERSION,
                PY_MINOR_VERSION);
  PyOS_snprintf(actual, sizeof actual, "%s", host_version_text());
  if (expected[0] == actual[0] && expected[2] == actual[2]) return true;
  char message[200];
  PyOS_snprintf(message, sizeof message,
                "compiletime version %s of module '%.100s' does not match "
                "runtime version %s",
                expected, kModuleName, actual);
  return PyErr_WarnEx(nullptr, message, 1) == 0;
}

// The module that the builtins' __import__ (looked up anew) gives for
// `name` with `globals`, empty locals, `from_list` (empty when null) and
// level -1. Null, with the host's error pending, when the import fails.
PyRef import_host_module(PyObject* builtins, PyObject* globals,
                         const char* name, const char* from_list) {
  const PyRef import(PyObject_GetAttrString(builtins, "__import__"));
  if (!import) return PyRef();
  const PyRef py_name(PyString_FromString(name));
  const PyRef locals(PyDict_New());
  const PyRef from(from_list ? Py_BuildValue("[s]", from_list) : PyList_New(0));
  const PyRef level(PyInt_FromLong(-1));
  if (!py_name || !locals || !from || !level) return PyRef();
  return PyRef(PyObject_CallFunctionObjArgs(import.get(), py_name.get(),
                                            globals, locals.get(), from.get(),
                                            level.get(), nullptr));
}

void init_module() {
  if (!check_host_version()) return fail(__LINE__);

  PyObject* const module = Py_InitModule4_64(kModuleName, kNoMethods, nullptr,
                                             nullptr, kHostApiVersion);
  if (module == nullptr) return fail(__LINE__);
  hold(g_module, module);
  PyObject* const globals = PyModule_GetDict(module);
  if (globals == nullptr) return fail(__LINE__);
  hold(g_namespace, globals);
  PyObject* const builtins = PyImport_AddModule("__builtin__");
  if (builtins == nullptr) return fail(__LINE__);
  hold(g_builtins, builtins);
  if (PyObject_SetAttrString(module, "__builtins__", builtins) < 0) {
    return fail(__LINE__);
  }
  // A host whose builtins lack range is one the pass cannot count on.
  if (!lookup_name("range")) return fail(__LINE__);

  for (const HostModule& m : kHostModules) {
    const PyRef imported =
        import_host_module(builtins, globals, m.name, m.from_list);
    if (!imported ||
        PyDict_SetItemString(globals, m.bound_as, imported.get()) < 0) {
      return fail(m.line);
    }
  }

  // The entry never changes __name__: only a host that initialises the
  // module as its main module gets a run.
  const PyRef name = lookup_name("__name__");
  if (!name) return fail(__LINE__);
  const PyRef main_name(PyString_FromString("__main__"));
  if (!main_name) return fail(__LINE__);
  const int is_main =
      PyObject_RichCompareBool(name.get(), main_name.get(), Py_EQ);
  if (is_main < 0) return fail(__LINE__);
  if (is_main && !run_marking_pass()) return fail(__LINE__);

  const PyRef test(PyDict_New());
  if (!test || PyDict_SetItemString(globals, "__test__", test.get()) < 0) {
    return fail(__LINE__);
  }
}

}  // namespace
}  // namespace quillbox::host

PyMODINIT_FUNC initquillbox(void) {
  try {
    quillbox::host::init_module();
  } catch (...) {
    // Only running out of memory can bring an exception this far.
    quillbox::host::set_host_error(std::current_exception(), nullptr);
    quillbox::host::fail(__LINE__);
  }
}
