#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time on a copy of
# its seed corpus. Exits non-zero when a target crashes, leaks, breaks one of
# its checks or hangs; the failing input is left in the artifact directory.
#
#   tests/fuzz/run.sh [TARGET...]      (date pager pattern command template; default all)
#
# Environment:
#   FUZZ_SECONDS=N     time per target (default 30)
#   FUZZ_BUILD=DIR     build directory (default build-fuzz beside the sources)
#   FUZZ_ARTIFACTS=DIR where crashing inputs go (default zu-fuzz-artifacts in the
#                      temporary directory, outside the source tree)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
seconds="${FUZZ_SECONDS:-30}"
build="${FUZZ_BUILD:-$top/build-fuzz}"
artifacts="${FUZZ_ARTIFACTS:-${TMPDIR:-/tmp}/zu-fuzz-artifacts}"
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(date pager pattern command template)

# clang and the fuzzer runtime.
missing=()
command -v clang++ >/dev/null 2>&1 || missing+=(clang)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v make >/dev/null 2>&1 || missing+=(make)
if ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  missing+=(libclang-rt-14-dev)
fi
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
  echo "== installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

echo "== building the fuzz targets in $build"
CXX=clang++ cmake -S "$top" -B "$build" -DZU_FUZZ=ON -DZU_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fuzz_targets=()
for t in "${targets[@]}"; do fuzz_targets+=(--target "fuzz_$t"); done
cmake --build "$build" -j"$(nproc)" "${fuzz_targets[@]}"

mkdir -p "$artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

failed=()
for t in "${targets[@]}"; do
  seeds="$here/corpus/$t"
  [ -d "$seeds" ] || { echo "no seed corpus $seeds" >&2; exit 2; }
  mkdir -p "$work/$t"
  echo "== fuzz_$t for ${seconds}s"
  # New inputs go to the scratch corpus (first directory); the seeds stay as
  # committed. The targets' standard output is closed, and for the command
  # target, whose messages about long commands would flood the log, standard
  # error too (the fuzzer's own report still appears, but not the text of a
  # broken check: run the saved input by hand to see it). A unit taking 10 s
  # counts as a hang.
  mask=1
  [ "$t" = command ] && mask=3
  if "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -close_fd_mask="$mask" -print_final_stats=1 \
      -artifact_prefix="$artifacts/$t-" "$work/$t" "$seeds" >"$work/$t.log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units)' "$work/$t.log" || true
  else
    echo "!! fuzz_$t failed; the log ends:" >&2
    tail -n 60 "$work/$t.log" >&2
    ls -1 "$artifacts" | grep "^$t-" >&2 || true
    failed+=("$t")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz targets failed: ${failed[*]} (inputs in $artifacts)" >&2
  exit 1
fi
echo "== fuzz targets ran clean: ${targets[*]}"
