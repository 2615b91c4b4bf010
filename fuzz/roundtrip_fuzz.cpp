// Packs arbitrary bytes and decodes them again: the decoder must give back exactly the input,
// and packing the same input twice must give the same bytes. Leading bytes pick the parameters:
//   byte 0: level index (mod 5)
//   byte 1: dictionary 64 << (byte mod 5) KB
//   byte 2: multimedia setting off, automatic, forced (mod 3)
//   byte 3: solid split: 0 packs one file; otherwise the data is two files, the second solid,
//           split after (rest size * byte / 256) bytes
//   byte 4: bit 7 set: the data is tiled (each copy changed a little) to 65536 + 1024 * (bits
//           0-6) bytes, so that small inputs reach window wrap with the smallest dictionaries
// The rest is the data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archiver/engine/memory_stream_io.h"
#include "archiver/engine/pack.h"
#include "archiver/engine/unpack.h"
#include "archiver/testing/memory_pack.h"

namespace {

using archiver::engine::MemoryStreamIO;
using archiver::engine::Multimedia;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kHeaderSize = 5;

struct Packed {
    Bytes stream;
    std::vector<Bytes> parts;   // each file's packed data
};

Packed pack(const std::vector<Bytes>& files, int level, std::uint32_t dictionary, Multimedia multimedia)
{
    MemoryStreamIO io;
    archiver::engine::Pack p(dictionary, io);
    p.set_multimedia(multimedia);
    archiver::testing::FileBoundaries hooks(io);   // the files after the first are solid
    p.set_file_hooks(&hooks);
    for (std::size_t i = 0; i < files.size(); ++i) {
        io.set_input(files[i]);
        p.pack_file(i > 0, level);
    }
    p.finish();
    if (hooks.starts.size() != files.size() || hooks.ends.size() != files.size())
        std::abort();   // every file must report both boundaries
    for (std::size_t i = 0; i < files.size(); ++i)
        if (hooks.starts[i] > hooks.ends[i] || hooks.ends[i] > io.output().size())
            std::abort();
    return {io.output(), hooks.parts(io.output())};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeaderSize)
        return 0;
    const int level = data[0] % archiver::engine::kPackLevels;
    const std::uint32_t dictionary = archiver::engine::kDictionaryMin << (data[1] % 5);
    const auto multimedia = static_cast<Multimedia>(data[2] % 3);
    Bytes input(data + kHeaderSize, data + size);
    if ((data[4] & 0x80) != 0 && !input.empty()) {
        const std::size_t want = 65536 + 1024 * std::size_t{data[4] & 0x7Fu};
        Bytes tiled(want);
        for (std::size_t i = 0; i < want; ++i)
            tiled[i] = static_cast<std::uint8_t>(input[i % input.size()] + i / input.size());
        input = std::move(tiled);
    }
    std::vector<Bytes> files;
    if (data[3] == 0) {
        files.push_back(input);
    } else {
        const auto split = static_cast<std::ptrdiff_t>(input.size() * data[3] / 256);
        files.emplace_back(input.begin(), input.begin() + split);
        files.emplace_back(input.begin() + split, input.end());
    }

    const Packed first = pack(files, level, dictionary, multimedia);
    if (pack(files, level, dictionary, multimedia).stream != first.stream)
        std::abort();   // the same input and parameters must give the same bytes

    MemoryStreamIO io;
    archiver::engine::Unpack u(io);
    u.init_window(nullptr);
    for (std::size_t i = 0; i < files.size(); ++i) {
        io.set_input(first.parts[i]);
        io.rewind();
        u.set_bytes_left(static_cast<std::int64_t>(files[i].size()));
        u.unpack(true, i > 0);
        if (io.output() != files[i])
            std::abort();   // the round trip lost or changed bytes
    }
    return 0;
}
