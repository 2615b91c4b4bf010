// CRC-32 throughput of ours next to zlib's crc32() on the same buffers: 1 MiB blocks from cache,
// a 64 MiB buffer from memory, and (with ZVIT_CORPUS) the corpus's files concatenated.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "archiver/engine/crc32.h"
#include "bench/corpus.h"

namespace {

std::uint32_t ours(const std::vector<std::uint8_t>& d)
{
    return ~archiver::engine::crc32_update(archiver::engine::kCrcInit, d.data(), d.size());
}

std::uint32_t tables(const std::vector<std::uint8_t>& d)
{
    return ~archiver::engine::crc32_update_tables(archiver::engine::kCrcInit, d.data(), d.size());
}

std::uint32_t zlibs(const std::vector<std::uint8_t>& d)
{
    // zlib takes a uInt length; feed it in pieces so buffers above 4 GiB would still work.
    uLong c = crc32(0L, Z_NULL, 0);
    for (std::size_t pos = 0; pos < d.size(); pos += 1u << 30)
        c = crc32(c, d.data() + pos, static_cast<uInt>(std::min<std::size_t>(1u << 30, d.size() - pos)));
    return static_cast<std::uint32_t>(c);
}

template <std::uint32_t (*Fn)(const std::vector<std::uint8_t>&)>
void crc_bench(benchmark::State& state, const std::vector<std::uint8_t>* data)
{
    std::uint32_t crc = 0;
    for (auto _ : state) {
        crc = Fn(*data);
        benchmark::DoNotOptimize(crc);
    }
    if (ours(*data) != zlibs(*data))
        state.SkipWithError("CRC differs from zlib");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data->size()));
}

}  // namespace

int main(int argc, char** argv)
{
    static const std::vector<std::uint8_t> cached = bench::seeded_bytes(1u << 20, 1);
    static const std::vector<std::uint8_t> stream = bench::seeded_bytes(64u << 20, 2);
    static std::vector<std::uint8_t> corpus;
    for (const bench::Sample& s : bench::load_corpus())
        if (s.name.rfind("synthetic/", 0) != 0)
            corpus.insert(corpus.end(), s.original.begin(), s.original.end());

    benchmark::RegisterBenchmark("Crc32/ours/1MiB", crc_bench<ours>, &cached);
    benchmark::RegisterBenchmark("Crc32/tables/1MiB", crc_bench<tables>, &cached);
    benchmark::RegisterBenchmark("Crc32/zlib/1MiB", crc_bench<zlibs>, &cached);
    benchmark::RegisterBenchmark("Crc32/ours/64MiB", crc_bench<ours>, &stream);
    benchmark::RegisterBenchmark("Crc32/zlib/64MiB", crc_bench<zlibs>, &stream);
    if (!corpus.empty()) {
        benchmark::RegisterBenchmark("Crc32/ours/corpus", crc_bench<ours>, &corpus);
        benchmark::RegisterBenchmark("Crc32/zlib/corpus", crc_bench<zlibs>, &corpus);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
