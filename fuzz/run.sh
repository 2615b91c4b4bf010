#!/bin/sh
# Builds the libFuzzer targets with clang-14 in build-fuzz/ and runs every *_fuzzer for a
# bounded time: fuzz/run.sh [SECONDS per target, default 60]. Each target starts from its seeds
# in fuzz/corpus/<name>/ and grows a scratch corpus in build-fuzz/corpus/<name>/ (the committed
# seeds stay as they are); crashes land in build-fuzz/artifacts/<name>/.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# The libraries under test get coverage instrumentation too (fuzzer-no-link), not only the
# fuzz target's own file; ASan and UBSan everywhere, and asserts stay on (no NDEBUG): reads
# past a buffer that is a member of a larger object are only caught by them.
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DENABLE_FUZZING=ON -DENABLE_CLIENT=OFF \
    -DENABLE_BENCHMARKS=OFF -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g" \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
cmake --build build-fuzz -j4
status=0
for fuzzer in $(find build-fuzz -type f -name '*_fuzzer' -perm -u+x | sort); do
    name=$(basename "$fuzzer" _fuzzer)
    corpus=build-fuzz/corpus/$name
    artifacts=build-fuzz/artifacts/$name
    mkdir -p "$corpus" "$artifacts"
    if [ -d "fuzz/corpus/$name" ]; then
        cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
    fi
    echo "== $name: $seconds s"
    if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus"; then
        echo "== $name: failure, see $artifacts/" >&2
        status=1
    fi
done
exit $status
