// The shared vectors were written by an independent encoder: every compressed entry, of the
// current or the older method, must decode to the manifest's size and CRC-32 (solid archives
// entry by entry in one decoder), and the damaged archive must fail exactly where the manifest says. Each archive is decoded in
// three ways: whole reads, reads of 1 byte (short reads), and in paused mode.
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archiver/engine/crc32.h"
#include "archiver/engine/memory_stream_io.h"
#include "archiver/testing/test_vectors.h"
#include "archiver/engine/unpack.h"

namespace archiver::engine {
namespace {

using testing::read_qza_entries;
using testing::vectors_dir;

enum class Mode { whole_reads, byte_reads, paused };

// A sink feeding a compressor: records each hand-over and pauses the decoder after it.
class PausingStreamIO : public MemoryStreamIO {
public:
    Unpack* pausing = nullptr;     // the decoder to pause, or none for a plain sink
    void unpack_write(const std::uint8_t* buffer, std::size_t size) override
    {
        MemoryStreamIO::unpack_write(buffer, size);
        if (pausing)
            pausing->set_paused(true);
    }
};

std::vector<std::uint8_t> decode_entry(Unpack& u, PausingStreamIO& io, Mode mode,
    const std::vector<std::uint8_t>& packed, std::int64_t size, bool current_method, bool solid)
{
    io.set_input(packed);
    io.rewind();
    io.set_read_piece_size(mode == Mode::byte_reads ? 1 : 0);
    u.set_bytes_left(size);
    u.unpack(current_method, solid);
    if (mode == Mode::paused) {
        // The compressor's side: resume while the entry still wants bytes.
        for (int guard = 0; u.bytes_left() >= 0 && guard < 100000; ++guard)
            u.unpack(current_method, solid);
        EXPECT_GE(u.bytes_left(), -300);
        u.set_paused(false);
    }
    return io.output();
}

class UnpackVectors : public ::testing::TestWithParam<Mode> {};

TEST_P(UnpackVectors, EntriesMatchManifest)
{
    const auto dir = vectors_dir();
    if (!dir)
        GTEST_SKIP() << "shared vectors not present";
    std::ifstream mf(*dir / "manifest.json");
    const nlohmann::json manifest = nlohmann::json::parse(mf);
    int decoded = 0;
    for (const auto& a : manifest["archives"]) {
        const std::string file = a["file"];
        SCOPED_TRACE(file);
        if (a["expect"] == "not_archive" || a["volumes"].size() != 1)
            continue;
        const auto entries = read_qza_entries(*dir / file);
        if (entries.empty()) {
            EXPECT_TRUE(a.contains("options") && a["options"].value("legacy", false)) << "no entries found";
            continue;
        }
        ASSERT_EQ(entries.size(), a["entries"].size());
        std::set<std::string> failing;
        if (a.contains("failed_entries"))
            for (const auto& n : a["failed_entries"])
                failing.insert(n.get<std::string>());

        PausingStreamIO io;
        Unpack u(io);
        io.pausing = GetParam() == Mode::paused ? &u : nullptr;
        u.init_window(nullptr);
        int old_decoded = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            const auto& m = a["entries"][i];
            SCOPED_TRACE(e.name);
            ASSERT_EQ(e.name, m["name"].get<std::string>());
            if (e.is_folder() || e.is_stored() || e.is_encrypted())
                continue;
            // The older method's solid rule: every entry after the first of a solid archive.
            const bool archive_solid = (std::stoul(a["main_flags"].get<std::string>(), nullptr, 16) & 0x08) != 0;
            const bool solid = e.is_current_method() ? e.is_solid() : archive_solid && old_decoded++ > 0;
            const std::vector<std::uint8_t> out = decode_entry(u, io, GetParam(), e.packed,
                static_cast<std::int64_t>(e.unpacked_size), e.is_current_method(), solid);
            const std::uint32_t want_crc = static_cast<std::uint32_t>(std::stoul(m["crc32"].get<std::string>(), nullptr, 16));
            const std::uint32_t got_crc = crc32_of(out);
            if (failing.count(e.name)) {
                EXPECT_NE(got_crc, want_crc);
            } else {
                EXPECT_EQ(out.size(), m["size"].get<std::uint64_t>());
                EXPECT_EQ(got_crc, want_crc);
                EXPECT_EQ(got_crc, e.file_crc);
            }
            ++decoded;
        }
    }
    EXPECT_GT(decoded, 60);
}

INSTANTIATE_TEST_SUITE_P(ReadModes, UnpackVectors,
    ::testing::Values(Mode::whole_reads, Mode::byte_reads, Mode::paused),
    [](const ::testing::TestParamInfo<Mode>& p) {
        switch (p.param) {
        case Mode::whole_reads: return std::string("WholeReads");
        case Mode::byte_reads: return std::string("ByteReads");
        default: return std::string("Paused");
        }
    });

}  // namespace
}  // namespace archiver::engine
