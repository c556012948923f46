# Finds a Python 2.7 interpreter with its headers, for building extension
# modules and programs that embed it.
#
# Candidates, in order: QUILLBOX_PYTHON2 when set (and then only it);
# python2.7 on the PATH; the 2.7 versions that pyenv knows ($PYENV_ROOT,
# ~/.pyenv, /root/.pyenv, and `pyenv root` when pyenv is on the PATH). Each
# candidate is run and asked for its version and paths, so that a pyenv
# shim that is not set to a 2.7 is passed over.
#
# Sets Python2Host_FOUND, Python2Host_EXECUTABLE (the real interpreter, not
# a shim), Python2Host_INCLUDE_DIR, Python2Host_LIBRARY (libpython2.7),
# Python2Host_EXTENSION_SUFFIX, Python2Host_SITE_PACKAGES (relative to the
# interpreter's prefix, e.g. lib/python2.7/site-packages) and
# Python2Host_TRIED (what was tried, for error messages).

set(_candidates "")
if(QUILLBOX_PYTHON2)
  list(APPEND _candidates "${QUILLBOX_PYTHON2}")
else()
  find_program(_python27_on_path python2.7 NO_CACHE)
  if(_python27_on_path)
    list(APPEND _candidates "${_python27_on_path}")
  endif()
  set(_pyenv_roots "$ENV{PYENV_ROOT}" "$ENV{HOME}/.pyenv" "/root/.pyenv")
  find_program(_pyenv pyenv NO_CACHE
    HINTS "$ENV{PYENV_ROOT}/bin" "$ENV{HOME}/.pyenv/bin" "/root/.pyenv/bin")
  if(_pyenv)
    execute_process(COMMAND "${_pyenv}" root
      OUTPUT_VARIABLE _pyenv_root OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET RESULT_VARIABLE _pyenv_status)
    if(_pyenv_status EQUAL 0 AND _pyenv_root)
      list(APPEND _pyenv_roots "${_pyenv_root}")
    endif()
  endif()
  foreach(_root IN LISTS _pyenv_roots)
    if(_root)
      file(GLOB _versions "${_root}/versions/2.7.*/bin/python2.7")
      list(SORT _versions COMPARE NATURAL ORDER DESCENDING)
      list(APPEND _candidates ${_versions})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _candidates)
endif()

set(_query [=[
import sys, sysconfig, os
if sys.version_info[:2] != (2, 7):
    print('%d.%d' % sys.version_info[:2])
    sys.exit(0)
v = sysconfig.get_config_var
lib = os.path.join(v('LIBDIR'), v('LDLIBRARY'))
if not os.path.exists(lib):
    lib = os.path.join(v('LIBPL'), v('LDLIBRARY'))
prefix = sys.prefix
site = sysconfig.get_path('platlib')
if site.startswith(prefix + os.sep):
    site = site[len(prefix) + 1:]
print(';'.join(['%d.%d' % sys.version_info[:2], sys.executable,
                sysconfig.get_paths()['include'], lib, v('SO'), site]))
]=])

set(Python2Host_FOUND FALSE)
set(Python2Host_TRIED "")
foreach(_candidate IN LISTS _candidates)
  execute_process(COMMAND "${_candidate}" -c "${_query}"
    OUTPUT_VARIABLE _answer OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE _status)
  list(LENGTH _answer _fields)
  if(_status EQUAL 0 AND _fields EQUAL 1)
    list(APPEND Python2Host_TRIED "${_candidate} (Python ${_answer})")
    continue()
  elseif(NOT _status EQUAL 0 OR NOT _fields EQUAL 6)
    list(APPEND Python2Host_TRIED "${_candidate} (does not run)")
    continue()
  endif()
  list(GET _answer 2 _include)
  list(GET _answer 3 _library)
  if(NOT EXISTS "${_include}/Python.h")
    list(APPEND Python2Host_TRIED "${_candidate} (no ${_include}/Python.h)")
  elseif(NOT EXISTS "${_library}")
    list(APPEND Python2Host_TRIED "${_candidate} (no ${_library})")
  else()
    list(GET _answer 1 Python2Host_EXECUTABLE)
    set(Python2Host_INCLUDE_DIR "${_include}")
    set(Python2Host_LIBRARY "${_library}")
    list(GET _answer 4 Python2Host_EXTENSION_SUFFIX)
    list(GET _answer 5 Python2Host_SITE_PACKAGES)
    set(Python2Host_FOUND TRUE)
    break()
  endif()
endforeach()
if(NOT _candidates)
  set(Python2Host_TRIED "no python2.7 on the PATH and no pyenv 2.7 version")
endif()
