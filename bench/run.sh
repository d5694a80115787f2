#!/usr/bin/env bash
# Benchmarks zu side by side with find, xargs and fd on synthetic trees and
# prints one table. See bench/README.md.
#
#   bench/run.sh [--quick]
#
# Environment:
#   ZU=PATH       use this zu binary instead of building one (Release) in build-bench/
#   BENCH_RUNS=N  timed runs per command (at least 5; default 10 for the walks, 5 for
#                 the cases that start one process per file)
#   BENCH_BIG=0|1 the peak-memory case at 1,000,000 files (default 1; 0 with --quick)
#   BENCH_KEEP=1  keep the temporary directory (its path is printed)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
top="$(dirname "$here")"

quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/run.sh: unknown argument: $arg" >&2; exit 2 ;;
  esac
done

if [ "$quick" = 1 ]; then
  walk_files=20000;  walk_dirs=200     # cases 1, 2, 7
  exec_files=200;    exec_dirs=4       # cases 3, 4
  batch_files=2000;  batch_dirs=20     # case 5
  list_lines=200                       # case 6
  big_files=100000;  big_dirs=1000     # case 7, second size
  big="${BENCH_BIG:-0}"
else
  walk_files=200000; walk_dirs=2000
  exec_files=2000;   exec_dirs=20
  batch_files=20000; batch_dirs=200
  list_lines=2000
  big_files=1000000; big_dirs=10000
  big="${BENCH_BIG:-1}"
fi
runs_walk="${BENCH_RUNS:-10}"
runs_exec="${BENCH_RUNS:-5}"
for r in "$runs_walk" "$runs_exec"; do
  if ! [ "$r" -ge 5 ] 2>/dev/null; then
    echo "bench/run.sh: BENCH_RUNS must be a number of at least 5" >&2
    exit 2
  fi
done

# --- tools --------------------------------------------------------------------
# command:package pairs; only the missing ones are installed.
need=(hyperfine:hyperfine fdfind:fd-find find:findutils xargs:findutils
      /usr/bin/time:time jq:jq cc:gcc)
if [ -z "${ZU:-}" ]; then need+=(cmake:cmake c++:g++ make:make); fi
missing=()
for pair in "${need[@]}"; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || missing+=("${pair##*:}")
done
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
  echo "== installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# --- zu -------------------------------------------------------------------------
if [ -z "${ZU:-}" ]; then
  echo "== building zu (Release) in build-bench/"
  cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DZU_TESTS=OFF >/dev/null
  cmake --build "$top/build-bench" --target zu -j"$(nproc)" >/dev/null
  ZU="$top/build-bench/zu"
fi
ZU="$(cd "$(dirname "$ZU")" && pwd)/$(basename "$ZU")"
[ -x "$ZU" ] || { echo "bench/run.sh: no zu at $ZU" >&2; exit 2; }

# --- work area ------------------------------------------------------------------
W="$(mktemp -d)"
cleanup() {
  if [ "${BENCH_KEEP:-0}" = 1 ]; then
    echo "kept $W"
    return
  fi
  # Large trees go faster removed in parallel.
  find "$W" -mindepth 2 -maxdepth 2 -type d -print0 2>/dev/null | xargs -0 -r -P"$(nproc)" rm -rf
  rm -rf "$W"
}
trap cleanup EXIT
mkdir "$W/tmp" "$W/out"
# zu's batch file goes to TEMP; outside the trees, so no walk meets it.
export TEMP="$W/tmp" TMP="$W/tmp"
export TZ=UTC LC_ALL=C
cc -O2 -o "$W/mktree" "$here/mktree.c"

q() { printf '%q' "$1"; }
Z="$(q "$ZU")"

mktree() {  # NAME FILES DIRS
  local t0 t1
  t0=$(date +%s.%N)
  "$W/mktree" "$W/$1" "$2" "$3"
  t1=$(date +%s.%N)
  printf '== tree %s: %d files in %d directories (%s s)\n' "$1" "$2" "$3" \
    "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')"
}

# --- same-files check -------------------------------------------------------------
# Runs each shell command in the directory given, keeps the absolute paths (or
# lines) it printed, sorted, and compares them. Sets SAME to "yes (N)" or "no".
normalize() {
  sed -e '/^Total Files [0-9,]* Total Bytes [0-9,]*$/d' -e 's|/\./|/|g' -e 's|^\./||' | sort
}
check_same() {  # CASE DIR CMD...
  local c="$1" dir="$2"; shift 2
  local i=0 first="" ok=1 n
  for cmd in "$@"; do
    (cd "$dir" && sh -c "$cmd") 2>"$W/out/$c.$i.err" | normalize >"$W/out/$c.$i"
    if [ -z "$first" ]; then
      first="$W/out/$c.$i"
    elif ! cmp -s "$first" "$W/out/$c.$i"; then
      ok=0
      echo "   differs: [$1] and [$cmd]" >&2
      diff "$first" "$W/out/$c.$i" | head -5 >&2 || true
    fi
    i=$((i + 1))
  done
  n=$(wc -l <"$first")
  if [ "$ok" = 1 ]; then SAME="yes ($n)"; else SAME="no"; any_differ=1; fi
}

# --- table ------------------------------------------------------------------------
rows=()
any_differ=0
add_row() {  # CASE PEER ZU PEERVAL RATIO TARGET SAME
  rows+=("$(printf '%-30s|%-16s|%12s|%12s|%7s|%7s|%s' "$@")")
}
fmt_ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# Runs one hyperfine call in DIR: CASE DIR RUNS TARGET SHELLMODE, then NAME CMD
# pairs, zu first. SHELLMODE is "none" (-N) or "sh" (commands that need a pipe; hyperfine then
# subtracts the shell's own start-up from every command alike).
bench() {
  local c="$1" dir="$2" runs="$3" target="$4" shell="$5"; shift 5
  local args=() names=()
  while [ "$#" -gt 0 ]; do
    names+=("$1"); args+=(-n "$1" "$2"); shift 2
  done
  local json="$W/out/$c.json" shellopt=(-N)
  [ "$shell" = none ] || shellopt=(--shell="$shell")
  echo "== case $c"
  (cd "$dir" && hyperfine "${shellopt[@]}" --warmup 2 --runs "$runs" --export-json "$json" "${args[@]}")
  local zu_s peer_s t
  zu_s=$(jq -r '.results[0].median' "$json")
  for ((i = 1; i < ${#names[@]}; i++)); do
    peer_s=$(jq -r ".results[$i].median" "$json")
    t="-"; [ "$i" = 1 ] && t="$target"
    add_row "$c" "${names[$i]}" "$(fmt_ms "$zu_s")" "$(fmt_ms "$peer_s")" "$(ratio "$zu_s" "$peer_s")" "$t" "$SAME"
  done
}

# Peak resident set size in KiB of a command run in DIR: median of three runs.
peak_kib() {  # DIR CMD
  local v=()
  for _ in 1 2 3; do
    (cd "$1" && eval "/usr/bin/time -f %M -o \"\$W/out/rss\" $2" >/dev/null 2>&1) || true
    v+=("$(tail -n1 "$W/out/rss")")
  done
  printf '%s\n' "${v[@]}" | sort -n | sed -n 2p
}
rss_case() {  # CASE DIR
  local c="$1" d="$2" z p fd
  echo "== case $c"
  z=$(peak_kib "$d" "$Z 'true @n' '*.nomatch' /s")
  p=$(peak_kib "$d" "find $(q "$d") -iname '*.nomatch'")
  fd=$(peak_kib "$d" "fdfind -j1 -u -g '*.nomatch' $(q "$d")")
  add_row "$c" "find" "$z KiB" "$p KiB" "$(ratio "$z" "$p")" "1.10" "$SAME"
  add_row "$c" "fdfind -j1" "$z KiB" "$fd KiB" "$(ratio "$z" "$fd")" "-" "$SAME"
  if [ "$z" -ge 8192 ]; then echo "   zu peak RSS $z KiB is not below 8 MiB" >&2; fi
}

echo "== zu: $ZU"
echo "== $(hyperfine --version), $(find --version | head -1), $(fdfind --version), cores: $(nproc)"

mktree walk "$walk_files" "$walk_dirs"
mktree exec "$exec_files" "$exec_dirs"
mktree batch "$batch_files" "$batch_dirs"
T="$W/walk"; TE="$W/exec"; TB="$W/batch"
qT="$(q "$T")"; qTE="$(q "$TE")"; qTB="$(q "$TB")"

# The list of case 6: existing files' paths relative to the exec tree.
(cd "$TE" && find . -type f | sort | head -n "$list_lines") >"$W/list"
[ "$(wc -l <"$W/list")" -eq "$list_lines" ] || {
  (cd "$TE" && find . -type f | sort) | awk -v n="$list_lines" '{ a[NR] = $0 } END { for (i = 0; i < n; i++) print a[i % NR + 1] }' >"$W/list"
}
qL="$(q "$W/list")"

# Case 1: walk only, nothing matches. The check also runs the same walk with a
# pattern that matches a thirtieth of the tree (collected in one batch run).
check_same 1 "$T" \
  "$Z 'echo \$PWD/@n' '*.nomatch' /s" \
  "find $qT -iname '*.nomatch'" \
  "fdfind -j1 -u -g '*.nomatch' $qT"
s1="$SAME"
check_same 1p "$T" \
  "$Z 'echo \$PWD/@n' '*7.c' /s /b" \
  "find $qT -iname '*7.c'" \
  "fdfind -j1 -u -g '*7.c' $qT"
SAME="$s1, *7.c: $SAME"
bench "1 walk, no match" "$T" "$runs_walk" 0.70 none \
  zu "$Z 'true @n' '*.nomatch' /s" \
  "find" "find $qT -iname '*.nomatch'" \
  "fdfind -j1" "fdfind -j1 -u -g '*.nomatch' $qT"

# Case 2: walk and test every entry's date; the check adds a bound that half
# the files pass.
check_same 2 "$T" \
  "$Z 'echo \$PWD/@n' '*' /s 'd}1/1/2030'" \
  "find $qT -newermt 2030-01-01"
s2="$SAME"
check_same 2p "$T" \
  "$Z 'echo \$PWD/@n' '*' /s 'd}1/1/2025' /b" \
  "find $qT -type f -newermt 2025-01-01"
SAME="$s2, 2025: $SAME"
bench "2 walk + date test" "$T" "$runs_walk" 0.80 none \
  zu "$Z 'true @n' '*' /s 'd}1/1/2030'" \
  "find -newermt" "find $qT -newermt 2030-01-01"

# Case 3: one shell per file.
check_same 3 "$TE" \
  "$Z 'echo \$PWD/@n' '*' /s" \
  "find $qTE -type f -execdir sh -c 'echo \"\$PWD/\$1\"' sh {} ';'"
bench "3 shell per file" "$TE" "$runs_exec" 1.00 none \
  zu "$Z 'true @n' '*' /s" \
  "find -execdir sh" "find $qTE -type f -execdir sh -c 'true \"\$1\"' sh {} ';'"

# Case 4: one program per file, no shell.
check_same 4 "$TE" \
  "$Z '/usr/bin/realpath @n' '*' /s /x" \
  "find $qTE -type f -execdir /usr/bin/realpath {} ';'" \
  "fdfind -j1 -u -t f -x /usr/bin/realpath"
bench "4 program per file" "$TE" "$runs_exec" 0.95 none \
  zu "$Z '/bin/true @n' '*' /s /x" \
  "find -execdir" "find $qTE -type f -execdir /bin/true {} ';'" \
  "fdfind -j1 -x" "fdfind -j1 -u -t f -x /bin/true"

# Case 5: one shell for all (zu's batch file against a pipe into sh).
check_same 5 "$TB" \
  "$Z 'echo \$PWD/@n' '*' /s /b" \
  "find $qTB -type f -printf 'echo %p\n' | sh"
bench "5 one shell for all" "$TB" "$runs_walk" 1.10 sh \
  zu "$Z 'true @n' '*' /s /b" \
  "find | sh" "find $qTB -type f -printf 'true %p\n' | sh"

# Case 6: names from standard input. This hyperfine has no --input option, so
# both sides read the list through the same sh -c redirection.
check_same 6 "$TE" \
  "$Z '/bin/echo @n' /x < $qL" \
  "xargs -d '\n' -n1 /bin/echo < $qL"
bench "6 names from stdin" "$TE" "$runs_exec" 1.00 none \
  zu "sh -c \"exec $Z '/bin/true @n' /x < $qL\"" \
  "xargs -n1" "sh -c \"exec xargs -d '\\\\n' -n1 /bin/true < $qL\""

# Case 7: peak memory of case 1's commands.
SAME="$s1"
rss_case "7 peak RSS, $walk_files files" "$T"
if [ "$big" = 1 ]; then
  mktree big "$big_files" "$big_dirs"
  check_same 7b "$W/big" \
    "$Z 'echo \$PWD/@n' '*.nomatch' /s" \
    "find $(q "$W/big") -iname '*.nomatch'"
  rss_case "7 peak RSS, $big_files files" "$W/big"
fi

# --- the table ----------------------------------------------------------------
echo
echo "cores: $(nproc); medians of hyperfine runs (warm-up 2); ratio = zu / peer; target = the ratio to reach"
printf '%-30s|%-16s|%12s|%12s|%7s|%7s|%s\n' "case" "peer" "zu" "peer value" "ratio" "target" "same files"
printf '%s\n' "------------------------------+----------------+------------+------------+-------+-------+-----------"
printf '%s\n' "${rows[@]}"
if [ "$any_differ" = 1 ]; then
  echo "same files: no in at least one case (see above)" >&2
  exit 1
fi
