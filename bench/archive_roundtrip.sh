#!/usr/bin/env bash
# archive_roundtrip.sh CORPUS_DIR — archives made by Kelpak, read back by Kelpak.
#
# For each corpus class (a top-level folder; CLASSES="a b" picks some, the default is the four
# that exercise the most paths: many small files, sound, a mixed tree, Cyrillic text; ALL=1
# takes every class) and each point of the matrix below, creates an archive of the class with
# `Kelpak a -r -ep1`, checks it with `t`, extracts it with `x` into an empty folder and
# compares the tree with `diff -r`. Then updates the archive with half of the files touched
# (replacement in place; for solid archives the recompression path) plus one new file, and
# checks again; before that, one new file alone is added (the solid continuation path). Any failure prints the command and stops.
#
# Matrix: methods 0..5 x solid (-s-, -s) x dictionaries 64 and 1024 KB x multimedia (-mm-, -mm,
# -mmf); then the other dictionaries (128, 256, 512) and the solid variants -se and -s4 at -m3;
# then four with a password. ONLY=TEXT runs the points whose switches contain TEXT.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
CORPUS=${1:?usage: bench/archive_roundtrip.sh CORPUS_DIR}
CORPUS=$(cd "$CORPUS" && pwd)
K=${KELPAK:-$root/build/bin/Kelpak}
[ -x "$K" ] || { echo "build Kelpak first (cmake --build build)" >&2; exit 2; }
if [ "${ALL:-0}" = 1 ]; then
    CLASSES=$(cd "$CORPUS" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
else
    CLASSES=${CLASSES:-"sqlite-small audio mixed cyrillic"}
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelpak-roundtrip.XXXXXX"); trap 'rm -rf "$WORK"' EXIT

combos=()
for m in 0 1 2 3 4 5; do
  for s in -s- -s; do
    for md in 64 1024; do
      for mm in -mm- -mm -mmf; do combos+=("-m$m $s -md$md $mm"); done
    done
  done
done
for md in 128 256 512; do combos+=("-m3 -s- -md$md" "-m3 -s -md$md"); done
combos+=("-m3 -se" "-m3 -s4")
# Encryption: stored, packed, solid (whose update with a password must be refused).
combos+=("-m0 -pKey-1" "-m3 -pKey-1" "-m5 -mm -pKey-1" "-m3 -s -pKey-1")

fail() { echo "FAIL: $*" >&2; exit 1; }
count=0
for class in $CLASSES; do
  [ -d "$CORPUS/$class" ] || { echo "no class $class" >&2; continue; }
  for opts in "${combos[@]}"; do
    if [ -n "${ONLY:-}" ] && [[ "$opts" != *"$ONLY"* ]]; then continue; fi
    rm -rf "$WORK/src" "$WORK/out" "$WORK/a.qza"
    cp -a "$CORPUS/$class" "$WORK/src"
    # shellcheck disable=SC2086
    "$K" a -ibck -r -ep1 $opts "$WORK/a.qza" "$WORK/src/" >/dev/null 2>&1 || fail "$class a $opts"
    pw=$(grep -o -- '-p[^ ]*' <<< "$opts" || true)
    # shellcheck disable=SC2086
    "$K" t -ibck $pw "$WORK/a.qza" >/dev/null 2>&1 || fail "$class t $opts"
    # shellcheck disable=SC2086
    "$K" x -ibck -y $pw "$WORK/a.qza" "$WORK/out/" >/dev/null 2>&1 || fail "$class x $opts"
    diff -r "$WORK/src" "$WORK/out" >/dev/null || fail "$class diff $opts"
    # Continuation: one file more, nothing else changed (a solid stream goes on from the old
    # entries' state).
    head -c 30000 "$here/archive_compare.sh" > "$WORK/src/added-first.txt"
    # shellcheck disable=SC2086
    "$K" a -ibck -r -ep1 $opts "$WORK/a.qza" "$WORK/src/added-first.txt" >/dev/null 2>&1 || \
      { [ -n "$pw" ] && [[ " $opts " == *" -s "* ]]; } || fail "$class continuation $opts"
    if [ -z "$pw" ] || [[ " $opts " != *" -s "* ]]; then
      rm -rf "$WORK/out"
      # shellcheck disable=SC2086
      "$K" x -ibck -y $pw "$WORK/a.qza" "$WORK/out/" >/dev/null 2>&1 || fail "$class x after continuation $opts"
      diff -r "$WORK/src" "$WORK/out" >/dev/null || fail "$class diff after continuation $opts"
    else
      rm -f "$WORK/src/added-first.txt"
    fi
    # Update: every other file newer with other contents, one file more.
    i=0
    while IFS= read -r -d '' f; do
      if [ $((i % 2)) = 0 ]; then printf 'changed %d\n' "$i" >> "$f"; touch -d '+1 hour' "$f"; fi
      i=$((i + 1))
    done < <(find "$WORK/src" -type f -print0 | sort -z)
    head -c 50000 "$here/archive_roundtrip.sh" > "$WORK/src/added.txt"
    if [ -n "$pw" ] && [[ " $opts " == *" -s "* ]]; then
      # shellcheck disable=SC2086
      rc=0; "$K" a -ibck -r -ep1 $opts "$WORK/a.qza" "$WORK/src/" >/dev/null 2>&1 || rc=$?
      [ "$rc" = 7 ] || fail "$class update of a solid archive with a password gave $rc, not 7"
      count=$((count + 1)); printf '%-14s %-28s ok (update refused)\n' "$class" "$opts"; continue
    fi
    # shellcheck disable=SC2086
    "$K" a -ibck -r -ep1 $opts "$WORK/a.qza" "$WORK/src/" >/dev/null 2>&1 || fail "$class update $opts"
    # shellcheck disable=SC2086
    "$K" t -ibck $pw "$WORK/a.qza" >/dev/null 2>&1 || fail "$class t after update $opts"
    rm -rf "$WORK/out"
    # shellcheck disable=SC2086
    "$K" x -ibck -y $pw "$WORK/a.qza" "$WORK/out/" >/dev/null 2>&1 || fail "$class x after update $opts"
    diff -r "$WORK/src" "$WORK/out" >/dev/null || fail "$class diff after update $opts"
    count=$((count + 1))
    printf '%-14s %-28s ok %10d bytes\n' "$class" "$opts" "$(stat -c %s "$WORK/a.qza")"
  done
done
echo "$count archives round-tripped (create, test, extract, update, test, extract)"
