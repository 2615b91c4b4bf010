// Decodes arbitrary bytes as packed data of the current method, with the parameters that the
// leading bytes pick (unpack_input.h); bit 3 of byte 0 decodes in paused mode. Every entry
// must end with at most its declared size plus one match of output.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "archiver/engine/memory_stream_io.h"
#include "archiver/engine/unpack.h"
#include "fuzz/unpack_input.h"

namespace {

using archiver::engine::MemoryStreamIO;
using archiver::engine::Unpack;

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
    const std::optional<FuzzUnpackInput> input = parse_unpack_input(data, size);
    if (!input)
        return 0;
    CountingSink io;
    io.set_read_piece_size(input->read_piece);
    Unpack u(io);
    io.pausing = input->paused ? &u : nullptr;
    u.init_window(nullptr);
    for (const FuzzEntry& e : input->entries)
        decode(u, io, e.data, e.size, e.declared, e.solid);
    return 0;
}
