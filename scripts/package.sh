#!/usr/bin/env bash
# Makes quillbox's Debian packages with cpack:
#   BUILD/quillbox_VERSION_ARCH.deb          the command, its manual and
#                                            completion, the documentation
#   BUILD/python3-quillbox_VERSION_ARCH.deb  the Python 3 package
#   scripts/package.sh            configures and builds build-package/ first
#   scripts/package.sh BUILD      builds and packages a folder already
#                                 configured
# The packages install under /usr; their Depends come from the libraries
# that their files link (dpkg-shlibdeps, which dpkg-dev provides).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --package
build=${1:-}
if [ -z "$build" ]; then
  build=build-package
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLBOX_BUILD_TESTS=OFF \
    -DQUILLBOX_BUILD_PYTHON_MODULE=OFF \
    -DQUILLBOX_PYTHON3_MODULE_DIR=lib/python3/dist-packages >/dev/null
fi
cmake --build "$build" -j"$(scripts/build_jobs.sh)"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/*.deb
