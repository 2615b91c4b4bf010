// Decoding speed of Unpack, timed in-process, next to zlib's inflate and, when its shared
// library is installed, libdeflate's decompressor on the same bytes packed at level 6:
//  - the larger entries of the shared vectors (an independent encoder's output: a 3 MB mixed
//    file with window wrap, a 64 KB-dictionary file, a solid pair, the audio archives); the
//    sink only counts, and every sample is checked once against its stored CRC-32;
//  - with ZVIT_CORPUS, each class of the corpus (its files concatenated in name order, as
//    bench/compare.sh streams them) packed by our compressor at level ZVIT_LEVEL (default 3),
//    and the audio class also with automatic multimedia ("audio-mm", audio blocks). The sink
//    copies into one buffer of the whole size, as the peers write theirs, and the result is
//    compared with the original once. Packing takes a while; ZVIT_PACKED names a folder of
//    `<class>.qzs` files written by `qza_stream -c` to use instead (checked all the same).
// libdeflate is loaded with dlopen so that the benchmark builds without its headers.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "archiver/engine/crc32.h"
#include "archiver/engine/memory_stream_io.h"
#include "archiver/engine/pack.h"
#include "archiver/testing/test_vectors.h"
#include "archiver/engine/unpack.h"

namespace {

using archiver::engine::MemoryStreamIO;
using archiver::engine::Unpack;
using archiver::testing::VectorEntry;
using Bytes = std::vector<std::uint8_t>;

struct Sample {
    std::string name;
    std::vector<VectorEntry> entries;   // a solid chain is decoded in order
    Bytes original;
    Bytes deflated;
    bool copy_out = false;              // the sink copies into a whole-size buffer
};

// The sink of the timed decodes: counts, or copies into a buffer allocated once.
class BenchStreamIO : public MemoryStreamIO {
public:
    std::uint8_t* copy_to = nullptr;
    std::uint64_t written = 0;
    void unpack_write(const std::uint8_t* data, std::size_t size) override
    {
        if (copy_to)
            std::memcpy(copy_to + written, data, size);
        written += size;
    }
};

// Decodes the sample's entries; appends the output to `out` when given.
std::uint64_t decode(const Sample& s, Bytes* out, std::uint8_t* copy_to = nullptr)
{
    BenchStreamIO counter;
    counter.copy_to = copy_to;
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
    Bytes out(s->copy_out ? s->original.size() : 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(decode(*s, nullptr, s->copy_out ? out.data() : nullptr));
    if (s->copy_out && out != s->original)
        state.SkipWithError("round trip mismatch");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s->original.size()));
}

// libdeflate's raw-deflate entry points, when libdeflate.so.0 can be loaded.
struct Libdeflate {
    void* (*alloc_compressor)(int) = nullptr;
    std::size_t (*compress)(void*, const void*, std::size_t, void*, std::size_t) = nullptr;
    std::size_t (*compress_bound)(void*, std::size_t) = nullptr;
    void (*free_compressor)(void*) = nullptr;
    void* (*alloc_decompressor)() = nullptr;
    int (*decompress)(void*, const void*, std::size_t, void*, std::size_t, std::size_t*) = nullptr;

    static const Libdeflate* get()
    {
        static const Libdeflate lib = [] {
            Libdeflate l;
            void* h = dlopen("libdeflate.so.0", RTLD_NOW);
            if (!h)
                return l;
            const auto sym = [h](auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name)); };
            sym(l.alloc_compressor, "libdeflate_alloc_compressor");
            sym(l.compress, "libdeflate_deflate_compress");
            sym(l.compress_bound, "libdeflate_deflate_compress_bound");
            sym(l.free_compressor, "libdeflate_free_compressor");
            sym(l.alloc_decompressor, "libdeflate_alloc_decompressor");
            sym(l.decompress, "libdeflate_deflate_decompress");
            return l;
        }();
        const bool complete = lib.alloc_compressor && lib.compress && lib.compress_bound && lib.free_compressor &&
            lib.alloc_decompressor && lib.decompress;
        return complete ? &lib : nullptr;
    }
};

// Raw deflate of `s.original` by libdeflate at level 6, made once.
const Bytes& libdeflate_stream(const Libdeflate& lib, const Sample& s)
{
    static std::vector<std::pair<const Sample*, Bytes>> made;
    for (const auto& [sample, bytes] : made)
        if (sample == &s)
            return bytes;
    void* c = lib.alloc_compressor(6);
    Bytes packed(lib.compress_bound(c, s.original.size()));
    packed.resize(lib.compress(c, s.original.data(), s.original.size(), packed.data(), packed.size()));
    lib.free_compressor(c);
    return made.emplace_back(&s, std::move(packed)).second;
}

void libdeflate_bench(benchmark::State& state, const Sample* s)
{
    const Libdeflate& lib = *Libdeflate::get();
    const Bytes& packed = libdeflate_stream(lib, *s);
    void* d = lib.alloc_decompressor();
    Bytes out(s->original.size());
    for (auto _ : state) {
        std::size_t n = 0;
        lib.decompress(d, packed.data(), packed.size(), out.data(), out.size(), &n);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != s->original)
        state.SkipWithError("libdeflate mismatch");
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

// zlib's deflate at level 6, the yardstick of inflate_bench.
Bytes zlib_deflate(const Bytes& original)
{
    uLongf n = compressBound(static_cast<uLong>(original.size()));
    Bytes packed(n);
    compress2(packed.data(), &n, original.data(), static_cast<uLong>(original.size()), 6);
    packed.resize(n);
    return packed;
}

std::vector<Sample> load_vector_samples()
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
        s.deflated = zlib_deflate(s.original);
        samples.push_back(std::move(s));
    }
    return samples;
}

Bytes read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The packed data of a `qza_stream -c` file: 4 bytes of magic, 8 of size, the entry.
Bytes qzs_payload(const Bytes& file, std::uint64_t size)
{
    if (file.size() < 12 || std::memcmp(file.data(), "QZS\x01", 4) != 0)
        return {};
    std::uint64_t stated = 0;
    for (int i = 0; i < 8; ++i)
        stated |= std::uint64_t{file[4 + static_cast<std::size_t>(i)]} << (8 * i);
    if (stated != size)
        return {};
    return {file.begin() + 12, file.end()};
}

Bytes pack_class(const Bytes& original, int level, archiver::engine::Multimedia multimedia)
{
    MemoryStreamIO io(original);
    archiver::engine::Pack pack(archiver::engine::kDictionaryMax, io);
    pack.set_multimedia(multimedia);
    pack.pack_file(false, level - 1);
    pack.finish();
    return io.output();
}

// One sample per corpus class; see the top of the file.
std::vector<Sample> load_corpus_samples()
{
    std::vector<Sample> samples;
    const char* dir = std::getenv("ZVIT_CORPUS");
    if (!dir || !*dir || !std::filesystem::is_directory(dir))
        return samples;
    const char* level_text = std::getenv("ZVIT_LEVEL");
    const int level = level_text ? std::clamp(std::atoi(level_text), 1, 5) : 3;
    const char* packed_dir = std::getenv("ZVIT_PACKED");
    std::vector<std::filesystem::path> classes;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_directory())
            classes.push_back(e.path());
    std::sort(classes.begin(), classes.end());
    for (const auto& cls : classes) {
        // In byte order of the relative path, as `find | sort` with LC_ALL=C lists them.
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(cls))
            if (e.is_regular_file())
                files.push_back(std::filesystem::relative(e.path(), cls).generic_string());
        std::sort(files.begin(), files.end());
        Bytes original;
        for (const auto& f : files) {
            const Bytes b = read_file(cls / f);
            original.insert(original.end(), b.begin(), b.end());
        }
        if (original.empty())
            continue;
        const std::string name = cls.filename().string();
        std::vector<std::pair<std::string, archiver::engine::Multimedia>> variants = {
            {name, archiver::engine::Multimedia::off}};
        if (name == "audio")
            variants.emplace_back("audio-mm", archiver::engine::Multimedia::automatic);
        for (const auto& [label, multimedia] : variants) {
            Bytes packed;
            if (packed_dir)
                packed = qzs_payload(read_file(std::filesystem::path(packed_dir) / (label + ".qzs")), original.size());
            if (packed.empty()) {
                std::fprintf(stderr, "packing %s at level %d\n", label.c_str(), level);
                packed = pack_class(original, level, multimedia);
            }
            VectorEntry entry{};
            entry.packed = std::move(packed);
            entry.unpacked_size = original.size();
            Sample s{label, {std::move(entry)}, {}, {}, true};
            Bytes decoded;
            decode(s, &decoded);
            if (decoded != original) {
                std::fprintf(stderr, "%s: decoded data differs from the class, skipped\n", label.c_str());
                continue;
            }
            s.original = original;
            s.deflated = zlib_deflate(s.original);
            samples.push_back(std::move(s));
        }
    }
    return samples;
}

}  // namespace

int main(int argc, char** argv)
{
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> all = load_vector_samples();
        std::vector<Sample> corpus = load_corpus_samples();
        for (Sample& s : corpus)
            all.push_back(std::move(s));
        return all;
    }();
    if (samples.empty())
        std::fprintf(stderr, "no shared vectors (ZVIT_SHARED_DIR) and no corpus (ZVIT_CORPUS); nothing to measure\n");
    const Libdeflate* libdeflate = Libdeflate::get();
    for (const Sample& s : samples) {
        benchmark::RegisterBenchmark(("Unpack/" + s.name).c_str(), unpack_bench, &s);
        if (libdeflate)
            benchmark::RegisterBenchmark(("Libdeflate/" + s.name).c_str(), libdeflate_bench, &s);
        benchmark::RegisterBenchmark(("ZlibInflate/" + s.name).c_str(), inflate_bench, &s);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
}
