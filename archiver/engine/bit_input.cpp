#include "archiver/engine/bit_input.h"

#include <algorithm>

namespace archiver::engine {
namespace {

// Reads until `size` bytes have arrived, the data ends (0) or a read fails (-1): the archive
// layer's reads come in one piece, but a short read must not leave a hole of stale bytes. A
// failure after some bytes counts as a short read; the next call meets the failure again and
// reports it, so the bytes before it are still decoded.
struct ReadResult {
    std::uint32_t count;
    bool failed;
};
ReadResult read_fully(StreamIO& io, std::uint8_t* buffer, std::uint32_t size)
{
    std::uint32_t got = 0;
    while (got < size) {
        const std::int64_t n = io.unpack_read(buffer + got, size - got);
        if (n < 0)
            return {got, got == 0};
        if (n == 0)
            break;
        got += static_cast<std::uint32_t>(std::min<std::int64_t>(n, size - got));
    }
    return {got, false};
}

}  // namespace

bool BitInput::fill_initial(StreamIO& io)
{
    in_pos = 0;
    bit_pos = 0;
    const ReadResult r = read_fully(io, in_buf.data(), kBufferSize);
    in_count = static_cast<std::int32_t>(r.count);
    return !r.failed;
}

bool BitInput::refill(StreamIO& io)
{
    std::memmove(in_buf.data(), in_buf.data() + kRefillShift, kRefillKeep);
    in_pos -= kRefillShift;
    const ReadResult r = read_fully(io, in_buf.data() + kRefillKeep, kRefillShift);
    if (r.count > 0)
        in_count = static_cast<std::int32_t>(r.count + kRefillKeep);
    else
        // Clamped at 0 so that a position already past the end stays past it after the shift.
        in_count = std::max<std::int32_t>(in_count - static_cast<std::int32_t>(kRefillShift), 0);
    return !r.failed;
}

}  // namespace archiver::engine
