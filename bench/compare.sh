#!/usr/bin/env bash
# compare.sh [--write-results] CORPUS_DIR — our engine side by side with gzip, libdeflate, zip, xz
# and zstd, in one run, on the corpus that ../shared/bench/make-corpus.sh builds (pass the folder
# it wrote).
#
# Each class (a top-level folder of the corpus) is concatenated in C sort order of path into one
# stream; every tool compresses and decompresses it (stdin to stdout, single-threaded). Times come
# from build/bin/timed_run: each command is repeated until a round lasts ROUND_SECONDS (1), and
# the best time per run of RUNS (3) rounds counts, so a decode of 0.03 s is not read off a clock
# with 10 ms steps. Every process is pinned to one CPU: CPUS="12 13 14" spreads the classes over
# those CPUs, one class at a time on each (the largest classes first, each to the CPU with the
# fewest bytes so far), so the table takes a third of the time; CPU=N alone (default: the last
# CPU) runs everything there. The output is checked
# with cmp before a figure counts. Printed as markdown: size, ratio and MB/s each way per class
# and for the whole corpus, then our figures as ratios to each peer's. With --write-results the
# compressed sizes also go to bench/results.csv (class,tool,original,compressed), so a ratio
# change shows in the diff; without it that file is left alone.
#
# Our tools take part when they are built: build/bin/qza_stream (the engine as a stream filter:
# -c -mN to pack, -d to unpack). The CRC-32 kernel is measured against zlib's by crc32_bench,
# the decoder in-process against libdeflate's by unpack_bench. Missing peers are installed with
# apt-get (bench/bench_tools.sh); TOOLS_FILTER (a regex on the label) picks some tools.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
WRITE_RESULTS=0
if [ "${1:-}" = --write-results ]; then WRITE_RESULTS=1; shift; fi
CORPUS=${1:?usage: bench/compare.sh [--write-results] CORPUS_DIR}
[ -d "$CORPUS" ] || { echo "no such folder: $CORPUS" >&2; exit 2; }
CORPUS=$(cd "$CORPUS" && pwd)
RUNS=${RUNS:-3}
ROUND_SECONDS=${ROUND_SECONDS:-1}
CPU=${CPU:-$(( $(nproc) - 1 ))}
read -ra cpus <<<"${CPUS:-$CPU}"
[ "${#cpus[@]}" -gt 0 ] || { echo "CPUS names no CPU" >&2; exit 2; }
bin=$root/build/bin
[ -x "$bin/crc32_bench" ] && [ -x "$bin/timed_run" ] || cmake --build "$root/build" -j"$(nproc)" >/dev/null
# shellcheck source=bench/bench_tools.sh
. "$here/bench_tools.sh"
need_tools gzip:gzip xz:xz-utils zstd:zstd zip:zip unzip:unzip libdeflate-gzip:libdeflate-tools taskset:util-linux

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zvit-compare.XXXXXX"); trap 'rm -rf "$WORK"' EXIT

echo "# Benchmarks ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, each class pinned to one of CPUs ${cpus[*]}, best of $RUNS rounds of ${ROUND_SECONDS} s)"
echo
echo "## CRC-32"
echo
echo '```'
ZVIT_CORPUS=$CORPUS taskset -c "${cpus[0]}" "$bin/crc32_bench" --benchmark_min_time=0.5 2>/dev/null | grep -E '^(Benchmark|Crc32)'
echo '```'

# label|compress|decompress, all stdin -> stdout; @IN stands for the compressed file's path
# (unzip reads no archive from stdin)
TOOLS=(
  "gzip -1|gzip -1 -c|gzip -d -c"
  "gzip -6|gzip -6 -c|gzip -d -c"
  "gzip -9|gzip -9 -c|gzip -d -c"
  "libdeflate -6|libdeflate-gzip -6 -c|libdeflate-gzip -d -c"
  "zip -6|zip -6 -q - -|unzip -p @IN"
  "xz -6|xz -6 -T1 -c|xz -d -T1 -c"
  "zstd -3|zstd -3 --single-thread -q -c|zstd -d -q -c"
  "zstd -19|zstd -19 --single-thread -q -c|zstd -d -q -c"
)
if [ -x "$bin/qza_stream" ]; then
  for m in 1 3 5; do TOOLS+=("qza -m$m|$bin/qza_stream -c -m$m|$bin/qza_stream -d"); done
  TOOLS+=("qza -m5 -mm|$bin/qza_stream -c -m5 -mm|$bin/qza_stream -d")
fi
active=()
for t in "${TOOLS[@]}"; do
  IFS='|' read -r label cc dc <<<"$t"
  if [ -n "${TOOLS_FILTER:-}" ] && ! [[ $label =~ $TOOLS_FILTER ]]; then continue; fi
  if command -v "${cc%% *}" >/dev/null 2>&1 && command -v "${dc%% *}" >/dev/null 2>&1; then
    active+=("$t")
  else
    echo "[compare] $label left out: not installed" >&2
  fi
done

best() {   # best CPU IN OUT CMD... : best seconds per run (see timed_run), pinned to CPU
  local cpu=$1; shift
  taskset -c "$cpu" "$bin/timed_run" -s "$ROUND_SECONDS" -r "$RUNS" "$@" | cut -d' ' -f1
}

# measure_class CLASS CPU: every active tool on one class, rows to $WORK/raw.CLASS
measure_class() {
  local class=$1 cpu=$2 dir=$WORK/cpu$2 t label cc dc orig ct dt c d
  mkdir -p "$dir"
  (cd "$CORPUS/$class" && find . -type f -print0 | sort -z | xargs -0 -r cat) > "$dir/in"
  orig=$(stat -c %s "$dir/in")
  : > "$WORK/raw.$class"
  [ "$orig" -gt 0 ] || return 0
  for t in "${active[@]}"; do
    IFS='|' read -r label cc dc <<<"$t"
    read -ra c <<<"$cc"; read -ra d <<<"${dc//@IN/$dir/c}"
    echo "[compare] $class: $label (CPU $cpu)" >&2
    taskset -c "$cpu" "${c[@]}" < "$dir/in" > "$dir/c"
    taskset -c "$cpu" "${d[@]}" < "$dir/c" > "$dir/d"
    cmp -s "$dir/in" "$dir/d" || { echo "round trip differs: $label on $class" >&2; return 1; }
    rm -f "$dir/d"
    ct=$(best "$cpu" "$dir/in" /dev/null "${c[@]}")
    dt=$(best "$cpu" "$dir/c" /dev/null "${d[@]}")
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$class" "$label" "$orig" "$(stat -c %s "$dir/c")" "$ct" "$dt" >> "$WORK/raw.$class"
  done
}

raw=$WORK/raw.tsv; : > "$raw"
classes=$(cd "$CORPUS" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
# Largest class first, each to the CPU with the fewest bytes so far: the CPUs finish together.
declare -a assigned load
for i in "${!cpus[@]}"; do assigned[i]=""; load[i]=0; done
while read -r size class; do
  [ -n "$class" ] || continue
  k=0
  for i in "${!cpus[@]}"; do [ "${load[i]}" -lt "${load[k]}" ] && k=$i; done
  assigned[k]+=" $class"; load[k]=$(( load[k] + size ))
done < <(for class in $classes; do
           printf '%s %s\n' "$(du -sb "$CORPUS/$class" | cut -f1)" "$class"
         done | sort -k1,1nr -k2,2)
pids=()
for i in "${!cpus[@]}"; do
  ( for class in ${assigned[i]}; do measure_class "$class" "${cpus[i]}"; done ) &
  pids+=($!)
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
[ "$failed" = 0 ] || exit 1
for class in $classes; do cat "$WORK/raw.$class"; done > "$raw"

echo
echo "## Streams: ratio (compressed/original), compression MB/s, decompression MB/s"
echo
awk -F'\t' '
  { k=$1 SUBSEP $2; o[k]=$3; c[k]=$4; ct[k]=$5; dt[k]=$6
    if (!($1 in cs)) { cs[$1]=1; C[++nc]=$1 } if (!($2 in ts)) { ts[$2]=1; T[++nt]=$2 }
    o["all" SUBSEP $2]+=$3; c["all" SUBSEP $2]+=$4; ct["all" SUBSEP $2]+=$5; dt["all" SUBSEP $2]+=$6 }
  END { C[++nc]="all"
    print "| class | tool | original | compressed | ratio | compress MB/s | decompress MB/s |"
    print "|---|---|---:|---:|---:|---:|---:|"
    for (i=1;i<=nc;i++) for (j=1;j<=nt;j++) { k=C[i] SUBSEP T[j]; if (!(k in o)) continue
      printf "| %s | %s | %d | %d | %.3f | %.1f | %.1f |\n", C[i], T[j], o[k], c[k], c[k]/o[k],
        o[k]/(ct[k]>0?ct[k]:0.001)/1e6, o[k]/(dt[k]>0?dt[k]:0.001)/1e6 } }' "$raw"

if grep -q '^[^	]*	qza ' "$raw"; then
  echo
  echo "## Ours against the peers on the whole corpus (size ratio, compression and decompression time ratio)"
  echo
  awk -F'\t' '
    { o[$2]+=$3; c[$2]+=$4; ct[$2]+=$5; dt[$2]+=$6; if (!($2 in s)) { s[$2]=1; T[++n]=$2 } }
    END { print "| ours | peer | our size / theirs | our pack time / theirs | our unpack time / theirs |"
      print "|---|---|---:|---:|---:|"
      for (i=1;i<=n;i++) if (T[i] ~ /^qza /) for (j=1;j<=n;j++) if (T[j] !~ /^qza /)
        printf "| %s | %s | %.3f | %.2f | %.2f |\n", T[i], T[j], c[T[i]]/c[T[j]], ct[T[i]]/ct[T[j]], dt[T[i]]/dt[T[j]] }' "$raw"
fi

if [ "$WRITE_RESULTS" = 1 ]; then
  { echo "class,tool,original,compressed"; awk -F'\t' '{printf "%s,%s,%s,%s\n",$1,$2,$3,$4}' "$raw"; } > "$here/results.csv"
  echo "[compare] sizes written to bench/results.csv" >&2
fi
