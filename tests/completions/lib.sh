# Shared by the completion tests: a scratch directory, expectations, and
# keys typed into an interactive shell on a pseudo-terminal.
#
# Each test script is run by ctest as
#   bash TEST.sh COMPLETIONS_DIR EXPECTATIONS_DIR [ZU_BINARY]
# and ends with status 0 (passed), 1 (failed) or 77 (skipped, with the
# reason on standard output).
set -u

completions=$1
expectations=$2
failures=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zu-completion-XXXXXX")
trap '[ -n "${KEEP_SCRATCH:-}" ] || rm -rf -- "$scratch"' EXIT

skip() {
  echo "SKIP: $*"
  exit 77
}

# expect NAME EXPECTED ACTUAL
expect() {
  if [ "$2" == "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    echo "  expected: $(printf '%s' "$2" | tr '\n' ' ')"
    echo "  actual:   $(printf '%s' "$3" | tr '\n' ' ')"
    failures=$((failures + 1))
  fi
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
  fi
  exit 0
}

# The words of a list file, sorted, for comparing sets.
sorted_list() { LC_ALL=C sort -u "$1"; }

# A tree to complete in: a file, a directory whose name holds a blank, and a
# file whose name begins like the key v=.
make_tree() {
  mkdir -p "$scratch/tree/sub dir" "$scratch/empty"
  : >"$scratch/tree/only-file.txt"
  : >"$scratch/tree/v-file"
}

# The lines typed into an interactive shell, one a line, TAB written \t; each
# line runs the function zu, which records its arguments as <a><b>... on a
# line of $scratch/record. What the record should hold then, and the lines:
# the same for every shell.
typed_lines() {
  cat <<'KEYS'
zu "x" j\t3
zu "x" d}yest\t
zu "x" d=startoflastw\t
zu "x" l{tomo\t
zu "x" 'c}nextmo\t
zu "x" on\t
zu "x" su\tx
zu "x" --dr\t
zu --he\t
zu "x" -- v\t
zu "x" P=ZU_COMPLETION_TES\t
zu "x" a\$RHS\t
zu "x" j=0\t
zu "x" w=only\t
KEYS
}
typed_record() {
  cat <<'RECORD'
<x><j=3>
<x><d}yesterday>
<x><d=startoflastweek>
<x><l{tomorrow>
<x><c}nextmonth>
<x><only-file.txt>
<x><sub dir/x>
<x><--dry-run>
<--help>
<x><--><v-file>
<x><P=ZU_COMPLETION_TEST_VARIABLE>
<x><a$RHSA>
<x><j=0>
<x><w=only-file.txt>
RECORD
}

# type_into SHELL_COMMAND SETUP_LINES: the set-up lines, then the typed
# lines, then exit, through `script` on a pseudo-terminal (a bound only:
# the shell ends itself with exit). Prints the record.
type_into() {
  local input="$scratch/typed"
  {
    printf '%s\n' "$2"
    typed_lines | sed 's/\\t/\t/g'
    printf 'exit\n'
  } >"$input"
  rm -f "$scratch/record"
  (cd "$scratch/tree" && ZU_COMPLETION_TEST_VARIABLE=1 timeout 60 script -qec "$1" /dev/null <"$input" >"$scratch/screen" 2>&1)
  cat "$scratch/record" 2>/dev/null
}

# Checks the record of the typed lines.
expect_typed() {
  local got
  got=$(type_into "$1" "$2")
  local -a want_lines got_lines typed
  mapfile -t want_lines < <(typed_record)
  mapfile -t got_lines <<<"$got"
  mapfile -t typed < <(typed_lines)
  local i
  for i in "${!want_lines[@]}"; do
    expect "typed: ${typed[i]}" "${want_lines[i]}" "${got_lines[i]-}"
  done
  expect "typed: no line more" "${#want_lines[@]}" "${#got_lines[@]}"
}
