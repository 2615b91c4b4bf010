#!/usr/bin/env bash
# Kills Kelpak with SIGKILL at chosen moments of a, u, d and x and counts the temporaries left
# in the archive's folder and the extraction tree:
#   bench/kill_loop.sh KELPAK FOLDER [KILLS per command, default 100] [SEED]
# FOLDER is where the work happens (put it on the file system under test: ext4, tmpfs, FAT).
# The moment is exact, not timed: strace counts the system calls of a clean run and then
# delivers SIGKILL on entry to the n-th call of one kind (n and the kind drawn at random,
# weighted by how often each kind is called, so each moment of the run is as likely as any
# other). With O_TMPFILE a kill leaves nothing, except one process-named link when it lands
# on the rename that replaces an existing file. After every kill the archive must still test whole (old or new), and a clean run of
# the same command must leave no temporary at all: the stale ones of the killed process are
# removed by it. ZVIT_NAMED_TEMPORARIES=1 forces the named fallback of file systems without
# O_TMPFILE, KILL_LOOP_COMMANDS="x" runs only some of the commands. Prints one line per
# command; exits 1 when a rule is broken.
set -euo pipefail

kelpak=$(realpath "$1")
work=$2
kills=${3:-100}
seed=${4:-1}
RANDOM=$seed
command -v strace >/dev/null || { echo "kill_loop: strace is needed" >&2; exit 2; }

mkdir -p "$work"
work=$(realpath "$work")
rm -rf "${work:?}"/k
mkdir -p "$work"/k/src/sub "$work"/k/more "$work"/k/cfg
cd "$work"/k
export HOME=$PWD XDG_CONFIG_HOME=$PWD/cfg LANG=C.UTF-8 TZ=UTC
unset DISPLAY WAYLAND_DISPLAY

# Some files large enough for many writes, many small ones for many creations.
for i in $(seq 1 12); do head -c $((40000 + i * 7000)) /dev/urandom > src/big$i.bin; done
for i in $(seq 1 150); do echo "small file $i $(seq 1 $((i % 40)))" > src/sub/s$i.txt; done
for i in $(seq 1 40); do echo "added later $i" > more/m$i.txt; done
"$kelpak" a -ibck -y -r base.qza src/ >/dev/null 2>&1

temporaries() {   # the temporaries anywhere under the work folder
    find . \( -name '__qza_*' -o -name '.*.kelpak-*' \) -print | wc -l
}

# Puts the state a command starts from in place.
prepare() {
    rm -rf arc.qza out
    cp base.qza arc.qza
    case $1 in
    u) touch src/sub/s1*.txt ;;
    x) if [ $((RANDOM % 2)) = 0 ]; then mkdir out && (cd out && "$kelpak" x -ibck -y ../base.qza >/dev/null 2>&1); fi ;;
    esac
}

run() {   # the command under test, with any prefix (strace) before it
    case $1 in
    a) shift; "$@" "$kelpak" a -ibck -y -r arc.qza more/ ;;
    u) shift; "$@" "$kelpak" u -ibck -y -r arc.qza src/ ;;
    d) shift; "$@" "$kelpak" d -ibck -y arc.qza 'src/sub/s1*' 'src/big3.bin' ;;
    x) shift; mkdir -p out; (cd out && "$@" "$kelpak" x -ibck -y ../arc.qza) ;;
    esac
}

status=0
for op in ${KILL_LOOP_COMMANDS:-a u d x}; do
    prepare "$op"
    run "$op" strace -f -c -o "$work/k/counts.txt" >/dev/null 2>&1 || true
    # "% time  seconds  usecs/call  calls  [errors]  syscall": calls is the fourth field.
    mapfile -t kinds < <(awk 'NF >= 5 && $4 ~ /^[0-9]+$/ && $NF != "total" { print $NF " " $4 }' counts.txt)
    total=0
    for k in "${kinds[@]}"; do total=$((total + ${k#* })); done
    rm -f counts.txt
    left_after_kill=0 unexpected=0 worst=0 killed=0 broken=0 left_after_run=0
    for _ in $(seq 1 "$kills"); do
        prepare "$op"
        pick=$(( ((RANDOM << 15) | RANDOM) % total + 1 ))
        for k in "${kinds[@]}"; do
            count=${k#* }
            if [ "$pick" -le "$count" ]; then kind=${k% *}; nth=$pick; break; fi
            pick=$((pick - count))
        done
        rc=0
        run "$op" strace -f -o /dev/null -e trace="$kind" -e inject="$kind":signal=KILL:when="$nth" \
            >/dev/null 2>&1 || rc=$?
        [ "$rc" != 0 ] && killed=$((killed + 1))
        left=$(temporaries)
        left_after_kill=$((left_after_kill + left))
        # No call puts an unnamed file over an existing name: it is linked under a process-
        # named name and renamed, so a kill on entry to that rename leaves the link.
        case $kind in rename*) ;; *) unexpected=$((unexpected + left)) ;; esac
        [ "$left" -gt "$worst" ] && worst=$left
        if [ "$op" != x ] && ! "$kelpak" t -ibck arc.qza >/dev/null 2>&1; then
            echo "kill_loop: $op: archive broken after a kill at $kind #$nth" >&2
            broken=$((broken + 1))
        fi
        # The next run in the same folders removes what the killed one left.
        run "$op" >/dev/null 2>&1 || true
        again=$(temporaries)
        if [ "$again" != 0 ]; then
            echo "kill_loop: $op: $again temporaries after the run that followed a kill at $kind #$nth" >&2
            find . \( -name '__qza_*' -o -name '.*.kelpak-*' \) -print >&2
            left_after_run=$((left_after_run + again))
            find . \( -name '__qza_*' -o -name '.*.kelpak-*' \) -delete
        fi
    done
    echo "$op: kills=$kills killed=$killed syscalls=$total left_after_kill=$left_after_kill" \
         "not_at_a_rename=$unexpected" \
         "most_at_once=$worst left_after_next_run=$left_after_run broken_archives=$broken"
    if [ "$broken" != 0 ] || [ "$left_after_run" != 0 ]; then status=1; fi
    if [ "${ZVIT_NAMED_TEMPORARIES:-0}" != 1 ] && [ "${KILL_LOOP_FALLBACK:-0}" != 1 ] &&
        [ "$unexpected" != 0 ]; then status=1; fi
    [ "$worst" -gt 1 ] && status=1
done
exit $status
