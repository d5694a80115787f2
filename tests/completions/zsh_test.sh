# The zsh completion: what it offers and inserts, through a real interactive
# zsh with the completion system loaded.
source "$(dirname "$0")/lib.sh"

command -v zsh >/dev/null || skip "zsh is not installed"
command -v script >/dev/null || skip "script (util-linux) is not installed"
make_tree

# Emacs keys, whatever VISUAL or EDITOR name.
setup="bindkey -e; fpath=('$completions' \$fpath); autoload -Uz compinit; compinit -u -D"

# Keys typed into an interactive zsh.
expect_typed "zsh -f -i" "$setup
zu() { print -r -- \"<\${(j:><:)@}>\" >>'$scratch/record' }"

# Every candidate offered for a line: a compadd that writes down the matches
# it is given (the words after its '-' or '--') before it adds them. A list
# never waits for a key (LISTMAX), and ^A^K clears the line for the next one
# (^U would be the terminal's own kill character before zsh reads it).
lines=(
  "zu \"x\" |keys"
  "zu \"x\" d=|dates-d"
  "zu \"x\" l}|dates-l"
  "zu \"x\" c\\{|dates-c"
)
{
  printf '%s\n' "$setup" "LISTMAX=100000"
  cat <<'CAPTURE'
compadd() { local -i i=1; while (( i <= $# )) && [[ ${@[i]} != (-|--) ]]; do (( i++ )); done; print -rl -- "${@[i+1,-1]}" >>"$ZU_CAPTURE"; builtin compadd "$@" }
CAPTURE
  for entry in "${lines[@]}"; do
    printf 'ZU_CAPTURE=%q\n' "$scratch/${entry#*|}"
    printf '%s\t\001\013\n' "${entry%|*}"
  done
  printf 'exit\n'
} >"$scratch/listing"
(cd "$scratch/empty" && timeout 60 script -qec "zsh -f -i" /dev/null <"$scratch/listing" >"$scratch/screen" 2>&1)
expect "every key" "$(sorted_list "$expectations/expected_keys.txt")" "$(LC_ALL=C sort -u "$scratch/keys" 2>/dev/null | sed '/^$/d')"
for file in dates-d dates-l dates-c; do
  expect "date words ($file)" "$(sorted_list "$expectations/expected_dates.txt")" \
    "$(LC_ALL=C sort -u "$scratch/$file" 2>/dev/null | sed '/^$/d')"
done

finish
