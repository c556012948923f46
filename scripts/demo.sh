#!/usr/bin/env bash
# Installs what is missing, builds quillbox and marks the bundled sample
# dataset, choosing the labels dog and cat. The pictures land in
# sample/label/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUILLBOX_BUILD_TESTS=OFF \
  -DQUILLBOX_BUILD_PYTHON_MODULE=OFF >/dev/null
cmake --build build -j"$(nproc)" --target quillbox >/dev/null
build/quillbox sample 'dog|cat'
echo "marked pictures:"
ls -1 sample/label
