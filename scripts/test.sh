#!/usr/bin/env bash
# Installs what is missing, builds quillbox with its tests and runs them all.
# Arguments go to cmake, e.g. -DQUILLBOX_BUILD_PYTHON_MODULE=OFF to leave the
# Python 2.7 module out. Every compiler warning is an error here, as in CI
# (-DQUILLBOX_WERROR=OFF to build past one), at -O3 as Release builds: some
# warnings come only from what -O3 inlines (GCC's -Wrestrict on
# "literal" + std::string&&, say). Where clang-format-14 is installed, the
# C++ files' formatting is checked first, as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if command -v clang-format-14 >/dev/null && git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files '*.cpp' '*.h' | xargs clang-format-14 --dry-run -Werror
fi
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O3 -g -DNDEBUG" -DQUILLBOX_BUILD_TESTS=ON \
  -DQUILLBOX_WERROR=ON "$@" >/dev/null
cmake --build build-test -j"$(scripts/build_jobs.sh)"
ctest --test-dir build-test --output-on-failure -j"$(nproc)"
