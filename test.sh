#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite; exits non-zero on any failure.
#   build/       Release tree with -Werror: every test
#   build-asan/  Debug tree with ASan+UBSan: the archiver's engine and archive tests (label "sanitized")
#   build-tsan/  ThreadSanitizer tree: the archiver's parallel paths (worker pool, threaded add,
#                chunked compression of large files and solid runs, extraction and test,
#                interrupted updates), the real program included
# Set ZVIT_SKIP_ASAN=1 / ZVIT_SKIP_TSAN=1 to leave a sanitizer tree out of a quick local run.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="-Werror" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

if [ "${ZVIT_SKIP_ASAN:-0}" != 1 ]; then
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DENABLE_SANITIZERS=ON -DENABLE_CLIENT=OFF \
        -DENABLE_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS="-Werror" >/dev/null
    cmake --build build-asan -j"$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --output-on-failure -j"$jobs" -L sanitized
fi

if [ "${ZVIT_SKIP_TSAN:-0}" != 1 ]; then
    # Only what runs on several threads: the whole suite under TSan would add minutes for
    # code that has one thread. The cancel at a question is left out here: it sends one SIGTERM,
    # and this compiler's ThreadSanitizer runtime, which defers a signal that arrives outside a
    # blocking call, sometimes never runs the program's handler for it (a ten-line program with
    # four busy threads loses a SIGTERM the same way; the instrumented Kelpak then sits at the
    # question with idle workers until a second signal ends it cleanly). It runs in the other trees.
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENABLE_THREAD_SANITIZER=ON -DENABLE_CLIENT=OFF \
        -DENABLE_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS="-Werror" >/dev/null
    cmake --build build-tsan -j"$jobs" --target Kelpak kelpak_sfx archiver_archive_tests archiver_command_tests
    TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1 \
        ctest --test-dir build-tsan --output-on-failure -j"$jobs" \
        -R '^(WorkerPool|ParallelPack|KelpakThreads|KelpakUpdate|Kelpak)\.' -E 'CancelAtAQuestionStopsTheWorkers'
fi
