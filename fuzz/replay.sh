#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in
# build-fuzz/ and runs each for a few seconds from its seed corpus and the
# inputs of tests/regressions/ that are its own, so that the targets keep
# building and every earlier finding stays fixed.
#   fuzz/replay.sh [SECONDS]      default 5 per target
# Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
scripts/setup.sh --fuzz
build=build-fuzz
mkdir -p "$build"
(
  flock 9
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLBOX_BUILD_TESTS=OFF \
    -DQUILLBOX_BUILD_PYTHON_MODULE=OFF -DQUILLBOX_FUZZ=ON >/dev/null
  cmake --build "$build" -j"$(scripts/build_jobs.sh)" --target annotation_fuzzer \
    picture_fuzzer jpeg_turbo_fuzzer picture_info_fuzzer make_corpus >/dev/null
) 9>"$build/.build-lock"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A finding's input outlives the run, so that it can be replayed and kept
# in tests/regressions/.
findings="$build/findings"
mkdir -p "$findings"
mkdir -p "$work/annotation-seeds" "$work/picture-seeds"
"$build/fuzz/make_corpus" "$work/annotation-seeds" "$work/picture-seeds"
for target in annotation picture picture_info jpeg_turbo; do
  # The picture targets share the picture seeds and regressions.
  kind=picture
  # The time limits catch hangs, not slowness, so a loaded machine passes:
  # fuzz/run.sh holds an annotation to a second. A picture seed declares
  # 20000x20000 pixels, which the decoder fills in.
  case "$target" in
    annotation) kind=annotation
                options=(-max_len=1048576 -timeout=30
                         -dict=fuzz/annotation.dict) ;;
    *) options=(-max_len=262144 -timeout=120) ;;
  esac
  # A single allocation may go above the memory limit: the image library
  # reserves a TIFF's strip buffer by the strip height the file declares,
  # which may be far taller than the picture (up to 4 GiB, of which it
  # touches the picture's rows only; tests/regressions/ has one).
  # New inputs go to a scratch corpus; the regressions are read from it.
  mkdir -p "$work/$target-corpus"
  for input in tests/regressions/"$kind"-*; do
    [ -e "$input" ] && cp "$input" "$work/$target-corpus/"
  done
  echo "fuzz/replay.sh: $target: $(ls "$work/$target-corpus" | wc -l)" \
    "regressions, $(ls "$work/$kind-seeds" | wc -l) seeds, ${seconds} s"
  "$build/fuzz/${target}_fuzzer" "${options[@]}" -rss_limit_mb=2048 \
    -malloc_limit_mb=4096 \
    -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix="$findings/$target-" "$work/$target-corpus" "$work/$kind-seeds" \
    2>"$work/$target.log" || {
    tail -40 "$work/$target.log" >&2
    echo "fuzz/replay.sh: $target: a finding (the log's end is above; its input is in $findings/)" >&2
    exit 1
  }
done
