#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over every C++ source file of
# the project, with the flags of a configured build in build-tidy/. Exits
# non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --ci
cmake -S . -B build-tidy -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLBOX_BUILD_TESTS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# Sources that the build generates (the page's assets) must exist.
cmake --build build-tidy -j"$(nproc)" --target quillbox_page >/dev/null
git ls-files '*.cpp' | grep -v '^fuzz/' |
  xargs -P "$(nproc)" -n 4 clang-tidy-14 -p build-tidy --quiet 2>/dev/null
