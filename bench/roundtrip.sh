#!/usr/bin/env bash
# roundtrip.sh [CORPUS_DIR] — the whole corpus through the engine at every level (1..5), every
# dictionary size (64..1024 KB) and every multimedia setting (off, automatic, forced).
#
# Per combination, `qza_stream -t` packs every corpus file three ways in one process and checks
# each decoded entry: one solid run of all files, every file non-solid, and the second half as a
# continuation of the first half's decoded stream (the solid update path). The many-small-files
# class (mixed) is thereby also one solid sequence. Then each class, concatenated, goes through
# the stream filter (-c | -d | cmp) at every level with the smallest and largest dictionary.
# JOBS (default 4) combinations run at once. Prints one line per failure and a summary; exit 1
# on any failure.
set -uo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
CORPUS=${1:-/work/corpus}
[ -d "$CORPUS" ] || { echo "no such folder: $CORPUS" >&2; exit 2; }
JOBS=${JOBS:-4}
bin=${QZA_STREAM:-$root/build/bin/qza_stream}
[ -x "$bin" ] || { echo "build qza_stream first: $bin" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zvit-roundtrip.XXXXXX"); trap 'rm -rf "$WORK"' EXIT
find "$CORPUS" -type f -print0 | sort -z > "$WORK/files"
echo "[roundtrip] $(tr -cd '\0' < "$WORK/files" | wc -c) files, $JOBS jobs, $(date -u '+%H:%M:%S')" >&2

combos=()
for m in 1 2 3 4 5; do for d in 64 128 256 512 1024; do for mm in off -mm -mmf; do
  combos+=("$m $d $mm")
done; done; done

check_one() {   # level dict mm
  local m=$1 d=$2 mm=$3 opt=()
  [ "$mm" = off ] || opt=("$mm")
  if "$bin" -t "-m$m" "-md$d" "${opt[@]}" < "$WORK/files" 2> "$WORK/err.$m.$d.$mm"; then
    echo "ok -m$m -md$d $mm"
  else
    echo "FAIL -m$m -md$d $mm: $(head -c 300 "$WORK/err.$m.$d.$mm")"
  fi
}
export -f check_one; export bin WORK

start=$(date +%s)
printf '%s\n' "${combos[@]}" | xargs -P "$JOBS" -L 1 bash -c 'check_one $0 $1 $2' > "$WORK/solid.log"

classes=$(cd "$CORPUS" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
stream_one() {  # class level dict
  local c=$1 m=$2 d=$3
  if "$bin" -c "-m$m" "-md$d" -mm < "$WORK/in.$c" | "$bin" -d | cmp -s - "$WORK/in.$c"; then
    echo "ok stream $c -m$m -md$d -mm"
  else
    echo "FAIL stream $c -m$m -md$d -mm"
  fi
}
export -f stream_one
for c in $classes; do (cd "$CORPUS/$c" && find . -type f -print0 | sort -z | xargs -0 -r cat) > "$WORK/in.$c"; done
for c in $classes; do for m in 1 2 3 4 5; do for d in 64 1024; do echo "$c $m $d"; done; done; done |
  xargs -P "$JOBS" -L 1 bash -c 'stream_one $0 $1 $2' > "$WORK/stream.log"

fails=$(cat "$WORK/solid.log" "$WORK/stream.log" | grep -c '^FAIL' || true)
total=$(cat "$WORK/solid.log" "$WORK/stream.log" | wc -l)
grep '^FAIL' "$WORK/solid.log" "$WORK/stream.log" || true
echo "[roundtrip] $((total - fails)) of $total checks passed in $(( $(date +%s) - start )) s"
[ "$fails" -eq 0 ]
