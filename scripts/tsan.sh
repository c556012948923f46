#!/usr/bin/env bash
# Builds quillbox and its tests with ThreadSanitizer in build-tsan/ and runs
# the tests of the parallel pass and the end-to-end tests of the command,
# whose runs use the default -j. Any report fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLBOX_BUILD_TESTS=ON -DQUILLBOX_TSAN=ON \
  -DQUILLBOX_BUILD_PYTHON_MODULE=OFF >/dev/null
cmake --build build-tsan -j"$(scripts/build_jobs.sh)" \
  --target quillbox quillbox_tests quillbox_cli_tests
# The settings reach the command that the end-to-end tests start too.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
build-tsan/quillbox_tests --gtest_brief=1 \
  --gtest_filter='ParallelPass*:MarkImages*:EntryListener*'
ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" -L end_to_end
