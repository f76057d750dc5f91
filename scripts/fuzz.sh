#!/bin/sh
# Runs one libFuzzer target for a while, starting from its committed seeds.
#
#   scripts/fuzz.sh TARGET SECONDS      e.g. scripts/fuzz.sh jbig2 300
#
# TARGET is a folder name under fuzz/corpus/ (the program is fuzz_TARGET).
# The fuzz preset (clang, libFuzzer, ASan + UBSan, coverage in every engine
# library) is configured into build/fuzz on first use, fuzz-reader into
# build/fuzz-reader for reader_* targets; VL_FUZZ_BUILD_DIR picks another
# folder. New inputs collect in <build>/fuzz-work/TARGET; a
# crashing or hanging input is written to <build>/fuzz-findings/TARGET/ and
# the script exits non-zero. Add each finding, once fixed, to
# fuzz/corpus/TARGET so that CI's replay keeps it fixed.
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 TARGET SECONDS" >&2
  exit 2
fi
target=$1
seconds=$2
case $seconds in
  '' | *[!0-9]*) echo "SECONDS must be a whole number" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
seeds=$root/fuzz/corpus/$target
if [ ! -d "$seeds" ]; then
  echo "no seed corpus fuzz/corpus/$target (targets: $(ls "$root/fuzz/corpus" | tr '\n' ' '))" >&2
  exit 2
fi
# The reader's formats (reader_* targets) need the reader libraries: their
# own preset and folder.
preset=fuzz
case $target in
  reader_*) preset=fuzz-reader ;;
esac
build=${VL_FUZZ_BUILD_DIR:-$root/build/$preset}
if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset "$preset" -B "$build")
fi
cmake --build "$build" --target "fuzz_$target"

work=$build/fuzz-work/$target
findings=$build/fuzz-findings/$target
mkdir -p "$work" "$findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# -rss_limit_mb and -timeout make a memory or time blow-up a finding too.
exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$findings/" "$work" "$seeds"
