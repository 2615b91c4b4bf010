// Decodes arbitrary bytes as packed data of the current method. Leading bytes pick the
// parameters:
//   byte 0  bit 0: the rest is split into a non-solid entry and a solid one that continues it
//           bits 1-2: read piece size (whole, 1, 7, 1000 bytes); bit 3: paused mode
//   bytes 1-3: declared size of the first entry (little endian, up to 16 MB)
//   byte 4: where the split falls (in 256ths of the rest) and the second entry's size / 64
// Every entry must end with at most its declared size plus one match of output.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archiver/engine/memory_stream_io.h"
#include "archiver/engine/unpack.h"

namespace {

using archiver::engine::MemoryStreamIO;
using archiver::engine::Unpack;

constexpr std::size_t kHeaderSize = 5;
constexpr std::int64_t kMaxMatch = 260;

class CountingSink : public MemoryStreamIO {
public:
    Unpack* pausing = nullptr;
    std::uint64_t written = 0;
    std::uint8_t checksum = 0;
    void unpack_write(const std::uint8_t* buffer, std::size_t size) override
    {
        written += size;
        for (std::size_t i = 0; i < size; i += 4096)   // touch the piece: it must be readable
            checksum ^= buffer[i];
        if (size != 0)
            checksum ^= buffer[size - 1];
        if (pausing)
            pausing->set_paused(true);
    }
};

void decode(Unpack& u, CountingSink& io, const std::uint8_t* data, std::size_t size, std::int64_t declared,
    bool solid)
{
    io.set_input(std::vector<std::uint8_t>(data, data + size));
    io.written = 0;
    u.set_bytes_left(declared);
    u.unpack(true, solid);
    if (io.pausing) {
        int guard = 0;
        while (u.bytes_left() >= 0) {
            u.unpack(true, solid);
            if (++guard > 1000000)
                std::abort();   // a paused decoder that never finishes
        }
        u.set_paused(false);
    }
    if (static_cast<std::int64_t>(io.written) > declared + kMaxMatch)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeaderSize)
        return 0;
    const bool two_entries = (data[0] & 1) != 0;
    static constexpr std::size_t kPieces[] = {0, 1, 7, 1000};
    const std::size_t piece = kPieces[(data[0] >> 1) & 3];
    const bool paused = (data[0] & 8) != 0;
    const std::int64_t declared = data[1] | (data[2] << 8) | (data[3] << 16);
    const std::uint8_t* body = data + kHeaderSize;
    const std::size_t body_size = size - kHeaderSize;

    CountingSink io;
    io.set_read_piece_size(piece);
    Unpack u(io);
    io.pausing = paused ? &u : nullptr;
    u.init_window(nullptr);
    if (!two_entries) {
        decode(u, io, body, body_size, declared, false);
        return 0;
    }
    const std::size_t split = body_size * data[4] / 256;
    decode(u, io, body, split, declared, false);
    decode(u, io, body + split, body_size - split, std::int64_t{data[4]} * 64, true);
    return 0;
}
