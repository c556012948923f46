#!/usr/bin/env bash
# Installs the Debian packages that building and testing quillbox need,
# when any is missing. Uses sudo when not run as root.
#   scripts/setup.sh          the build and the tests (sanitizer builds too)
#   scripts/setup.sh --fuzz   also clang and its libFuzzer runtime
#   scripts/setup.sh --package  also what pip and the Debian packages are
#                             built with (scripts/pip_test.sh, package.sh)
#   scripts/setup.sh --ci     also all of those, clang-format and clang-tidy,
#                             and Slurm, munge and GNU parallel (the recipe
#                             tests)
set -euo pipefail

# The Python 2.7 module also needs a Python 2.7 with its headers, which no
# Debian 12 package provides: the build finds pyenv's (~/.pyenv/versions/2.7.*)
# or the one -DQUILLBOX_PYTHON2 names.
packages=(cmake make g++ pkg-config libopencv-dev libexpat1-dev libgtest-dev
  python3-dev pybind11-dev python3-numpy python3-pytest python3-opencv
  libjpeg62-turbo-dev libpng-dev libtiff-dev libwebp-dev python3-jsonschema
  jq time mypy)
# The review page's browser tests run on node (the machine's own when it has
# one) with playwright-core from npm, which drives Debian's chromium.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
packaging=(python3-venv python3-skbuild dpkg-dev)
case "${1:-}" in
  --fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
  --package) packages+=("${packaging[@]}") ;;
  --ci) packages+=(clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14
    slurm-wlm munge parallel "${packaging[@]}") ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
    missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "setup: installing ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
fi

# Without chromium the browser tests report themselves skipped, so a
# machine where it cannot be installed still runs the rest of the suite.
if ! command -v chromium >/dev/null; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "setup: installing chromium" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq \
    --no-install-recommends chromium >/dev/null ||
    echo "setup: chromium cannot be installed: the browser tests will be skipped" >&2
fi

# playwright-core as the lock file pins it; it downloads no browser.
tests="$(dirname "$0")/../page/tests"
if [ ! -e "$tests/node_modules/.package-lock.json" ] ||
  [ "$tests/package-lock.json" -nt "$tests/node_modules/.package-lock.json" ]; then
  echo "setup: installing the page tests' npm packages" >&2
  (cd "$tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
