#!/usr/bin/env bash
# Installs what is missing, builds quillbox with its tests and runs them all.
# Arguments go to cmake, e.g. -DQUILLBOX_BUILD_PYTHON_MODULE=OFF on a machine
# without Python 2.7.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLBOX_BUILD_TESTS=ON "$@" >/dev/null
cmake --build build-test -j"$(scripts/build_jobs.sh)"
ctest --test-dir build-test --output-on-failure -j"$(nproc)"
