#!/usr/bin/env bash
# Prints the Markdown table of what ratescope finds beside mp3val and
# ffmpeg on the damage script's tree: for each kind of damage (and the
# clean inputs), how many of its files each tool flags.
#
# Usage: compare_tools.sh [RATESCOPE] [DAMAGED_DIR]
#   RATESCOPE     the binary (default: build/ratescope of this checkout)
#   DAMAGED_DIR   made by make_damaged_files.sh (default: the damaged/ folder here)
#
# Needs mp3val and ffmpeg (apt-get install -y mp3val ffmpeg). A tool flags
# a file when it says anything of it at these settings:
#   ratescope         a WARNING line on standard error
#   mp3val            a WARNING or ERROR line, but "No supported tags in the
#                     file" and "Non-layer-III frame encountered", which are
#                     no damage
#   ffmpeg decode     any line of ffmpeg -v error -i FILE -f null -
#   ffmpeg crccheck   the same with -err_detect crccheck
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ratescope=${1:-$here/../../build/ratescope}
dir=${2:-$here/damaged}
[ -x "$ratescope" ] || { echo "no ratescope binary at $ratescope" >&2; exit 2; }

# Each takes the tool's whole output before looking at it, so that no tool
# is cut short by a closed pipe.
flags_ratescope() {
    local said
    said=$("$ratescope" "$1" 2>&1 >/dev/null || true)
    grep -q '^WARNING: ' <<<"$said"
}
flags_mp3val() {
    local said
    said=$(mp3val "$1" || true)
    grep -E '^(WARNING|ERROR)' <<<"$said" |
        grep -q -v -e 'No supported tags in the file' -e 'Non-layer-III frame encountered'
}
flags_ffmpeg() {
    local said
    said=$(ffmpeg -nostdin -v error "$@" -f null - 2>&1 || true)
    [ -n "$said" ]
}
flags_decode() { flags_ffmpeg -i "$1"; }
flags_crccheck() { flags_ffmpeg -err_detect crccheck -i "$1"; }

# The kind of each file: its damage from the manifest, "clean" for the inputs.
declare -A kind_of
while IFS=$'\t' read -r name damage _; do
    [ "$name" = file ] || kind_of[$name]=$damage
done <"$dir/MANIFEST.tsv"

declare -A files flagged
kinds=()
for path in "$dir"/*.mp[23]; do
    name=$(basename "$path")
    kind=${kind_of[$name]:-clean}
    [ -n "${files[$kind]:-}" ] || kinds+=("$kind")
    files[$kind]=$(( ${files[$kind]:-0} + 1 ))
    for tool in ratescope mp3val decode crccheck; do
        if "flags_$tool" "$path"; then
            flagged[$kind,$tool]=$(( ${flagged[$kind,$tool]:-0} + 1 ))
        fi
    done
done

echo '| damage | files | ratescope | mp3val | ffmpeg decode | ffmpeg crccheck |'
echo '|---|---|---|---|---|---|'
for kind in clean main-data side-overwrite big-values block-type-0 side-flip zeros cut append; do
    [ -n "${files[$kind]:-}" ] || continue
    printf '| %s | %s | %s | %s | %s | %s |\n' "$kind" "${files[$kind]}" "${flagged[$kind,ratescope]:-0}" \
        "${flagged[$kind,mp3val]:-0}" "${flagged[$kind,decode]:-0}" "${flagged[$kind,crccheck]:-0}"
done
# Kinds a later manifest may add, in the order found.
for kind in "${kinds[@]}"; do
    case $kind in clean|main-data|side-overwrite|big-values|block-type-0|side-flip|zeros|cut|append) continue ;; esac
    printf '| %s | %s | %s | %s | %s | %s |\n' "$kind" "${files[$kind]}" "${flagged[$kind,ratescope]:-0}" \
        "${flagged[$kind,mp3val]:-0}" "${flagged[$kind,decode]:-0}" "${flagged[$kind,crccheck]:-0}"
done
