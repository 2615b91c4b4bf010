// Pack throughput per level: each corpus class (ZVIT_CORPUS; files of a top-level folder
// concatenated in name order) or, without a corpus, seeded text-like and random data. The
// result is decoded once outside the timed loop; counters give the packed/original ratio and
// the compressor's allocation for the dictionary.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "archiver/engine/memory_stream_io.h"
#include "archiver/engine/pack.h"
#include "archiver/engine/unpack.h"
#include "bench/corpus.h"

namespace {

using archiver::engine::MemoryStreamIO;
using archiver::engine::Multimedia;

struct Input {
    std::string name;
    std::vector<std::uint8_t> data;
};

struct Params {
    int level_index;
    std::uint32_t dictionary;
    Multimedia multimedia;
};

std::vector<std::uint8_t> text_like(std::size_t size, std::uint32_t seed)
{
    static const char* const kWords[] = {"report ", "value ", "form ", "the ", "of ", "table ", "period ",
                                         "sum\n", "control ", "organisation ", "12345 ", "archive "};
    std::vector<std::uint8_t> out;
    const std::vector<std::uint8_t> r = bench::seeded_bytes(size, seed);
    for (std::size_t i = 0; out.size() < size; ++i) {
        const std::string w = kWords[r[i % r.size()] % 12];
        out.insert(out.end(), w.begin(), w.end());
    }
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> pack_once(const std::vector<std::uint8_t>& data, const Params& p)
{
    MemoryStreamIO io(data);
    archiver::engine::Pack pack(p.dictionary, io);
    pack.set_multimedia(p.multimedia);
    pack.pack_file(false, p.level_index);
    pack.finish();
    return std::move(io.output());
}

void pack_bench(benchmark::State& state, const Input* in, Params p)
{
    std::vector<std::uint8_t> packed;
    for (auto _ : state) {
        packed = pack_once(in->data, p);
        benchmark::DoNotOptimize(packed.data());
    }
    MemoryStreamIO io(packed);
    archiver::engine::Unpack unpack(io);
    unpack.init_window(nullptr);
    unpack.set_bytes_left(static_cast<std::int64_t>(in->data.size()));
    unpack.unpack(true, false);
    if (io.output() != in->data)
        state.SkipWithError("round trip mismatch");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in->data.size()));
    state.counters["ratio"] = in->data.empty() ? 0.0 : static_cast<double>(packed.size()) / static_cast<double>(in->data.size());
    state.counters["pack_MiB"] = static_cast<double>(archiver::engine::Pack::memory_size(p.dictionary)) / (1 << 20);
}

}  // namespace

int main(int argc, char** argv)
{
    static std::vector<Input> inputs;
    std::map<std::string, std::vector<std::uint8_t>> classes;
    for (const bench::Sample& s : bench::load_corpus()) {
        if (s.name.rfind("synthetic/", 0) == 0)
            continue;
        const std::size_t slash = s.name.find('/');
        if (slash == std::string::npos)
            continue;   // the manifest at the top
        auto& c = classes[s.name.substr(0, slash)];
        c.insert(c.end(), s.original.begin(), s.original.end());
    }
    for (auto& [name, data] : classes)
        inputs.push_back({name, std::move(data)});
    if (inputs.empty()) {
        inputs.push_back({"synthetic-text-8MiB", text_like(8u << 20, 1)});
        inputs.push_back({"synthetic-random-8MiB", bench::seeded_bytes(8u << 20, 2)});
    }
    for (const Input& in : inputs) {
        for (int level = 0; level < archiver::engine::kPackLevels; ++level)
            benchmark::RegisterBenchmark(("Pack/" + in.name + "/m" + std::to_string(level + 1)).c_str(), pack_bench, &in,
                                         Params{level, archiver::engine::kDictionaryMax, Multimedia::off})
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Pack/" + in.name + "/m5-mm").c_str(), pack_bench, &in,
                                     Params{4, archiver::engine::kDictionaryMax, Multimedia::automatic})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Pack/" + in.name + "/m3-md64").c_str(), pack_bench, &in,
                                     Params{2, archiver::engine::kDictionaryMin, Multimedia::off})
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
