#!/usr/bin/env bash
# Installs the Python 3 package with pip, as a user would from the
# repository's root (pip install --no-build-isolation .), into a new
# virtual environment of Debian's python3 that sees the system's packages
# (numpy, scikit-build); then checks that it imports and marks the sample,
# that pip and importlib.metadata know it under the project's version, and
# that pip uninstalls it whole. Builds from a copy of the tracked files, so
# that the clone gets no _skbuild/ folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$work/src"
version=$(sed -n 's/^project(quillbox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

/usr/bin/python3 -m venv --system-site-packages "$work/venv"
pip=("$work/venv/bin/python" -m pip)
(cd "$work/src" && CMAKE_BUILD_PARALLEL_LEVEL="$(scripts/build_jobs.sh)" \
  "${pip[@]}" install --no-index --no-build-isolation --quiet .)
shown=$("${pip[@]}" show quillbox)
grep -qx "Version: $version" <<<"$shown" ||
  { echo "pip_test: pip show quillbox says: $shown" >&2; exit 1; }
cp -r sample "$work/dataset"
(cd "$work" && "$work/venv/bin/python" - "$version" "$work/venv" <<'PY')
import importlib.metadata
import os
import sys

import quillbox

version, venv = sys.argv[1:]
assert importlib.metadata.version("quillbox") == version, \
    importlib.metadata.version("quillbox")
assert quillbox.__version__ == version, quillbox.__version__
assert quillbox.__file__.startswith(venv + os.sep), quillbox.__file__
result = quillbox.mark("dataset")
assert result.marked == 4, result
assert sorted(os.listdir("dataset/label")) == [
    "missing_xml-unlabelled.jpg", "park.jpg", "sofa.jpg", "street.jpg",
    "yard.jpg"], os.listdir("dataset/label")
PY
"${pip[@]}" uninstall -y --quiet quillbox
if "$work/venv/bin/python" -c "import quillbox" 2>/dev/null; then
  echo "pip_test: quillbox still imports after pip uninstall" >&2
  exit 1
fi
if [ -n "$(find "$work/venv" -name 'quillbox*' -print -quit)" ]; then
  echo "pip_test: pip uninstall left files:" >&2
  find "$work/venv" -name 'quillbox*' >&2
  exit 1
fi
echo "pip_test: install, import, version, mark, uninstall: 1 passed, 0 failed"
