// StreamIO over memory for the engine's tests, benchmarks and fuzz targets: packed or plain
// input from a byte vector, everything written (packed or unpacked) appended to one output
// vector. Reads can be cut into small pieces to exercise short reads, and can be made to fail
// (-1) from a given input offset on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "archiver/engine/stream_io.h"

namespace archiver::engine {

class MemoryStreamIO : public StreamIO {
public:
    MemoryStreamIO() = default;
    explicit MemoryStreamIO(std::vector<std::uint8_t> input) : input_(std::move(input)) {}

    void set_input(std::vector<std::uint8_t> input);
    // At most `size` bytes per read; 0 means no limit.
    void set_read_piece_size(std::size_t size) { piece_size_ = size; }
    // Reads fail (-1) once the input position has reached `offset`; SIZE_MAX never.
    void set_read_failure_at(std::size_t offset) { fail_at_ = offset; }
    void set_fail_reads(bool fail) { fail_at_ = fail ? 0 : kNever; }
    // Back to the input's start with an empty output (capacity kept).
    void rewind();

    const std::vector<std::uint8_t>& output() const { return output_; }
    std::vector<std::uint8_t>& output() { return output_; }
    std::size_t input_pos() const { return pos_; }
    std::size_t write_count() const { return write_count_; }

    std::int64_t pack_read(std::uint8_t* buffer, std::size_t size) override;
    void pack_write(const std::uint8_t* buffer, std::size_t size) override;
    std::int64_t unpack_read(std::uint8_t* buffer, std::size_t size) override;
    void unpack_write(const std::uint8_t* buffer, std::size_t size) override;

private:
    static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
    std::int64_t read(std::uint8_t* buffer, std::size_t size);
    void write(const std::uint8_t* buffer, std::size_t size);

    std::vector<std::uint8_t> input_;
    std::vector<std::uint8_t> output_;
    std::size_t pos_ = 0;
    std::size_t piece_size_ = 0;
    std::size_t fail_at_ = kNever;
    std::size_t write_count_ = 0;
};

}  // namespace archiver::engine
