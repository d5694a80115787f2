#!/usr/bin/env bash
# Benchmarks zu side by side with find, xargs, fd and a bare getdents64 walk on
# synthetic trees and /usr, and prints one table. See bench/README.md.
#
#   bench/run.sh [--quick]
#
# Environment:
#   ZU=PATH       use this zu binary instead of building one (Release) in build-bench/
#   BENCH_RUNS=N  timed runs per command (at least 5; default 10 for the walks, 5 for
#                 the cases that start one process per file)
#   BENCH_BIG=0|1 the cases at 1,000,000 entries (default 1; 0 with --quick)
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
  flat_files=100000                    # case 8
  big="${BENCH_BIG:-0}"
else
  walk_files=200000; walk_dirs=2000
  exec_files=2000;   exec_dirs=20
  batch_files=20000; batch_dirs=200
  list_lines=2000
  big_files=1000000; big_dirs=10000
  flat_files=1000000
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
cc -O2 -o "$W/floor" "$here/floor.c"
ncpu="$(nproc)"

q() { printf '%q' "$1"; }
Z="$(q "$ZU")"
F="$(q "$W/floor")"

mktree() {  # NAME FILES DIRS
  local t0 t1
  t0=$(date +%s.%N)
  "$W/mktree" "$W/$1" "$2" "$3"
  t1=$(date +%s.%N)
  printf '== tree %s: %d files in %d director%s (%s s)\n' "$1" "$2" "$3" \
    "$([ "$3" = 1 ] && echo y || echo ies)" \
    "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')"
}

# --- same-files check -------------------------------------------------------------
# Runs each shell command in the directory given, keeps the absolute paths (or
# lines) it printed, sorted, and compares them. Sets SAME to "yes (N)" or "no".
# With CHECK_ANY_STATUS=1 a command's failing exit status is accepted (a walk of
# /usr may meet directories it cannot read); standard error goes to a file.
normalize() {
  sed -e '/^Total \(Files\|Directories\) [0-9,]* Total Bytes [0-9,]*$/d' -e 's|/\./|/|g' -e 's|^\./||' | sort
}
check_same() {  # CASE DIR CMD...
  local c="$1" dir="$2"; shift 2
  local i=0 first="" ok=1 n
  for cmd in "$@"; do
    (cd "$dir" || exit; sh -c "$cmd" || [ "${CHECK_ANY_STATUS:-0}" = 1 ]) 2>"$W/out/$c.$i.err" \
      | normalize >"$W/out/$c.$i"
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
notes=()
any_differ=0
row_fmt='%-32s|%-28s|%12s|%12s|%7s|%7s|%s'
add_row() {  # CASE PEER ZU PEERVAL RATIO TARGET SAME
  # shellcheck disable=SC2059
  rows+=("$(printf "$row_fmt" "$@")")
}
note() {
  notes+=("$1")
  echo "== note: $1"
}
fmt_ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# Runs one hyperfine call in DIR and keeps each command's median (seconds) in
# MED[NAME]: CASE DIR RUNS SHELLMODE, then NAME CMD pairs. SHELLMODE is "none"
# (-N) or "sh" (commands that need a pipe; hyperfine then subtracts the shell's
# own start-up from every command alike). HF_EXTRA holds further options.
declare -A MED
HF_EXTRA=()
bench() {
  local c="$1" dir="$2" runs="$3" shell="$4"; shift 4
  local args=() names=()
  while [ "$#" -gt 0 ]; do
    names+=("$1"); args+=(-n "$1" "$2"); shift 2
  done
  local json="$W/out/${c//[^A-Za-z0-9]/_}.json" shellopt=(-N) i
  [ "$shell" = none ] || shellopt=(--shell="$shell")
  echo "== case $c"
  (cd "$dir" && hyperfine "${shellopt[@]}" "${HF_EXTRA[@]}" --warmup 2 --runs "$runs" \
     --export-json "$json" "${args[@]}")
  MED=()
  for ((i = 0; i < ${#names[@]}; i++)); do
    MED["${names[$i]}"]=$(jq -r ".results[$i].median" "$json")
  done
}
# One table row from the last bench call: zu's form ZUNAME against PEERNAME.
row() {  # CASE ZUNAME PEERNAME TARGET [PEER COLUMN TEXT]
  local z="${MED[$2]}" p="${MED[$3]}"
  add_row "$1" "${5:-$3}" "$(fmt_ms "$z")" "$(fmt_ms "$p")" "$(ratio "$z" "$p")" "$4" "$SAME"
}
# The name, of those given, with the smallest median in the last bench call.
best() {  # NAME...
  local b="$1" n
  for n in "$@"; do
    if awk -v a="${MED[$n]}" -v c="${MED[$b]}" 'BEGIN { exit !(a < c) }'; then b="$n"; fi
  done
  printf '%s' "$b"
}

# Peak resident set size in KiB of a command run in DIR: median of three runs.
# It is the largest of the process and the children it waited for.
peak_kib() {  # DIR CMD
  local v=()
  for _ in 1 2 3; do
    (cd "$1" && eval "/usr/bin/time -f %M -o \"\$W/out/rss\" $2" >/dev/null 2>&1) || true
    v+=("$(tail -n1 "$W/out/rss")")
  done
  printf '%s\n' "${v[@]}" | sort -n | sed -n 2p
}
# One row of zu's peak memory (KiB) against a peer's, with the 8 MiB limit checked.
rss_row() {  # CASE PEER ZU PEERVAL TARGET
  add_row "$1" "$2" "$3 KiB" "$4 KiB" "$(ratio "$3" "$4")" "$5" "$SAME"
  if [ "$3" -ge 8192 ]; then echo "   zu peak RSS $3 KiB is not below 8 MiB ($1)" >&2; fi
}
rss_case() {  # CASE DIR [TARGET AGAINST FIND, default 1.10]
  local c="$1" d="$2" z p fd
  echo "== case $c"
  z=$(peak_kib "$d" "$Z 'true @n' '*.nomatch' /s")
  p=$(peak_kib "$d" "find $(q "$d") -iname '*.nomatch'")
  fd=$(peak_kib "$d" "fdfind -j1 -u -g '*.nomatch' $(q "$d")")
  rss_row "$c" "find" "$z" "$p" "${3:-1.10}"
  rss_row "$c" "fdfind -j1" "$z" "$fd" -
}

echo "== zu: $ZU"
echo "== $(hyperfine --version), $(find --version | head -1), $(fdfind --version), cores: $ncpu"

# --- zu's parallel jobs -----------------------------------------------------------
# j=N runs up to N commands at once. A zu without the option takes "j=2" for a
# file specification: here it matches the file named j=2, which then shows up in
# the output beside probe.txt.
mkdir "$W/probe"
: >"$W/probe/probe.txt"
: >"$W/probe/j=2"
probe_out=$(cd "$W/probe" && "$ZU" 'echo @n' probe.txt j=2 v=0 </dev/null 2>/dev/null) || true
if [ "$probe_out" = probe.txt ]; then
  have_j=1
else
  have_j=0
  note "this zu has no j= option (zu 'echo @n' probe.txt j=2 printed: $(printf '%s' "$probe_out" | tr '\n' ' ')); the zu j= rows are left out"
fi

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
# pattern that matches a thirtieth of the tree (collected in one batch run), and
# compares the directories the floor opens with find's.
check_same 1 "$T" \
  "$Z 'echo \$PWD/@n' '*.nomatch' /s" \
  "find $qT -iname '*.nomatch'" \
  "fdfind -j1 -u -g '*.nomatch' $qT" \
  "fdfind -u -g '*.nomatch' $qT" \
  "fdfind -j4 -u -g '*.nomatch' $qT" \
  "$F $qT"
s1="$SAME"
check_same 1p "$T" \
  "$Z 'echo \$PWD/@n' '*7.c' /s /b" \
  "find $qT -iname '*7.c'" \
  "fdfind -j1 -u -g '*7.c' $qT" \
  "fdfind -u -g '*7.c' $qT" \
  "fdfind -j4 -u -g '*7.c' $qT"
s1p="$SAME"
check_same 1d "$T" \
  "$F -d $qT" \
  "find $qT -type d"
SAME="$s1, *7.c: $s1p, dirs: $SAME"
c="1 walk, no match"
bench "$c" "$T" "$runs_walk" none \
  zu "$Z 'true @n' '*.nomatch' /s" \
  "find" "find $qT -iname '*.nomatch'" \
  "fdfind -j1" "fdfind -j1 -u -g '*.nomatch' $qT" \
  "fdfind" "fdfind -u -g '*.nomatch' $qT" \
  "fdfind -j4" "fdfind -j4 -u -g '*.nomatch' $qT" \
  "getdents64 floor" "$F $qT" \
  "floor -j 4" "$F -j 4 $qT" \
  "floor -j $ncpu" "$F -j $ncpu $qT"
row "$c" zu find 0.70
row "$c" zu "fdfind -j1" -
row "$c" zu fdfind -
row "$c" zu "fdfind -j4" -
row "$c" zu "getdents64 floor" 1.05
row "$c" zu "floor -j 4" -
row "$c" zu "floor -j $ncpu" -

# Case 2: walk and test every entry's date; the check adds a bound that half
# the files pass. fd's bound is a local time like the others' (TZ=UTC).
check_same 2 "$T" \
  "$Z 'echo \$PWD/@n' '*' /s 'd}1/1/2030'" \
  "find $qT -newermt 2030-01-01" \
  "fdfind -u -t f --changed-within 2030-01-01 '' $qT" \
  "fdfind -j4 -u -t f --changed-within 2030-01-01 '' $qT"
s2="$SAME"
check_same 2p "$T" \
  "$Z 'echo \$PWD/@n' '*' /s 'd}1/1/2025' /b" \
  "find $qT -type f -newermt 2025-01-01" \
  "fdfind -u -t f --changed-within 2025-01-01 '' $qT" \
  "fdfind -j4 -u -t f --changed-within 2025-01-01 '' $qT"
SAME="$s2, 2025: $SAME"
c="2 walk + date test"
bench "$c" "$T" "$runs_walk" none \
  zu "$Z 'true @n' '*' /s 'd}1/1/2030'" \
  "find -newermt" "find $qT -newermt 2030-01-01" \
  "fdfind --changed-within" "fdfind -u -t f --changed-within 2030-01-01 '' $qT" \
  "fdfind -j4 --changed-within" "fdfind -j4 -u -t f --changed-within 2030-01-01 '' $qT" \
  "statx floor" "$F -s $qT" \
  "statx floor -j 4" "$F -s -j 4 $qT"
row "$c" zu "find -newermt" 0.60
row "$c" zu "fdfind --changed-within" 1.00
row "$c" zu "fdfind -j4 --changed-within" 1.00
row "$c" zu "statx floor" -
row "$c" zu "statx floor -j 4" 1.30

# Case 10: a regular expression (/r) that matches nothing, against the same
# walk by wildcard and find -iregex; the check uses one that matches a
# thirtieth of the tree.
check_same 10 "$T" \
  "$Z 'echo \$PWD/@n' 'f.*7\\.c' /r /s" \
  "find $qT -iregex '.*/f[^/]*7\\.c'" \
  "$Z 'echo \$PWD/@n' 'f*7.c' /s"
c="10 walk, /r, no match"
bench "$c" "$T" "$runs_walk" none \
  zu "$Z 'true @n' 'f.*7\\.nomatch' /r /s" \
  "zu wildcard" "$Z 'true @n' 'f*7.nomatch' /s" \
  "find -iregex" "find $qT -iregex '.*/f[^/]*7\\.nomatch'"
row "$c" zu "zu wildcard" 1.10
row "$c" zu "find -iregex" 0.80

# Case 11: directories only (/d), none matching; the check uses a pattern
# that matches a tenth of the directories.
check_same 11 "$T" \
  "$Z 'echo \$PWD/@n' 's*7' /d /s" \
  "find $qT -type d -iname 's*7'"
c="11 walk, /d, no match"
bench "$c" "$T" "$runs_walk" none \
  zu "$Z 'true @n' '*.nomatch' /d /s" \
  "find -type d" "find $qT -type d -iname '*.nomatch'" \
  "getdents64 floor" "$F $qT"
row "$c" zu "find -type d" 0.80
row "$c" zu "getdents64 floor" -

# Case 12: a chain of 2,900 directories, nothing matching: time and peak memory.
"$W/mktree" -c "$W/chain" 2900
TC="$W/chain"; qTC="$(q "$TC")"
check_same 12 "$TC" \
  "$Z 'echo \$PWD/@n' '*.txt' /s" \
  "find $qTC -iname '*.txt'"
s12="$SAME"
check_same 12d "$TC" \
  "$F -d $qTC" \
  "find $qTC -type d"
SAME="$s12, dirs: $SAME"
c="12 chain of 2,900 dirs"
bench "$c" "$TC" "$runs_walk" none \
  zu "$Z 'true @n' '*.nomatch' /s" \
  "find" "find $qTC -iname '*.nomatch'" \
  "getdents64 floor" "$F $qTC"
row "$c" zu find -
row "$c" zu "getdents64 floor" 1.15
echo "== case 12 peak RSS"
z=$(peak_kib "$TC" "$Z 'true @n' '*.nomatch' /s")
rss_row "12 peak RSS, chain" "find" "$z" "$(peak_kib "$TC" "find $qTC -iname '*.nomatch'")" -
if [ "$z" -gt 3072 ]; then echo "   zu peak RSS $z KiB on the chain is above 3 MiB" >&2; fi

# zu's j= forms of a per-file command, when this zu has the option: JC gets the
# check's commands, JB the NAME CMD pairs for bench (both empty without it).
zu_j() {  # CHECK-CMD TIMED-CMD
  JC=(); JB=()
  if [ "$have_j" = 1 ]; then
    JC=("$1 j=4" "$1 j=0")
    JB=("zu j=4" "$2 j=4" "zu j=0" "$2 j=0")
  fi
}

# Case 3: one shell per file.
zu_j "$Z 'echo \$PWD/@n' '*' /s" "$Z 'true @n' '*' /s"
check_same 3 "$TE" \
  "$Z 'echo \$PWD/@n' '*' /s" \
  "find $qTE -type f -execdir sh -c 'echo \"\$PWD/\$1\"' sh {} ';'" \
  "${JC[@]}"
c="3 shell per file"
bench "$c" "$TE" "$runs_exec" none \
  zu "$Z 'true @n' '*' /s" \
  "${JB[@]}" \
  "find -execdir sh" "find $qTE -type f -execdir sh -c 'true \"\$1\"' sh {} ';'"
row "$c" zu "find -execdir sh" 1.00
if [ "$have_j" = 1 ]; then
  row "$c, zu j=4" "zu j=4" "find -execdir sh" -
  row "$c, zu j=0" "zu j=0" "find -execdir sh" -
fi

# Case 4: one program per file, no shell.
zu_j "$Z '/usr/bin/realpath @n' '*' /s /x" "$Z '/bin/true @n' '*' /s /x"
check_same 4 "$TE" \
  "$Z '/usr/bin/realpath @n' '*' /s /x" \
  "find $qTE -type f -execdir /usr/bin/realpath {} ';'" \
  "fdfind -j1 -u -t f -x /usr/bin/realpath" \
  "fdfind -u -t f -x /usr/bin/realpath" \
  "fdfind -j4 -u -t f -x /usr/bin/realpath" \
  "${JC[@]}"
s4="$SAME"
c="4 program per file"
bench "$c" "$TE" "$runs_exec" none \
  zu "$Z '/bin/true @n' '*' /s /x" \
  "${JB[@]}" \
  "find -execdir" "find $qTE -type f -execdir /bin/true {} ';'" \
  "fdfind -j1 -x" "fdfind -j1 -u -t f -x /bin/true" \
  "fdfind -x" "fdfind -u -t f -x /bin/true" \
  "fdfind -j4 -x" "fdfind -j4 -u -t f -x /bin/true"
row "$c" zu "find -execdir" 0.80
row "$c" zu "fdfind -j1 -x" -
row "$c" zu "fdfind -x" -
row "$c" zu "fdfind -j4 -x" -
if [ "$have_j" = 1 ]; then
  row "$c, zu j=4" "zu j=4" "fdfind -j4 -x" -
  row "$c, zu j=0" "zu j=0" "fdfind -x" - "fdfind -x (one per core)"
  bz=$(best "zu j=4" "zu j=0")
  bf=$(best "fdfind -j1 -x" "fdfind -x" "fdfind -j4 -x")
  row "4 best zu j= / best fd -x" "$bz" "$bf" 0.80 "$bf, $bz"
fi

# Case 5: one shell for all (zu's batch file against a pipe into sh). The second
# peer prints each file's size too, so find describes every file, as zu must for
# its totals; in the check the size sits behind a comment mark.
check_same 5 "$TB" \
  "$Z 'echo \$PWD/@n' '*' /s /b" \
  "find $qTB -type f -printf 'echo %p\n' | sh" \
  "find $qTB -type f -printf 'echo %p # %s\n' | sh"
c="5 one shell for all"
bench "$c" "$TB" "$runs_walk" sh \
  zu "$Z 'true @n' '*' /s /b" \
  "find | sh" "find $qTB -type f -printf 'true %p\n' | sh" \
  "find -printf %s | sh" "find $qTB -type f -printf 'true %s %p\n' | sh"
row "$c" zu "find | sh" -
row "$c" zu "find -printf %s | sh" 1.10

# Case 6: names from standard input. This hyperfine has no --input option, so
# all read the list through the same sh -c redirection.
check_same 6 "$TE" \
  "$Z '/bin/echo @n' /x < $qL" \
  "xargs -d '\n' -n1 /bin/echo < $qL" \
  "xargs -d '\n' -n1 -P4 /bin/echo < $qL" \
  "xargs -d '\n' -n1 -P$ncpu /bin/echo < $qL"
c="6 names from stdin"
bench "$c" "$TE" "$runs_exec" none \
  zu "sh -c \"exec $Z '/bin/true @n' /x < $qL\"" \
  "xargs -n1" "sh -c \"exec xargs -d '\\\\n' -n1 /bin/true < $qL\"" \
  "xargs -P4" "sh -c \"exec xargs -d '\\\\n' -n1 -P4 /bin/true < $qL\"" \
  "xargs -P$ncpu" "sh -c \"exec xargs -d '\\\\n' -n1 -P$ncpu /bin/true < $qL\""
row "$c" zu "xargs -n1" 1.00
row "$c" zu "xargs -P4" -
row "$c" zu "xargs -P$ncpu" -

# Case 7: peak memory of case 1's commands, and of zu's j= forms of case 4.
SAME="$s1"
rss_case "7 peak RSS, $walk_files files" "$T"
if [ "$have_j" = 1 ]; then
  SAME="$s4"
  echo "== case 7 peak RSS, zu j= per file"
  p=$(peak_kib "$TE" "fdfind -u -t f -x /bin/true")
  for j in 4 0; do
    rss_row "7 peak RSS, zu j=$j per file" "fdfind -x" \
      "$(peak_kib "$TE" "$Z '/bin/true @n' '*' /s /x j=$j")" "$p" -
  done
fi
if [ "$big" = 1 ]; then
  mktree big "$big_files" "$big_dirs"
  check_same 7b "$W/big" \
    "$Z 'echo \$PWD/@n' '*.nomatch' /s" \
    "find $(q "$W/big") -iname '*.nomatch'"
  rss_case "7 peak RSS, $big_files files" "$W/big"

  # Case 8: one directory holding all the entries, nothing matching.
  mktree flat "$flat_files" 1
  TF="$W/flat"; qTF="$(q "$TF")"
  check_same 8 "$TF" \
    "$Z 'echo \$PWD/@n' '*.nomatch' /s" \
    "find $qTF -iname '*.nomatch'" \
    "fdfind -j1 -u -g '*.nomatch' $qTF" \
    "$F $qTF"
  s8="$SAME"
  check_same 8p "$TF" \
    "$Z 'echo \$PWD/@n' '*7.c' /s /b" \
    "find $qTF -iname '*7.c'" \
    "fdfind -j1 -u -g '*7.c' $qTF"
  s8p="$SAME"
  check_same 8d "$TF" \
    "$F -d $qTF" \
    "find $qTF -type d"
  s8d="$SAME"
  SAME="$s8"
  rss_case "7 peak RSS, $flat_files in one dir" "$TF" -
  SAME="$s8, *7.c: $s8p, dirs: $s8d"
  c="8 one dir, $flat_files entries"
  bench "$c" "$TF" "$runs_walk" none \
    zu "$Z 'true @n' '*.nomatch' /s" \
    "find" "find $qTF -iname '*.nomatch'" \
    "fdfind -j1" "fdfind -j1 -u -g '*.nomatch' $qTF" \
    "getdents64 floor" "$F $qTF"
  row "$c" zu find -
  row "$c" zu "fdfind -j1" -
  row "$c" zu "getdents64 floor" 1.20
fi

# Case 9: a real tree, /usr, nothing matching. Run as the current user: entries
# it cannot read make find and the floor (and zu) say so and end with status 1,
# which the check and hyperfine accept here. zu leaves out hidden entries (and
# what lies below hidden directories), so the check's pattern run asks find for
# the same.
U=/usr; qU="$(q "$U")"
CHECK_ANY_STATUS=1
check_same 9 "$U" \
  "$Z 'echo \$PWD/@n' '*.nomatch' /s" \
  "find $qU -iname '*.nomatch'" \
  "fdfind -j1 -u -g '*.nomatch' $qU" \
  "$F $qU"
s9="$SAME"
check_same 9p "$U" \
  "$Z 'echo \$PWD/@n' '*.h' /s /b" \
  "find $qU -name '.*' -prune -o -iname '*.h' ! -xtype d -print"
s9p="$SAME"
check_same 9d "$U" \
  "$F -d $qU" \
  "find $qU -type d"
CHECK_ANY_STATUS=0
SAME="$s9, *.h: $s9p, dirs: $SAME"
c="9 /usr, no match"
HF_EXTRA=(-i)
bench "$c" "$U" "$runs_walk" none \
  zu "$Z 'true @n' '*.nomatch' /s" \
  "find" "find $qU -iname '*.nomatch'" \
  "fdfind -j1" "fdfind -j1 -u -g '*.nomatch' $qU" \
  "getdents64 floor" "$F $qU"
HF_EXTRA=()
row "$c" zu find 0.70
row "$c" zu "fdfind -j1" -
row "$c" zu "getdents64 floor" 1.10

# --- the table ----------------------------------------------------------------
echo
echo "cores: $ncpu; medians of hyperfine runs (warm-up 2); ratio = zu / peer; target = the ratio to reach"
# shellcheck disable=SC2059
printf "$row_fmt\n" "case" "peer" "zu" "peer value" "ratio" "target" "same files"
printf '%s\n' "--------------------------------+----------------------------+------------+------------+-------+-------+-----------"
printf '%s\n' "${rows[@]}"
for n in "${notes[@]}"; do echo "note: $n"; done
if [ "$any_differ" = 1 ]; then
  echo "same files: no in at least one case (see above)" >&2
  exit 1
fi
