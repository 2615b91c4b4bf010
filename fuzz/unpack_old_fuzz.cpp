// Decodes arbitrary bytes as packed data of the older method, with the parameters that the
// leading bytes pick (unpack_input.h); bit 3 of byte 0 decodes a second time in paused mode,
// which must give the same bytes. Every entry must end with at most its declared size plus
// one match of output.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "archiver/engine/memory_stream_io.h"
#include "archiver/engine/unpack.h"
#include "archiver/engine/unpack_old.h"
#include "fuzz/unpack_input.h"

namespace {

using archiver::engine::MemoryStreamIO;
using archiver::engine::OldMethodDecoder;
using archiver::engine::Unpack;

class PausingSink : public MemoryStreamIO {
public:
    Unpack* pausing = nullptr;
    void unpack_write(const std::uint8_t* buffer, std::size_t size) override
    {
        MemoryStreamIO::unpack_write(buffer, size);
        if (pausing)
            pausing->set_paused(true);
    }
};

// All entries through one decoder; the bytes written, entry after entry.
std::vector<std::uint8_t> decode_all(const std::vector<FuzzEntry>& pieces, std::size_t read_piece, bool paused)
{
    PausingSink io;
    io.set_read_piece_size(read_piece);
    Unpack u(io);
    io.pausing = paused ? &u : nullptr;
    u.init_window(nullptr);
    std::vector<std::uint8_t> all;
    for (const FuzzEntry& p : pieces) {
        io.set_input(std::vector<std::uint8_t>(p.data, p.data + p.size));
        io.rewind();
        u.set_bytes_left(p.declared);
        u.unpack(false, p.solid);
        if (paused) {
            int guard = 0;
            while (u.bytes_left() >= 0) {
                u.unpack(false, p.solid);
                if (++guard > 1000000)
                    std::abort();   // a paused decoder that never finishes
            }
            u.set_paused(false);
        }
        if (static_cast<std::int64_t>(io.output().size()) > p.declared + OldMethodDecoder::kMaxMatchLength)
            std::abort();
        all.insert(all.end(), io.output().begin(), io.output().end());
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<FuzzUnpackInput> input = parse_unpack_input(data, size);
    if (!input)
        return 0;
    const std::vector<std::uint8_t> plain = decode_all(input->entries, input->read_piece, false);
    if (input->paused && decode_all(input->entries, input->read_piece, true) != plain)
        std::abort();   // resumption after a hand-over must continue exactly where it stopped
    return 0;
}
