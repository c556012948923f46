#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in
# build-fuzz/ and runs one of them:
#   fuzz/run.sh TARGET SECONDS [WORKERS]
# TARGET is "annotation", "picture" (the run's per-entry work),
# "picture_info" (picture/ alone: headers checked against the decode) or
# "jpeg_turbo"; the last two start from the picture seeds. The seed
# corpus is made afresh by
# make_corpus; inputs that add coverage collect in build-fuzz/corpus/TARGET,
# findings (crash-*, leak-*, timeout-*, oom-*) in build-fuzz/findings/TARGET.
# Exits 1 when there is any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh annotation|picture|picture_info|jpeg_turbo SECONDS [WORKERS]" >&2
  exit 2
fi
target=$1
seconds=$2
workers=${3:-1}
case "$target" in
  # An annotation up to 1 MB must be read within a second.
  annotation) options=(-max_len=1048576 -timeout=1
                       -dict=fuzz/annotation.dict) ;;
  # Pictures may take the decoder a while up to the size limit.
  picture|picture_info|jpeg_turbo) options=(-max_len=262144 -timeout=20) ;;
  *) echo "fuzz/run.sh: unknown target '$target'" >&2; exit 2 ;;
esac

scripts/setup.sh --fuzz
build=build-fuzz
# Two runs may start together; one builds while the other waits.
mkdir -p "$build"
(
  flock 9
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLBOX_BUILD_TESTS=OFF \
    -DQUILLBOX_BUILD_PYTHON_MODULE=OFF \
    -DQUILLBOX_FUZZ=ON >/dev/null
  cmake --build "$build" -j8 --target annotation_fuzzer picture_fuzzer \
    jpeg_turbo_fuzzer picture_info_fuzzer make_corpus >/dev/null
) 9>"$build/.build-lock"

seed_kind=$target
case "$target" in jpeg_turbo|picture_info) seed_kind=picture ;; esac
seeds="$build/seeds/$target"
corpus="$build/corpus/$target"
findings="$build/findings/$target"
rm -rf "$build/seeds/annotation.tmp.$$" "$build/seeds/picture.tmp.$$"
mkdir -p "$seeds" "$corpus" "$findings" \
  "$build/seeds/annotation.tmp.$$" "$build/seeds/picture.tmp.$$"
"$build/fuzz/make_corpus" "$build/seeds/annotation.tmp.$$" \
  "$build/seeds/picture.tmp.$$"
rm -rf "$seeds"
mv "$build/seeds/$seed_kind.tmp.$$" "$seeds"
rm -rf "$build/seeds/annotation.tmp.$$" "$build/seeds/picture.tmp.$$"

# Fork mode keeps going after a finding, so one run covers its whole time
# and reports every finding at the end. A single allocation may go above
# the memory limit: the image library reserves a TIFF's strip buffer by the
# strip height the file declares, which may be far taller than the picture
# (up to 4 GiB, of which it touches the picture's rows only).
status=0
"$build/fuzz/${target}_fuzzer" "${options[@]}" -rss_limit_mb=2048 \
  -malloc_limit_mb=4096 \
  -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$findings/" "$corpus" "$seeds" || status=$?

shopt -s nullglob
found=("$findings"/*)
echo "fuzz/run.sh: $target: ${#found[@]} finding(s) in $findings," \
  "$(ls "$corpus" | wc -l) corpus inputs, fuzzer status $status"
((${#found[@]} == 0 && status == 0))
