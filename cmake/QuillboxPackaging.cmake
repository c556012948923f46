# The Debian packages that `cpack -G DEB` makes in a build folder
# (scripts/package.sh builds and makes both):
#   quillbox_VERSION_ARCH.deb          the install component quillbox: the
#                                      command, its manual and completion,
#                                      the documentation
#   python3-quillbox_VERSION_ARCH.deb  the component python3: the package
# Each one's Depends are the packages of the libraries its files link
# (dpkg-shlibdeps, from dpkg-dev), with what the Python package imports.

set(CPACK_PACKAGE_NAME quillbox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "quillbox maintainers <quillbox@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "draws the annotated boxes of a VOC-style dataset onto copies of its pictures")
set(CPACK_PACKAGE_DESCRIPTION
  "quillbox reads the pictures and XML annotations of an object-detection\n"
  "dataset and writes copies of the pictures with every box drawn and\n"
  "labelled, so that a person can look the annotations over.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL quillbox)
if(TARGET quillbox_python3)
  list(APPEND CPACK_COMPONENTS_ALL python3)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_QUILLBOX_PACKAGE_NAME quillbox)
set(CPACK_DEBIAN_QUILLBOX_PACKAGE_SECTION graphics)
# Tab completion needs bash-completion's loader.
set(CPACK_DEBIAN_QUILLBOX_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_COMPONENT_QUILLBOX_DESCRIPTION
  "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")

set(CPACK_DEBIAN_PYTHON3_PACKAGE_NAME python3-quillbox)
set(CPACK_DEBIAN_PYTHON3_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON3_PACKAGE_CONTROL_EXTRA
  "${PROJECT_SOURCE_DIR}/packaging/python3-quillbox/postinst"
  "${PROJECT_SOURCE_DIR}/packaging/python3-quillbox/prerm")
set(CPACK_COMPONENT_PYTHON3_DESCRIPTION
  "the quillbox pass for Python 3\nThe Python 3 package quillbox: mark(), check() and the pieces of the\npass, and python3 -m quillbox, the command.")
if(TARGET quillbox_python3)
  # The extension module is built for this interpreter's version only.
  string(REGEX REPLACE "^([0-9]+)\\.([0-9]+).*" "\\1;\\2" _python
    "${QUILLBOX_PYTHON3_VERSION}")
  list(GET _python 0 _major)
  list(GET _python 1 _minor)
  math(EXPR _next "${_minor} + 1")
  set(CPACK_DEBIAN_PYTHON3_PACKAGE_DEPENDS
    "python3 (>= ${_major}.${_minor}), python3 (<< ${_major}.${_next}), python3-numpy")
endif()

# The documentation for users of the command, and of the package.
install(FILES README.md docs/usage.md docs/check.md docs/report.md
    docs/report.schema.json docs/page.md docs/page-grid.png
    docs/page-viewer.png docs/pictures.md docs/scale.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillbox
  COMPONENT quillbox)
if(TARGET quillbox_python3)
  install(FILES docs/python3.md
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-quillbox
    COMPONENT python3)
endif()

include(CPack)
