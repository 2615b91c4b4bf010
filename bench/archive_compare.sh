#!/usr/bin/env bash
# archive_compare.sh CORPUS_DIR — Kelpak as an archiver next to tar with gzip, libdeflate, xz and
# zstd, and zip, in one run, on a class of many small files (SMALL, default sqlite-small) and a
# class of large files (LARGE, default sqlite).
#
# For each class: `Kelpak a` at -m1, -m3 and -m5, solid and not, tar piped into gzip -6, xz -6
# (one thread) and zstd -3 / -19 (one thread) over the same files, and `zip -6 -r`. Every archive
# is extracted and compared with diff -r before its figures count. Then `Kelpak x` and `Kelpak t`
# of the -m3 archives next to the extraction of each peer's archive (tar with gzip -d,
# libdeflate-gzip -d, xz -d and zstd -d; unzip). The last column of the creation table is the
# ratio of the `a` time to the engine's own time on the same bytes (build/bin/pack_files: the
# files read into memory, then packed by one Pack as one solid run or each on its own, as the
# archive does), so the archive layer's own cost (scanning, reading, headers, writing, syncing)
# shows.
#
# Timing: each command is repeated until a round lasts ROUND_SECONDS (1) and the time per run of
# the best of RUNS (3) rounds counts. Every process of a command, each side of a pipeline
# included, runs on the one CPU (default: the last), so no tool gets a second core. Missing
# peers are installed with apt-get (bench/bench_tools.sh).
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
CORPUS=${1:?usage: bench/archive_compare.sh CORPUS_DIR}
CORPUS=$(cd "$CORPUS" && pwd)
RUNS=${RUNS:-3}
ROUND_SECONDS=${ROUND_SECONDS:-1}
K=$root/build/bin/Kelpak
P=$root/build/bin/pack_files
[ -x "$K" ] && [ -x "$P" ] || { echo "build first: cmake --build build" >&2; exit 2; }
CLASSES="${SMALL:-sqlite-small} ${LARGE:-sqlite}"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelpak-compare.XXXXXX"); trap 'rm -rf "$WORK"' EXIT
CPU=${CPU:-$(( $(nproc) - 1 ))}   # CPU=n picks another core when that one is busy
pin() { taskset -c "$CPU" "$@"; }
# shellcheck source=bench/bench_tools.sh
. "$here/bench_tools.sh"
need_tools gzip:gzip xz:xz-utils zstd:zstd zip:zip unzip:unzip libdeflate-gzip:libdeflate-tools taskset:util-linux

now() { date +%s%N; }
# best_of SHELL_COMMAND: the shortest time per run, in seconds, of RUNS rounds that each repeat
# the command until the round has lasted ROUND_SECONDS. The command runs in one shell pinned to
# $CPU, so every process it starts (both sides of a pipe, tar's compressor) stays on that CPU.
best_of() {
  local best=0 t0 t1 d n limit
  limit=$(awk -v s="$ROUND_SECONDS" 'BEGIN { printf "%d", s * 1e9 }')
  for _ in $(seq "$RUNS"); do
    n=0; t0=$(now)
    while :; do
      pin sh -c "$1" >/dev/null 2>&1 || { echo "failed: $1" >&2; exit 1; }
      n=$((n + 1)); t1=$(now); d=$(( t1 - t0 ))
      [ "$d" -lt "$limit" ] || break
    done
    d=$(( d / n ))
    if [ "$best" = 0 ] || [ "$d" -lt "$best" ]; then best=$d; fi
  done
  awk -v n="$best" 'BEGIN { printf "%.4f", n / 1e9 }'
}
# best_engine M SOLID SRC: the shortest packing time pack_files reports over RUNS runs.
best_engine() {
  local flag="" best="" t
  [ "$2" = -s ] && flag=-s
  for _ in $(seq "$RUNS"); do
    t=$(find "$3" -type f -print0 | sort -z | pin "$P" -m"$1" $flag | cut -d' ' -f1)
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
mbs() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", (s > 0 ? b / s / 1e6 : 0) }'; }
pct() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", 100 * a / b }'; }
check_tree() {   # check_tree ORIGINAL EXTRACTED LABEL
  diff -r "$1" "$2" >/dev/null || { echo "MISMATCH: $3" >&2; exit 1; }
}

echo "# Archiver comparison ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, pinned to CPU $CPU, best of $RUNS)"
echo
echo "Command: bench/archive_compare.sh $CORPUS  (SMALL=${SMALL:-sqlite-small} LARGE=${LARGE:-sqlite})"
for class in $CLASSES; do
  src=$CORPUS/$class
  [ -d "$src" ] || { echo "no class $class" >&2; continue; }
  files=$(find "$src" -type f | wc -l)
  bytes=$(find "$src" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  echo
  echo "## $class ($files files, $bytes bytes)"
  echo
  echo "| tool | size | ratio % | create s | MB/s | engine s | a / engine |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  for m in 1 3 5; do
    for solid in -s- -s; do
      arc=$WORK/k$m$solid.qza
      t=$(best_of "rm -f '$arc'; '$K' a -ibck -r -ep1 -m$m $solid '$arc' '$src/'")
      rm -rf "$WORK/out"; "$K" x -ibck -y "$arc" "$WORK/out/" >/dev/null 2>&1
      check_tree "$src" "$WORK/out" "Kelpak -m$m $solid"
      # The engine alone on the same bytes, one process, files read into memory first.
      e=$(best_engine "$m" "$solid" "$src")
      size=$(stat -c %s "$arc")
      ratio=$(awk -v a="$t" -v b="$e" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
      echo "| Kelpak a -m$m $solid | $size | $(pct "$size" "$bytes") | $t | $(mbs "$bytes" "$t") | $e | $ratio |"
    done
  done
  for tool in "gzip -6|gzip -6 -c|gz" "xz -6|xz -6 -T1 -c|xz" "zstd -3|zstd -3 -T1 -q -c|zst" "zstd -19|zstd -19 -T1 -q -c|zst19"; do
    IFS='|' read -r label cmd ext <<< "$tool"
    out=$WORK/t.tar.$ext
    t=$(best_of "tar -cf - -C '$src' . | $cmd > '$out'")
    rm -rf "$WORK/out"; mkdir -p "$WORK/out"
    case $ext in gz) tar -xzf "$out" -C "$WORK/out";; xz) tar -xJf "$out" -C "$WORK/out";; *) zstd -d -q -c "$out" | tar -xf - -C "$WORK/out";; esac
    check_tree "$src" "$WORK/out" "tar + $label"
    size=$(stat -c %s "$out")
    echo "| tar + $label | $size | $(pct "$size" "$bytes") | $t | $(mbs "$bytes" "$t") | | |"
  done
  t=$(best_of "rm -f '$WORK/t.zip'; cd '$src' && zip -6 -r -q '$WORK/t.zip' .")
  rm -rf "$WORK/out"; unzip -q "$WORK/t.zip" -d "$WORK/out"
  check_tree "$src" "$WORK/out" "zip -6"
  size=$(stat -c %s "$WORK/t.zip")
  echo "| zip -6 -r | $size | $(pct "$size" "$bytes") | $t | $(mbs "$bytes" "$t") | | |"
  echo
  echo "| extraction | s | MB/s |"
  echo "|---|---:|---:|"
  for solid in -s- -s; do
    arc=$WORK/k3$solid.qza
    t=$(best_of "rm -rf '$WORK/out'; '$K' x -ibck -y '$arc' '$WORK/out/'")
    check_tree "$src" "$WORK/out" "Kelpak x -m3 $solid"
    echo "| Kelpak x (-m3 $solid) | $t | $(mbs "$bytes" "$t") |"
    t=$(best_of "'$K' t -ibck '$arc'")
    echo "| Kelpak t (-m3 $solid) | $t | $(mbs "$bytes" "$t") |"
  done
  for tool in "gzip -d|gz|gzip -d -c" "libdeflate-gzip -d|gz|libdeflate-gzip -d -c" "xz -d|xz|xz -d -T1 -c" "zstd -d|zst|zstd -d -q -c"; do
    IFS='|' read -r label ext cmd <<< "$tool"
    t=$(best_of "rm -rf '$WORK/out'; mkdir -p '$WORK/out'; $cmd '$WORK/t.tar.$ext' | tar -xf - -C '$WORK/out'")
    check_tree "$src" "$WORK/out" "$label | tar -x"
    echo "| $label \| tar -x | $t | $(mbs "$bytes" "$t") |"
  done
  t=$(best_of "rm -rf '$WORK/out'; unzip -q '$WORK/t.zip' -d '$WORK/out'")
  check_tree "$src" "$WORK/out" "unzip"
  echo "| unzip | $t | $(mbs "$bytes" "$t") |"
done
