# The bash completion: registered for zu, and what it offers and inserts,
# through a real interactive bash and through the completion function.
source "$(dirname "$0")/lib.sh"
zu=${3:-}

command -v script >/dev/null || skip "script (util-linux) is not installed"
make_tree

# Registered once sourced.
expect "complete -p zu" "complete -F _zu zu" "$(bash --norc --noprofile -c "source '$completions/zu.bash' && complete -p zu")"

# Keys typed into an interactive bash (no inputrc: its settings would change
# what a TAB does).
expect_typed "env INPUTRC=/dev/null bash --norc --noprofile -i" "source '$completions/zu.bash'
zu() { printf '<%s>' \"\$@\" >>'$scratch/record'; echo >>'$scratch/record'; }"

# The candidates for a line, the words cut as bash cuts them (blanks outside
# quotes; '=' and ':' on their own).
candidates() {
  (
    cd "$1" || exit 1
    source "$completions/zu.bash"
    COMP_LINE=$2
    COMP_POINT=${#2}
    COMP_WORDS=()
    local word="" quote="" c i
    for ((i = 0; i < ${#2}; i++)); do
      c=${2:i:1}
      if [[ -n $quote ]]; then
        word+=$c
        [[ $c == "$quote" ]] && quote=""
      elif [[ $c == [\'\"] ]]; then
        word+=$c
        quote=$c
      elif [[ $c == ' ' ]]; then
        [[ -n $word ]] && COMP_WORDS+=("$word")
        word=""
      elif [[ $c == [=:] ]]; then
        [[ -n $word ]] && COMP_WORDS+=("$word")
        COMP_WORDS+=("$c")
        word=""
      else
        word+=$c
      fi
    done
    COMP_WORDS+=("$word")
    [[ $word == "" && ${COMP_WORDS[-2]} == [=:] ]] && unset 'COMP_WORDS[-1]'
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _zu
    printf '%s\n' "${COMPREPLY[@]}"
  )
}

# Every key in an empty directory, and every date word after each date key.
expect "every key" "$(sorted_list "$expectations/expected_keys.txt")" \
  "$(candidates "$scratch/empty" 'zu "x" ' | sed 's/\\//g' | LC_ALL=C sort -u)"
for key in 'd=' 'd}' 'd{' 'l=' 'l}' 'l{' 'c=' 'c}' 'c{'; do
  # After '=' bash replaces only what follows it.
  prefix=$key
  [[ $key == ?= ]] && prefix=""
  expect "date words after $key" "$(sed "s/^/$prefix/" "$expectations/expected_dates.txt" | LC_ALL=C sort -u)" \
    "$(candidates "$scratch/empty" "zu \"x\" $key" | sed 's/\\//g' | LC_ALL=C sort -u)"
done

# What each start of a word offers (candidates as bash inserts them, in
# any order, written with ',' between them).
while IFS='|' read -r line want; do
  expect "candidates: $line" "$(tr ',' '\n' <<<"$want" | LC_ALL=C sort)" \
    "$(candidates "$scratch/tree" "$line" | LC_ALL=C sort)"
done <<'CASES'
zu "x" v|v=,v-file
zu "x" s|s=,s},s{,sub\ dir/
zu "x" v=1|1,10
zu "x" v=|0,1,2,3,4,5,6,7,8,9,10
zu "x" d|d=,d},d{
zu "x" a|a=,a\!,a\$,a+
zu "x" 'a$|a$A,a$R,a$H,a$S
zu "x" a\$RH|a\$RHA,a\$RHS
zu "x" s}|
zu "x" x=|
zu "x" /sub|
zu "x" -|-c,-0,--dry-run,--
zu "x" +|+s,+q,+d,+x,+b,+r
zu -|--help,-h,--version
zu "x" -- d|
zu "x" -- |only-file.txt,sub\ dir/,v-file
zu "x" w=|-,only-file.txt,sub\ dir/,v-file
CASES
# A switch, and the paths that begin like it.
expect "candidates: zu \"x\" /s" "/s" "$(candidates "$scratch/tree" 'zu "x" /s' | head -n 1)"

# Every date word offered is one zu reads (a counted one with its number).
if [ -n "$zu" ]; then
  while IFS= read -r word; do
    [[ $word == *- ]] && word+=2
    out=$(cd "$scratch/empty" && "$zu" "echo @n" '*' "d}$word" </dev/null 2>&1)
    expect "zu reads d}$word" "0" "$?"
  done <"$expectations/expected_dates.txt"
fi

finish
