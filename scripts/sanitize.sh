#!/usr/bin/env bash
# Builds quillbox and its tests with AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer in build-sanitize/ and runs the whole suite,
# the end-to-end tests of the command included. Any report fails the test
# that triggered it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLBOX_BUILD_TESTS=ON -DQUILLBOX_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$(scripts/build_jobs.sh)"
# The settings reach the command that the end-to-end tests start too.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
