# The fish completion: what it offers for a command line, through fish's own
# completion machinery (complete -C).
source "$(dirname "$0")/lib.sh"

command -v fish >/dev/null || skip "fish is not installed"
make_tree

# complete -C for a line, in directory $1: the candidates (first column) or,
# with a third argument, whole lines "candidate<TAB>description". fish writes
# nothing of its own into the scratch home.
complete_line() {
  (cd "$1" && HOME=$scratch XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data \
    ZU_COMPLETION_TEST_VARIABLE=1 fish -N -c "source '$completions/zu.fish'; complete -C \$argv[1]" "$2")
}
candidates() { complete_line "$1" "$2" | cut -f1; }

expect "every key" "$(sorted_list "$expectations/expected_keys.txt")" \
  "$(candidates "$scratch/empty" 'zu "x" ' | LC_ALL=C sort -u)"
# fish reads a bare { or } as brace expansion: they are written escaped.
for key in 'd=' 'd\}' 'd\{' 'l=' 'l\}' 'l\{' 'c=' 'c\}' 'c\{'; do
  plain=${key//\\/}
  expect "date words after $plain" "$(sed "s/^/$plain/" "$expectations/expected_dates.txt" | LC_ALL=C sort -u)" \
    "$(candidates "$scratch/empty" "zu \"x\" $key" | LC_ALL=C sort -u)"
done

# Each key has its line of description.
expect "keys without a description" "" \
  "$(complete_line "$scratch/empty" 'zu "x" ' | awk -F '\t' '$2 == "" { print $1 }')"

while IFS='|' read -r line want; do
  expect "candidates: $line" "$(tr ',' '\n' <<<"$want" | LC_ALL=C sort)" \
    "$(candidates "$scratch/tree" "$line" | LC_ALL=C sort)"
done <<'CASES'
zu "x" v|v=,v-file
zu "x" j|j=
zu "x" d|d=,d},d{
zu "x" d\}yest|d}yesterday
zu "x" 'd}yest|d}yesterday
zu "x" d=startoflastw|d=startoflastweek
zu "x" l\{tomo|l{tomorrow
zu "x" c\}hour-|c}hour-
zu "x" a\$RH|a$RHA,a$RHS
zu "x" v=1|v=1,v=10
zu "x" x=|
zu "x" s\{|
zu "x" on|only-file.txt
zu "x" su|sub dir/
zu "x" --dr|--dry-run
zu "x" -|-c,-0,--dry-run,--
zu --he|--help
zu -|--help,-h,--version
zu "x" -- v|v-file
zu "x" P=ZU_COMPLETION_TES|P=ZU_COMPLETION_TEST_VARIABLE
zu "x" w=|w=-,w=only-file.txt,w=sub dir/,w=v-file
CASES

finish
