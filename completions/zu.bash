# bash completion for zu(1)                                  -*- shell-script -*-
#
# zu "command" <filespecs> <options>: the first argument is the command
# template; every later argument whose first two characters are an option key
# is that option, whatever follows (v=3, d}today, 'a$H'); every other one is a
# file specification. Installed as
# /usr/share/bash-completion/completions/zu; works without the
# bash-completion package too (source this file).

# Switches, each an argument of its own.
_zu_switches() {
  printf '%s\n' /s +s /q +q /d +d /x +x /b +b /r +r -c -0 --dry-run --
}

# Keys that take a value glued to them.
_zu_value_keys() {
  printf '%s\n' 'v=' 'w=' 'J=' 'j=' 'P=' 'p=' 'x=' 'S=' \
    'a=' 'a!' 'a$' 'a+' 'd=' 'd}' 'd{' 'l=' 'l}' 'l{' 'c=' 'c}' 'c{' 's=' 's}' 's{'
}

# The words of the date language, the counted forms waiting for a number.
_zu_date_words() {
  local w
  printf '%s\n' now today yesterday tomorrow
  for w in minute hour day week month year; do printf '%s\n' "last$w" "next$w"; done
  for w in minute hour week month year; do
    printf '%s\n' "startofthis$w" "startoflast$w" "startofnext$w"
  done
  printf '%s\n' today- minute- hour- day- week- month- year-
}

# Prints the lines of stdin that begin with $1.
_zu_matching() {
  local line
  while IFS= read -r line; do
    [[ $line == "$1"* ]] && printf '%s\n' "$line"
  done
}

# File and directory names beginning with $1, directories with a final '/'.
_zu_files() {
  local name
  while IFS= read -r name; do
    if [[ -d $name ]]; then printf '%s/\n' "$name"; else printf '%s\n' "$name"; fi
  done < <(compgen -f -- "$1")
}

# The candidates for the whole argument $2 (without quotes), the $1th after
# the command name; $3 is 1 once a "--" came before it.
_zu_candidates() {
  local n=$1 arg=$2 endOfOptions=$3
  local key=${arg:0:2} value=${arg:2} c
  if ((n == 1)); then
    if [[ $arg == -* ]]; then
      printf '%s\n' --help -h --version | _zu_matching "$arg"
    else
      compgen -c -- "$arg" | sort -u
    fi
    return
  fi
  if ((endOfOptions)); then
    _zu_files "$arg"
    return
  fi
  # No file specification begins with '-'.
  if [[ $arg == -* ]]; then
    _zu_switches | _zu_matching "$arg"
    return
  fi
  if ((${#arg} > 2)) || [[ -n $(_zu_value_keys | _zu_matching "$key") && ${#arg} == 2 ]]; then
    case $key in
      v=) for c in 0 1 2 3 4 5 6 7 8 9 10; do [[ $c == "$value"* ]] && printf '%s\n' "$key$c"; done ;;
      j=) printf '%s\n' 0 "$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)" | _zu_matching "$value" |
        sed "s/^/$key/" ;;
      P=) compgen -e -- "$value" | sed "s/^/$key/" ;;
      w= | J=)
        [[ -z $value || $value == - ]] && printf '%s\n' "$key-"
        _zu_files "$value" | sed "s/^/$key/"
        ;;
      p=) _zu_files "$value" | sed "s/^/$key/" ;;
      a= | 'a!' | 'a$' | a+)
        for c in A R H S; do [[ $value != *$c* ]] && printf '%s\n' "$arg$c"; done ;;
      d= | 'd}' | 'd{' | l= | 'l}' | 'l{' | c= | 'c}' | 'c{')
        _zu_date_words | _zu_matching "$value" | sed "s/^/$key/" ;;
      x= | S= | s= | 's}' | 's{') ;;
      *) _zu_files "$arg" ;;
    esac
    return
  fi
  { _zu_switches; _zu_value_keys; } | _zu_matching "$arg"
  _zu_files "$arg"
}

_zu() {
  # Bash cuts an argument at the characters of COMP_WORDBREAKS (v=3 arrives
  # as v, =, 3): the words that touch each other in the line are one
  # argument again.
  local line=${COMP_LINE:0:COMP_POINT} pos=0 end=-1 j w
  local -a args=()
  for ((j = 0; j <= COMP_CWORD; j++)); do
    w=${COMP_WORDS[j]}
    while [[ ${line:pos:1} == [[:space:]] ]]; do ((pos++)); done
    if ((j > 1 && pos == end)); then
      args[-1]+=$w
    elif ((j > 0)); then
      args+=("$w")
    fi
    ((pos += ${#w}))
    end=$pos
  done
  local raw=${args[-1]} cur=${COMP_WORDS[COMP_CWORD]}
  # What bash replaces: the current word, or nothing when that word is the
  # break character itself.
  local keep=${raw:0:${#raw}-${#cur}}
  if [[ ${#cur} == 1 && $COMP_WORDBREAKS == *"$cur"* ]]; then keep=$raw; fi

  # An argument opened with a quote is completed inside it; otherwise the
  # candidates are quoted for the shell.
  local quote="" arg=$raw
  if [[ $arg == [\'\"]* ]]; then
    quote=${arg:0:1}
    arg=${arg:1}
    keep=""
  else
    arg=${arg//\\/}
  fi

  local n=${#args[@]} endOfOptions=0
  for ((j = 1; j < n - 1; j++)); do [[ ${args[j]} == -- ]] && endOfOptions=1; done

  local c q
  COMPREPLY=()
  while IFS= read -r c; do
    [[ -n $c ]] || continue
    if [[ -z $quote ]]; then
      q=$(printf '%q' "$c")
      # Braces and '=' alone mean nothing to the shell in an argument.
      [[ $c == ?[=\{\}]* ]] && q=${q//\\\{/\{} && q=${q//\\\}/\}}
      c=$q
    fi
    [[ $c == "$keep"* ]] && COMPREPLY+=("${c#"$keep"}")
  done < <(_zu_candidates "$n" "$arg" "$endOfOptions")

  # No blank after a key that waits for its value, a directory, or a
  # counted date word that waits for its number; a whole argument completed
  # inside a quote closes it.
  if ((${#COMPREPLY[@]} == 1)); then
    if [[ ${COMPREPLY[0]} == */ || ${COMPREPLY[0]} == *[a-z]- || ${COMPREPLY[0]} =~ ^.?.?[=\}\{!\$+]$ ]]; then
      compopt -o nospace 2>/dev/null
    elif [[ -n $quote ]]; then
      COMPREPLY[0]+=$quote
    fi
  fi
}

complete -F _zu zu
