// Decodes arbitrary bytes as packed data of the older method. Leading bytes pick the
// parameters:
//   byte 0  bit 0: the rest is split into a non-solid entry and a solid one that continues it
//           bits 1-2: read piece size (whole, 1, 7, 1000 bytes)
//           bit 3: decode a second time in paused mode, which must give the same bytes
//   bytes 1-3: declared size of the first entry (little endian, up to 16 MB)
//   byte 4: where the split falls (in 256ths of the rest) and the second entry's size / 64
// Every entry must end with at most its declared size plus one match of output.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archiver/engine/memory_stream_io.h"
#include "archiver/engine/unpack.h"
#include "archiver/engine/unpack_old.h"

namespace {

using archiver::engine::MemoryStreamIO;
using archiver::engine::OldMethodDecoder;
using archiver::engine::Unpack;

constexpr std::size_t kHeaderSize = 5;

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

struct Piece {
    const std::uint8_t* data;
    std::size_t size;
    std::int64_t declared;
    bool solid;
};

// All entries through one decoder; the bytes written, entry after entry.
std::vector<std::uint8_t> decode_all(const std::vector<Piece>& pieces, std::size_t read_piece, bool paused)
{
    PausingSink io;
    io.set_read_piece_size(read_piece);
    Unpack u(io);
    io.pausing = paused ? &u : nullptr;
    u.init_window(nullptr);
    std::vector<std::uint8_t> all;
    for (const Piece& p : pieces) {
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
    if (size < kHeaderSize)
        return 0;
    const bool two_entries = (data[0] & 1) != 0;
    static constexpr std::size_t kPieces[] = {0, 1, 7, 1000};
    const std::size_t read_piece = kPieces[(data[0] >> 1) & 3];
    const bool check_paused = (data[0] & 8) != 0;
    const std::int64_t declared = data[1] | (data[2] << 8) | (data[3] << 16);
    const std::uint8_t* body = data + kHeaderSize;
    const std::size_t body_size = size - kHeaderSize;

    std::vector<Piece> pieces;
    if (!two_entries) {
        pieces.push_back({body, body_size, declared, false});
    } else {
        const std::size_t split = body_size * data[4] / 256;
        pieces.push_back({body, split, declared, false});
        pieces.push_back({body + split, body_size - split, std::int64_t{data[4]} * 64, true});
    }
    const std::vector<std::uint8_t> plain = decode_all(pieces, read_piece, false);
    if (check_paused && decode_all(pieces, read_piece, true) != plain)
        std::abort();   // resumption after a hand-over must continue exactly where it stopped
    return 0;
}
