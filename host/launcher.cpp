// quillbox-py2 ARGS...: runs the marking pass as the Python 2.7 host's main
// module. Starts the host with sys.argv = ["quillbox-py2", ARGS...] and
// initialises the module quillbox so that its __name__ is "__main__" while
// its name in sys.modules stays "quillbox". Exits 0 when the module's entry
// succeeds, 1 when it fails, after the host has printed its traceback.
//
// How: before the module is loaded, sys.modules["quillbox"] is set to a new,
// empty module object named "__main__", and the extension is then loaded
// with imp.load_dynamic("quillbox", path). The host's module creation
// (Py_InitModule4) looks the module up with PyImport_AddModule, which gives
// back the module already in sys.modules under that name rather than make a
// new one, and module creation never touches __name__. So the entry runs
// unchanged, on its ordinary path, with the __name__ the launcher gave; the
// host records the module under "quillbox" as for any extension (__file__,
// its extension table). Nothing of the host is patched.
#include <Python.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// The folder of this program's own file, with a trailing '/'.
std::string own_folder() {
  char path[PATH_MAX];
  const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (size <= 0) return "";
  const std::string exe(path, static_cast<size_t>(size));
  return exe.substr(0, exe.rfind('/') + 1);
}

// quillbox.so beside this program (as in the build tree), else where the
// install put it relative to this program.
std::string module_path() {
  const std::string folder = own_folder();
  std::string beside = folder + QUILLBOX_MODULE_FILE;
  if (::access(beside.c_str(), R_OK) == 0) return beside;
  return folder + QUILLBOX_INSTALLED_MODULE_FOLDER "/" QUILLBOX_MODULE_FILE;
}

// Loads quillbox.so as sys.modules["quillbox"], a module named "__main__".
// Returns false with the host's error pending.
bool load_as_main(const std::string& path) {
  PyObject* const module = PyModule_New("__main__");
  if (module == nullptr) return false;
  const int added =
      PyDict_SetItemString(PyImport_GetModuleDict(), "quillbox", module);
  Py_DECREF(module);
  if (added < 0) return false;
  PyObject* const imp = PyImport_ImportModule("imp");
  if (imp == nullptr) return false;
  PyObject* const loaded =
      PyObject_CallMethod(imp, const_cast<char*>("load_dynamic"),
                          const_cast<char*>("ss"), "quillbox", path.c_str());
  Py_DECREF(imp);
  Py_XDECREF(loaded);
  return loaded != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // The interpreter the module was built for: the host finds its own
  // standard library from this path, and sys.executable names it.
  static char program[] = QUILLBOX_PYTHON2_EXECUTABLE;
  Py_SetProgramName(program);
  Py_Initialize();

  static char launcher_name[] = "quillbox-py2";
  std::vector<char*> host_argv = {launcher_name};
  for (int k = 1; k < argc; ++k) host_argv.push_back(argv[k]);
  PySys_SetArgvEx(static_cast<int>(host_argv.size()), host_argv.data(), 0);

  const bool ok = load_as_main(module_path());
  if (!ok) PyErr_Print();
  Py_Finalize();
  return ok ? 0 : 1;
}
