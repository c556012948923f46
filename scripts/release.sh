#!/usr/bin/env bash
# Builds quillbox as the README's install does (Release, -O3) in
# build-release/, with every compiler warning an error, and runs the
# suite there: the optimizer sees code, and warns about it, that
# RelWithDebInfo's -O2 does not. Arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUILLBOX_BUILD_TESTS=ON \
  -DQUILLBOX_WERROR=ON "$@" >/dev/null
cmake --build build-release -j"$(scripts/build_jobs.sh)"
ctest --test-dir build-release --output-on-failure -j"$(nproc)"
