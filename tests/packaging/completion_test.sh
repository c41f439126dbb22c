#!/usr/bin/env bash
# Loads the bash completion file the way bash does and asks it to complete
# command lines, the way readline would on Tab, in a folder of sample files.
# Arguments: the completion file, the ratescope executable.
set -uo pipefail
completion_file=$1 binary=$(realpath "$2")
export LC_ALL=C

# shellcheck source=/dev/null
source "$completion_file"
registered=$(complete -p ratescope 2>/dev/null) || { echo "FAIL: the file registers no completion for ratescope"; exit 1; }
function=$(sed -nE 's/.*-F ([^ ]+).*/\1/p' <<<"$registered")
[ -n "$function" ] || { echo "FAIL: no completion function in: $registered"; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ratescope-completion.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch song.mp3 LOUD.MP3 "two words.mp3" broadcast.mp2 cover.png chart.SVG notes.txt
mkdir album

# Completes the words given, the last one being the word under the cursor,
# and prints the offered words sorted, joined by "|".
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" ratescope "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd '|'
}

fail=0
expect() {  # expected, then the words to complete
  local expected=$1 got
  shift
  got=$(complete_words "$@")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: completing '$*'"
    echo "  expected: $expected"
    echo "  got:      $got"
    fail=1
  fi
}

expect 'chart|console|gd|list' ratescope -p ''
expect 'chart' ratescope -p ch
expect 'gd' ratescope --named-plotter G
expect '--old-colorscheme|--old-colourscheme' ratescope --ol
expect 'album|chart.SVG|cover.png' ratescope -o ''
expect 'album|chart.SVG|cover.png' ratescope -g --output = ''
expect 'album' ratescope -g --picture-dir ''
expect '1200x800|1600x1000|1920x1080|2400x1600' ratescope -p chart --size ''
expect 'LOUD.MP3|album|broadcast.mp2|song.mp3|two words.mp3' ratescope ''
expect 'LOUD.MP3|album|broadcast.mp2|song.mp3|two words.mp3' ratescope -i ''
expect 'LOUD.MP3|album|broadcast.mp2|song.mp3|two words.mp3' ratescope song.mp3 ''
expect 'brief|csv|html|json|text' ratescope --format ''
expect 'html' ratescope --format h
expect 'LOUD.MP3|album|broadcast.mp2|chart.SVG|cover.png|notes.txt|song.mp3|two words.mp3' ratescope --files-from ''
expect 'json' ratescope --format j
expect 'two words.mp3' ratescope -g t
expect '' ratescope -o n

# A dash offers exactly the options the program declares.
declared=$("$binary" --help-full |
  sed -nE 's/^  -([[:alnum:]]) \[ --([[:alnum:]-]+) \].*/-\1\n--\2/p; s/^  --([[:alnum:]-]+) .*/--\1/p' |
  sort | paste -sd '|')
if [ -z "$declared" ]; then
  echo "FAIL: cannot read the options from ratescope --help-full"
  fail=1
fi
expect "$declared" ratescope -

[ "$fail" -eq 0 ] && echo "PASS: completion offers options, plotters, formats, sizes, pictures and MPEG audio files"
exit "$fail"
