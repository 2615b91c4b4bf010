// Decoding speed of Unpack on the larger entries of the shared vectors (an independent
// encoder's output: a 3 MB mixed file with window wrap, a 64 KB-dictionary file, a solid pair,
// the audio archives), next to zlib's inflate of the same bytes packed at level 6 as the
// yardstick. The sink only counts, so the figures are the decoder's own; every sample is
// checked once against the stored CRC-32 before its figure counts.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "archiver/engine/crc32.h"
#include "archiver/engine/memory_stream_io.h"
#include "archiver/testing/test_vectors.h"
#include "archiver/engine/unpack.h"

namespace {

using archiver::engine::MemoryStreamIO;
using archiver::engine::Unpack;
using archiver::testing::VectorEntry;

struct Sample {
    std::string name;
    std::vector<VectorEntry> entries;   // a solid chain is decoded in order
    std::vector<std::uint8_t> original;
    std::vector<std::uint8_t> deflated;
};

class CountingStreamIO : public MemoryStreamIO {
public:
    std::uint64_t written = 0;
    void unpack_write(const std::uint8_t*, std::size_t size) override { written += size; }
};

// Decodes the sample's entries; appends the output to `out` when given.
std::uint64_t decode(const Sample& s, std::vector<std::uint8_t>* out)
{
    CountingStreamIO counter;
    MemoryStreamIO keeper;
    MemoryStreamIO& io = out ? keeper : counter;
    Unpack u(io);
    u.init_window(nullptr);
    for (const VectorEntry& e : s.entries) {
        io.set_input(e.packed);
        io.rewind();
        u.set_bytes_left(static_cast<std::int64_t>(e.unpacked_size));
        u.unpack(true, e.is_solid());
        if (out)
            out->insert(out->end(), io.output().begin(), io.output().end());
    }
    return counter.written;
}

void unpack_bench(benchmark::State& state, const Sample* s)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(decode(*s, nullptr));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s->original.size()));
}

void inflate_bench(benchmark::State& state, const Sample* s)
{
    std::vector<std::uint8_t> out(s->original.size());
    for (auto _ : state) {
        uLongf n = static_cast<uLongf>(out.size());
        uncompress(out.data(), &n, s->deflated.data(), static_cast<uLong>(s->deflated.size()));
        benchmark::DoNotOptimize(out.data());
    }
    if (out != s->original)
        state.SkipWithError("inflate mismatch");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s->original.size()));
}

std::vector<Sample> load_samples()
{
    std::vector<Sample> samples;
    const auto dir = archiver::testing::vectors_dir();
    if (!dir)
        return samples;
    for (const char* file : {"mixed_3mb.qza", "md64.qza", "md256_solid.qza", "window_edge.qza", "audio_mono.qza",
             "audio_stereo.qza", "audio_4ch.qza"}) {
        Sample s{file, {}, {}, {}};
        for (auto& e : archiver::testing::read_qza_entries(*dir / file))
            if (!e.is_folder() && !e.is_stored() && e.is_current_method())
                s.entries.push_back(std::move(e));
        if (s.entries.empty())
            continue;
        decode(s, &s.original);
        std::uint64_t want_size = 0;
        for (const auto& e : s.entries)
            want_size += e.unpacked_size;
        bool ok = s.original.size() == want_size;
        // Check each entry's CRC over its part of the output.
        std::size_t pos = 0;
        for (const auto& e : s.entries) {
            if (!ok || pos + e.unpacked_size > s.original.size())
                break;
            ok = archiver::engine::crc32_of({s.original.data() + pos, e.unpacked_size}) == e.file_crc;
            pos += e.unpacked_size;
        }
        if (!ok) {
            std::fprintf(stderr, "%s: decoded data does not match its CRC, skipped\n", file);
            continue;
        }
        uLongf n = compressBound(static_cast<uLong>(s.original.size()));
        s.deflated.resize(n);
        compress2(s.deflated.data(), &n, s.original.data(), static_cast<uLong>(s.original.size()), 6);
        s.deflated.resize(n);
        samples.push_back(std::move(s));
    }
    return samples;
}

}  // namespace

int main(int argc, char** argv)
{
    static const std::vector<Sample> samples = load_samples();
    if (samples.empty())
        std::fprintf(stderr, "no shared vectors found (ZVIT_SHARED_DIR); nothing to measure\n");
    for (const Sample& s : samples) {
        benchmark::RegisterBenchmark(("Unpack/" + s.name).c_str(), unpack_bench, &s);
        benchmark::RegisterBenchmark(("ZlibInflate/" + s.name).c_str(), inflate_bench, &s);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
}
