#include "archiver/testing/memory_pack.h"

#include "archiver/engine/unpack.h"

namespace archiver::testing {

std::vector<std::uint8_t> pack_buffer(const std::vector<std::uint8_t>& data, const PackOptions& o)
{
    engine::MemoryStreamIO io(data);
    engine::Pack pack(o.dictionary, io);
    pack.set_multimedia(o.multimedia);
    pack.pack_file(false, o.level_index);
    pack.finish();
    return io.output();
}

std::vector<std::uint8_t> unpack_buffer(const std::vector<std::uint8_t>& packed, std::size_t size)
{
    engine::MemoryStreamIO io(packed);
    engine::Unpack unpack(io);
    unpack.init_window(nullptr);
    unpack.set_bytes_left(static_cast<std::int64_t>(size));
    unpack.unpack(true, false);
    return io.output();
}

std::vector<std::vector<std::uint8_t>> FileBoundaries::parts(const std::vector<std::uint8_t>& stream) const
{
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = 0; i < starts.size() && i < ends.size(); ++i)
        out.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[i]),
                         stream.begin() + static_cast<std::ptrdiff_t>(ends[i]));
    return out;
}

}  // namespace archiver::testing
