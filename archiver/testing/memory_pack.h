// One-call pack and unpack over memory for the engine's tests, benchmarks and fuzz targets,
// and the recorder of where each file's packed data begins and ends in a solid run.
#pragma once

#include <cstdint>
#include <vector>

#include "archiver/engine/block_encoder.h"
#include "archiver/engine/memory_stream_io.h"
#include "archiver/engine/pack.h"

namespace archiver::testing {

struct PackOptions {
    int level_index = 2;
    std::uint32_t dictionary = 1u << 20;
    engine::Multimedia multimedia = engine::Multimedia::off;
};

// The packed data of one non-solid entry.
std::vector<std::uint8_t> pack_buffer(const std::vector<std::uint8_t>& data, const PackOptions& o = {});

// Decodes one non-solid entry of `size` bytes.
std::vector<std::uint8_t> unpack_buffer(const std::vector<std::uint8_t>& packed, std::size_t size);

// Stands in for the archive layer's queue of pending file headers: records the output
// position where each file's packed data begins and ends. Files from `first_solid` on (counted
// from the first file packed with these hooks) are solid.
class FileBoundaries : public engine::FileHooks {
public:
    explicit FileBoundaries(const engine::MemoryStreamIO& io, std::size_t first_solid = 1)
        : io_(io), first_solid_(first_solid)
    {
    }
    void block_begin() override {}
    bool current_file_solid() override { return current_ >= first_solid_; }
    void file_data_start() override { starts.push_back(io_.output().size()); }
    void file_data_end() override
    {
        ends.push_back(io_.output().size());
        ++current_;
    }
    void block_end() override {}

    // Each file's packed data cut out of `stream`, for as many files as reported both ends.
    std::vector<std::vector<std::uint8_t>> parts(const std::vector<std::uint8_t>& stream) const;

    std::vector<std::size_t> starts, ends;

private:
    const engine::MemoryStreamIO& io_;
    std::size_t first_solid_;
    std::size_t current_ = 0;
};

}  // namespace archiver::testing
