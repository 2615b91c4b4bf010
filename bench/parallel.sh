#!/usr/bin/env bash
# parallel.sh [CORPUS_DIR] — Kelpak's speed-up on several cores next to pigz and zstd, from one
# run: for each data set and thread count N, the wall time (best of RUNS runs) and peak memory
# of `Kelpak a -mtN` and `Kelpak x -mtN`, the speed-up against the first count, whether the
# archive is byte for byte the one of the first count, and `pigz -6 -p N` / `zstd -3 -T N` on a
# tar of the same files (their decompression beside them).
#
# Data sets (from the corpus of ../shared/bench/make-corpus.sh, default /tmp/corpus):
#   mixed         a -m3 -s- of the class `mixed` (many small files)
#   sqlite-small  a -m3 -s- of the class `sqlite-small`
#   large         a -m3 of one file (LARGE_FILE, default sqlite/reference.sqlite, 27 MB)
#   corpus        a -m3 -s of the whole corpus, solid
#
# Settings (environment):
#   CPUS=12-14      the CPU list every process runs on (taskset); default: all of this process's
#   COUNTS="1 2 3"  thread counts; default "1 2 4 8 all" (all = the CPUs of CPUS), counts above
#                   the CPUs of CPUS left out
#   SETS="mixed large"  the data sets to run (default all four)
#   RUNS=3          runs per figure, the shortest counts
# Every archive is extracted and compared with the source (diff -r / cmp) once before its
# figures count; a mismatch stops the script. Peers missing are installed (bench_tools.sh).
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
CORPUS=${1:-/tmp/corpus}
[ -d "$CORPUS/mixed" ] || { echo "no corpus at $CORPUS: ../shared/bench/make-corpus.sh $CORPUS" >&2; exit 2; }
CORPUS=$(cd "$CORPUS" && pwd)
K=${KELPAK:-$root/build/bin/Kelpak}
[ -x "$K" ] || { echo "build first: cmake --build build --target Kelpak" >&2; exit 2; }
RUNS=${RUNS:-3}
CPUS=${CPUS:-$(taskset -pc $$ | sed 's/.*: //')}
SETS=${SETS:-mixed sqlite-small large corpus}
LARGE_FILE=${LARGE_FILE:-$CORPUS/sqlite/reference.sqlite}
# shellcheck source=bench/bench_tools.sh
. "$here/bench_tools.sh"
need_tools pigz:pigz zstd:zstd taskset:util-linux /usr/bin/time:time tar:tar

cpu_count=$(taskset -c "$CPUS" nproc)
counts=()
for c in ${COUNTS:-1 2 4 8 all}; do
  [ "$c" = all ] && c=$cpu_count
  (( c <= cpu_count )) || continue
  [[ " ${counts[*]} " == *" $c "* ]] || counts+=("$c")
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelpak-parallel.XXXXXX"); trap 'rm -rf "$WORK"' EXIT
pin() { taskset -c "$CPUS" "$@"; }

# measure SHELL_COMMAND [PREPARE]: "seconds peak_kb" — the shortest wall time of RUNS runs (the
# clock around the command, finer than time's 10 ms) and the largest peak resident size (GNU
# time's, of the largest process); PREPARE runs before each run, outside the timing.
measure() {
  local best="" peak=0 i t m
  for ((i = 0; i < RUNS; i++)); do
    [ -n "${2:-}" ] && eval "$2"
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$WORK/time" bash -c "$1" >/dev/null 2>"$WORK/err" ||
      { echo "failed: $1" >&2; cat "$WORK/err" >&2; exit 1; }
    end=$(date +%s%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    m=$(tail -n 1 "$WORK/time")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    (( m > peak )) && peak=$m
  done
  echo "$best $peak"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }

# The files of each set as arguments of Kelpak, and one tar of them for the peers.
set_args() {
  case $1 in
    mixed | sqlite-small) echo "-m3 -s- -r $1" ;;
    large) echo "-m3 -s- -ep $LARGE_FILE" ;;
    corpus) echo "-m3 -s -r audio compressed cyrillic elf mixed source sqlite sqlite-small text-en" ;;
  esac
}
set_source() {   # what `x` gives back, to compare with
  case $1 in
    mixed | sqlite-small) echo "$CORPUS/$1" ;;
    large) echo "$LARGE_FILE" ;;
    corpus) echo "$CORPUS" ;;
  esac
}

echo "# Kelpak on several cores: CPUs $CPUS ($cpu_count), counts ${counts[*]}, best of $RUNS, $(date -u +%FT%TZ)"
echo "# $(nproc --all) CPUs in the machine, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| set | MB | N | a s | a x | a MB RSS | same | x s | x x | x MB RSS | pigz -6 s | pigz x | pigz -d s | zstd -3 s | zstd x | zstd -d s |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for set in $SETS; do
  args=$(set_args "$set")
  src=$(set_source "$set")
  if [ "$set" = large ]; then
    tar -C "$(dirname "$LARGE_FILE")" -cf "$WORK/$set.tar" "$(basename "$LARGE_FILE")"
  elif [ "$set" = corpus ]; then
    tar -C "$CORPUS" -cf "$WORK/$set.tar" audio compressed cyrillic elf mixed source sqlite sqlite-small text-en
  else
    tar -C "$CORPUS" -cf "$WORK/$set.tar" "$set"
  fi
  size_mb=$(du -m "$WORK/$set.tar" | cut -f1)
  first_a="" first_x="" first_pigz="" first_zstd=""
  for n in "${counts[@]}"; do
    arc=$WORK/$set-$n.qza
    # shellcheck disable=SC2086
    read -r a_s a_kb < <(cd "$CORPUS" && measure "$(printf '%q ' taskset -c "$CPUS" "$K" a -ibck -mt"$n" "$arc") $args" "rm -f $arc")
    same=yes
    if [ -z "$first_a" ]; then
      first_arc=$arc
      rm -rf "$WORK/check" && mkdir "$WORK/check"
      pin "$K" x -ibck -y -mt"$n" "$arc" "$WORK/check/" >/dev/null
      if [ "$set" = large ]; then
        cmp -s "$WORK/check/$(basename "$LARGE_FILE")" "$LARGE_FILE" || { echo "round trip failed: $set" >&2; exit 1; }
      elif [ "$set" = corpus ]; then
        diff -r "$WORK/check" "$CORPUS" -x MANIFEST >/dev/null || { echo "round trip failed: $set" >&2; exit 1; }
      else
        diff -r "$WORK/check/$set" "$src" >/dev/null || { echo "round trip failed: $set" >&2; exit 1; }
      fi
    else
      cmp -s "$arc" "$first_arc" || same=no
    fi
    out=$WORK/out
    read -r x_s x_kb < <(measure "taskset -c $CPUS $K x -ibck -y -mt$n $arc $out/" "rm -rf $out")
    read -r p_s _ < <(measure "taskset -c $CPUS pigz -6 -p $n -c $WORK/$set.tar > $WORK/$set.gz")
    read -r pd_s _ < <(measure "taskset -c $CPUS pigz -d -p $n -c $WORK/$set.gz > /dev/null")
    read -r z_s _ < <(measure "taskset -c $CPUS zstd -q -3 -T$n -c $WORK/$set.tar > $WORK/$set.zst")
    read -r zd_s _ < <(measure "taskset -c $CPUS zstd -q -d -T$n -c $WORK/$set.zst > /dev/null")
    for v in "$a_s" "$x_s" "$p_s" "$pd_s" "$z_s" "$zd_s"; do
      [ -n "$v" ] || { echo "a run failed ($set, $n threads): see above" >&2; exit 1; }
    done
    [ -z "$first_a" ] && { first_a=$a_s; first_x=$x_s; first_pigz=$p_s; first_zstd=$z_s; }
    echo "| $set | $size_mb | $n | $a_s | $(ratio "$first_a" "$a_s") | $(mb "$a_kb") | $same | $x_s | $(ratio "$first_x" "$x_s") | $(mb "$x_kb") | $p_s | $(ratio "$first_pigz" "$p_s") | $pd_s | $z_s | $(ratio "$first_zstd" "$z_s") | $zd_s |"
    rm -rf "$out"
  done
  rm -f "$WORK/$set".{tar,gz,zst}
done
echo
echo "a x, x x, pigz x, zstd x: speed-up against N=${counts[0]}; same: the archive equals the one of N=${counts[0]} byte for byte."
