// The engine's only contact with the world. Pack and Unpack call back into one StreamIO per
// operation; the archive layer implements it over files, memory blocks, ciphers and volumes,
// and the engine's own tests and benchmarks over memory (memory_stream_io.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace archiver::engine {

class StreamIO {
public:
    virtual ~StreamIO() = default;

    // Compressor input: up to `size` bytes into `buffer`; fewer near the end, 0 at the end.
    virtual std::int64_t pack_read(std::uint8_t* buffer, std::size_t size) = 0;
    // Compressor output: packed bytes, in order.
    virtual void pack_write(const std::uint8_t* buffer, std::size_t size) = 0;
    // Decompressor input: up to `size` packed bytes; 0 once the packed data has ended,
    // -1 when the read failed.
    virtual std::int64_t unpack_read(std::uint8_t* buffer, std::size_t size) = 0;
    // Decompressor output: a piece of the window handed over, in order.
    virtual void unpack_write(const std::uint8_t* buffer, std::size_t size) = 0;
};

}  // namespace archiver::engine
