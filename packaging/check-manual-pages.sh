#!/usr/bin/env bash
# Formats the manual pages with every groff warning on (any warning fails) and tries the bash
# completion of Kelpak on a few command lines.
#   packaging/check-manual-pages.sh PACKAGING_DIR
# Exits 77 (a skip for ctest) when groff is missing.
set -euo pipefail
dir=$(realpath "$1")
command -v groff >/dev/null || { echo "check-manual-pages: groff is missing (groff-base); skipped"; exit 77; }
fail() { echo "check-manual-pages: $*" >&2; exit 1; }

for page in "$dir"/*.1; do
    out=$(LC_ALL=C.UTF-8 groff -ww -z -man -K utf8 "$page" 2>&1) || fail "$(basename "$page"): $out"
    [ -z "$out" ] || fail "$(basename "$page"): $out"
done

bash -n "$dir/Kelpak.bash-completion" || fail "Kelpak.bash-completion does not parse"
# The completion functions come with the bash-completion package; without it only the syntax is checked.
helpers=/usr/share/bash-completion/bash_completion
if [ -r "$helpers" ]; then
    complete_line() {
        # Prints the completions bash would offer for the words given, the last one being completed.
        bash -c '
            source "$1" && source "$2" || exit 1
            shift 2
            COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
            COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
            _Kelpak Kelpak "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
            printf "%s\n" "${COMPREPLY[@]}"' _ "$helpers" "$dir/Kelpak.bash-completion" "$@"
    }
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    mkdir "$tmp/out"
    : >"$tmp/reports.qza"
    : >"$tmp/backup.zip"
    : >"$tmp/notes.txt"
    cd "$tmp"
    [ "$(complete_line Kelpak c | sort | tr '\n' ' ')" = "c cw " ] || fail "command letters: $(complete_line Kelpak c)"
    complete_line Kelpak x -i | grep -qx -- -ibck || fail "switches: $(complete_line Kelpak x -i)"
    # The archive: .qza and .zip files and folders to walk into, not other files.
    [ "$(complete_line Kelpak x '' | sort | tr '\n' ' ')" = "backup.zip out reports.qza " ] ||
        fail "archive: $(complete_line Kelpak x '')"
    complete_line Kelpak x reports.qza o | grep -qx out || fail "destination: $(complete_line Kelpak x reports.qza o)"
    complete_line Kelpak a -w | grep -qx -- -wout || fail "-w folder: $(complete_line Kelpak a -w)"
fi
echo "check-manual-pages: ok"
