# fish completion for zu(1)
#
# zu "command" <filespecs> <options>: the first argument is the command
# template; every later argument whose first two characters are an option key
# is that option, whatever follows (v=3, d}today, 'a$H'); every other one is a
# file specification. Installed as
# /usr/share/fish/vendor_completions.d/zu.fish.

function __zu_switches
    printf '%s\t%s\n' \
        /s 'walk all subdirectories too' +s 'walk all subdirectories too' \
        /q "ask before each file's command" +q "ask before each file's command" \
        /d 'directories only' +d 'directories only' \
        /x 'start the command directly, without the shell' +x 'start the command directly, without the shell' \
        /b 'collect the commands in a script and run it once at the end' \
        +b 'collect the commands in a script and run it once at the end' \
        /r 'file specifications are regular expressions' +r 'file specifications are regular expressions' \
        -c "do not change into each file's directory" \
        -0 'names on standard input end at NUL bytes' \
        --dry-run 'write the /b script to standard output, run nothing' \
        -- 'end of options: the rest are file specifications'
end

function __zu_value_keys
    printf '%s\t%s\n' \
        'v=' 'verbosity 0-10 (2 totals, 3 command echo, 5 date windows, 10 walk)' \
        'w=' 'save the script as NAME instead of running it (w=- standard output)' \
        'J=' 'write a job list, one line per file (J=- standard output)' \
        'j=' 'run up to N commands at once (j=0 one per core)' \
        'P=' 'search the directories listed in an environment variable' \
        'p=' 'add a specification that matches every name under /r' \
        'x=' 'exclude names matching a regular expression (with /r)' \
        'S=' 'subcommand separator characters (default ;)' \
        'a=' 'exactly these attributes (A R H S)' \
        'a!' 'none of these attributes' \
        'a$' 'any of these attributes' \
        'a+' 'the usual files and those with these attributes' \
        'd=' 'last written within the date' \
        'd}' 'last written on or after the date' \
        'd{' 'last written on or before the date' \
        'l=' 'last accessed within the date' \
        'l}' 'last accessed on or after the date' \
        'l{' 'last accessed on or before the date' \
        'c=' 'created within the date' \
        'c}' 'created on or after the date' \
        'c{' 'created on or before the date' \
        's=' 'size of exactly N bytes (N may end in k, M or G)' \
        's}' 'size of at least N bytes' \
        's{' 'size of at most N bytes'
end

function __zu_date_words
    printf '%s\t%s\n' now 'this very moment' today 'midnight this morning' \
        yesterday 'midnight yesterday morning' tomorrow 'midnight tonight'
    for unit in minute hour day week month year
        printf '%s\t%s\n' last$unit "this time one $unit ago" next$unit "this time one $unit ahead"
    end
    for unit in minute hour week month year
        printf '%s\t%s\n' startofthis$unit "the start of this $unit" startoflast$unit "the start of last $unit" \
            startofnext$unit "the start of next $unit"
    end
    printf '%s\t%s\n' today- 'midnight N days ago (today-2)'
    for unit in minute hour day week month year
        printf '%s\t%s\n' $unit- "N "$unit"s ago ($unit-3)"
    end
end

# The lines of stdin that begin with $argv[1], letter case as it stands (fish
# itself would match keys in either case, but j= and J= are not one key).
function __zu_prefixed
    set -l n (string length -- $argv[1])
    while read -l line
        test "$n" -eq 0; or test (string sub -l $n -- $line) = $argv[1]; and printf '%s\n' $line
    end
end

# File and directory names beginning with $argv[1], each after $argv[2].
function __zu_files
    for name in (__fish_complete_path $argv[1])
        printf '%s%s\n' $argv[2] $name
    end
end

function __zu_complete
    set -l args (commandline -opc)
    set -e args[1]
    # The current argument without its quoting.
    set -l word (commandline -ct | string replace -r -- '^[\'"]' '' | string replace -a -- '\\' '')
    if test (count $args) -eq 0
        if string match -q -- '-*' $word
            printf '%s\t%s\n' --help 'show the usage screen' -h 'show the usage screen' --version 'print the version'
        else
            __fish_complete_command
        end
        return
    end
    if contains -- -- $args[2..-1]
        __zu_files $word
        return
    end
    # No file specification begins with '-'.
    if string match -q -- '-*' $word
        __zu_switches | string match -- '-*'
        return
    end
    set -l key (string sub -l 2 -- $word)
    set -l value (string sub -s 3 -- $word)
    if test (string length -- $word) -ge 2; and __zu_value_keys | string match -q -- "$key"\t'*'
        switch $key
            case v=
                printf "$key%s\n" 0\tsilent '1'\t'programs that cannot be started' 2\t'the totals (the default)' \
                    3\t'each command as it runs' 4\t'as 3' 5\t'the date windows too' 6\t'as 5' 7\t'as 5' \
                    8\t'as 5' 9\t'as 5' 10\t'every directory searched'
            case j=
                printf "$key%s\n" 0\t'one job per core' (getconf _NPROCESSORS_ONLN 2>/dev/null; or echo 1)\t'jobs for the cores here'
            case P=
                for name in (set -nx)
                    printf '%s%s\t%s\n' $key $name 'environment variable'
                end
            case w= J=
                printf '%s-\t%s\n' $key 'standard output'
                __zu_files $value $key
            case p=
                __zu_files $value $key
            case 'a=' 'a!' 'a$' 'a+'
                for letter in A\tarchive R\t'read only' H\thidden S\tsystem
                    string match -q -- "*"(string sub -l 1 -- $letter)"*" $value; or printf '%s%s\n' $word $letter
                end
            case 'd=' 'd}' 'd{' 'l=' 'l}' 'l{' 'c=' 'c}' 'c{'
                for line in (__zu_date_words)
                    printf '%s%s\n' $key $line
                end
        end
        return
    end
    begin
        __zu_switches
        __zu_value_keys
    end | __zu_prefixed $word
    __zu_files $word
end

complete -c zu -f -k -a '(__zu_complete)'
