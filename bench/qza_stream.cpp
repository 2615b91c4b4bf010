// qza_stream: the engine as a stream filter, for whole-process comparisons with other tools.
//   qza_stream -c -mN [-mdK] [-mm|-mmf] < in > out    pack stdin (level N 1..5, dictionary K KB)
//   qza_stream -d < in > out                          unpack
//   qza_stream -t [-mN] [-mdK] [-mm|-mmf] [FILE...]   solid check (no FILE: NUL-separated names
//       on stdin, as find -print0 writes them): packs the files as one solid
//       run in memory, decodes them entry by entry, then packs the second half again as a
//       continuation of the first half's decoded stream (the solid update path) and checks it;
//       finally packs every file non-solid with one reused Pack and decodes each on its own.
// The packed form is this tool's own: "QZS" 0x01, the original size as 8 bytes little-endian,
// then the packed data of one non-solid entry of the current method. Reads and writes stream;
// when stdout cannot seek back to the header the packed data is held in memory first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archiver/engine/memory_stream_io.h"
#include "archiver/engine/pack.h"
#include "archiver/engine/stream_io.h"
#include "archiver/engine/unpack.h"
#include "archiver/testing/memory_pack.h"

namespace {

using archiver::engine::Multimedia;

constexpr char kMagic[4] = {'Q', 'Z', 'S', 0x01};
constexpr std::size_t kHeaderSize = 12;

class StdStreamIO : public archiver::engine::StreamIO {
public:
    std::int64_t pack_read(std::uint8_t* buffer, std::size_t size) override { return read(buffer, size, true); }
    void pack_write(const std::uint8_t* buffer, std::size_t size) override { write(buffer, size); }
    std::int64_t unpack_read(std::uint8_t* buffer, std::size_t size) override { return read(buffer, size, false); }
    void unpack_write(const std::uint8_t* buffer, std::size_t size) override { write(buffer, size); }

    bool hold_output = false;            // keep packed bytes in memory instead of writing them
    std::vector<std::uint8_t> held;
    std::uint64_t read_count = 0;
    std::uint64_t write_count = 0;
    bool failed = false;

private:
    std::int64_t read(std::uint8_t* buffer, std::size_t size, bool count)
    {
        const std::size_t n = std::fread(buffer, 1, size, stdin);
        if (n == 0 && std::ferror(stdin)) {
            failed = true;
            return -1;
        }
        if (count)
            read_count += n;
        return static_cast<std::int64_t>(n);
    }
    void write(const std::uint8_t* buffer, std::size_t size)
    {
        write_count += size;
        if (hold_output)
            held.insert(held.end(), buffer, buffer + size);
        else if (std::fwrite(buffer, 1, size, stdout) != size)
            failed = true;
    }
};

void put_header(std::uint8_t* h, std::uint64_t size)
{
    std::memcpy(h, kMagic, 4);
    for (int i = 0; i < 8; ++i)
        h[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

int usage()
{
    std::fprintf(stderr, "usage: qza_stream -c -m1..5 [-md64..1024] [-mm|-mmf] < in > out\n"
                         "       qza_stream -d < in > out\n"
                         "       qza_stream -t [-m1..5] [-md64..1024] [-mm|-mmf] FILE...\n");
    return 2;
}

int compress(int level, std::uint32_t dictionary, Multimedia multimedia)
{
    StdStreamIO io;
    std::uint8_t header[kHeaderSize];
    put_header(header, 0);
    io.hold_output = std::fseek(stdout, 0, SEEK_SET) != 0;
    if (!io.hold_output && std::fwrite(header, 1, kHeaderSize, stdout) != kHeaderSize)
        return 1;
    archiver::engine::Pack pack(dictionary, io);
    pack.set_multimedia(multimedia);
    pack.pack_file(false, level - 1);
    pack.finish();
    put_header(header, io.read_count);
    if (io.hold_output) {
        if (std::fwrite(header, 1, kHeaderSize, stdout) != kHeaderSize ||
            std::fwrite(io.held.data(), 1, io.held.size(), stdout) != io.held.size())
            io.failed = true;
    } else if (std::fflush(stdout) != 0 || std::fseek(stdout, 0, SEEK_SET) != 0 ||
               std::fwrite(header, 1, kHeaderSize, stdout) != kHeaderSize) {
        io.failed = true;
    }
    if (std::fflush(stdout) != 0 || io.failed) {
        std::fprintf(stderr, "qza_stream: read or write error\n");
        return 1;
    }
    return 0;
}

int decompress()
{
    std::uint8_t header[kHeaderSize];
    if (std::fread(header, 1, kHeaderSize, stdin) != kHeaderSize || std::memcmp(header, kMagic, 4) != 0) {
        std::fprintf(stderr, "qza_stream: not a qza_stream file\n");
        return 1;
    }
    std::uint64_t size = 0;
    for (int i = 0; i < 8; ++i)
        size |= std::uint64_t{header[4 + i]} << (8 * i);
    StdStreamIO io;
    archiver::engine::Unpack unpack(io);
    unpack.init_window(nullptr);
    unpack.set_bytes_left(static_cast<std::int64_t>(size));
    unpack.unpack(true, false);
    if (std::fflush(stdout) != 0 || io.failed || io.write_count != size) {
        std::fprintf(stderr, "qza_stream: damaged input (%llu of %llu bytes)\n",
                     static_cast<unsigned long long>(io.write_count), static_cast<unsigned long long>(size));
        return 1;
    }
    return 0;
}

using Bytes = std::vector<std::uint8_t>;

// Packs files[from..] solid into `pack` (the first one non-solid unless `continued`).
std::vector<Bytes> pack_run(archiver::engine::Pack& pack, archiver::engine::MemoryStreamIO& io,
                            const std::vector<Bytes>& files, std::size_t from, int level, bool continued)
{
    archiver::testing::FileBoundaries hooks(io, continued ? 0 : 1);
    pack.set_file_hooks(&hooks);
    for (std::size_t i = from; i < files.size(); ++i) {
        io.set_input(files[i]);
        pack.pack_file(continued || i > from, level - 1);
    }
    pack.finish();
    pack.set_file_hooks(nullptr);
    return hooks.parts(io.output());
}

// Decodes parts as consecutive entries; returns the index of the first wrong one, or -1.
long decode_run(archiver::engine::Unpack& unpack, archiver::engine::MemoryStreamIO& io, const std::vector<Bytes>& parts,
                const std::vector<Bytes>& files, std::size_t from, bool continued)
{
    for (std::size_t i = 0; i < parts.size(); ++i) {
        io.set_input(parts[i]);
        io.rewind();
        unpack.set_bytes_left(static_cast<std::int64_t>(files[from + i].size()));
        unpack.unpack(true, continued || i > 0);
        if (io.output() != files[from + i])
            return static_cast<long>(from + i);
    }
    return -1;
}

int solid_check(int level, std::uint32_t dictionary, Multimedia multimedia, const std::vector<std::string>& names)
{
    using archiver::engine::MemoryStreamIO;
    std::vector<Bytes> files;
    for (const std::string& n : names) {
        std::ifstream in(n, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "qza_stream: cannot open %s\n", n.c_str());
            return 1;
        }
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto fail = [&](const char* what, long i) {
        std::fprintf(stderr, "qza_stream: %s differs at entry %ld (%s)\n", what, i, names[static_cast<std::size_t>(i)].c_str());
        return 1;
    };
    {
        MemoryStreamIO io;
        archiver::engine::Pack pack(dictionary, io);
        pack.set_multimedia(multimedia);
        const auto parts = pack_run(pack, io, files, 0, level, false);
        if (parts.size() != files.size())
            return fail("solid run", static_cast<long>(parts.size() < files.size() ? parts.size() : 0));
        MemoryStreamIO out;
        archiver::engine::Unpack unpack(out);
        unpack.init_window(nullptr);
        if (long bad = decode_run(unpack, out, parts, files, 0, false); bad >= 0)
            return fail("solid run", bad);
    }
    {
        MemoryStreamIO io;
        archiver::engine::Pack pack(dictionary, io);
        pack.set_multimedia(multimedia);
        MemoryStreamIO out;
        archiver::engine::Unpack unpack(out);
        unpack.init_window(nullptr);
        for (std::size_t i = 0; i < files.size(); ++i) {
            io.output().clear();
            io.set_input(files[i]);
            pack.pack_file(false, level - 1);
            pack.finish();
            out.set_input(io.output());
            out.rewind();
            unpack.set_bytes_left(static_cast<std::int64_t>(files[i].size()));
            unpack.unpack(true, false);
            if (out.output() != files[i])
                return fail("non-solid", static_cast<long>(i));
        }
    }
    // Continuation: the first half packed and decoded into a new Pack's window, the second
    // half packed from the adopted state, then everything decoded by one fresh decoder.
    const std::size_t half = files.size() / 2;
    if (half == 0)
        return 0;
    MemoryStreamIO io;
    archiver::engine::Pack first(dictionary, io);
    first.set_multimedia(multimedia);
    const std::vector<Bytes> head(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(half));
    const auto head_parts = pack_run(first, io, head, 0, level, false);
    MemoryStreamIO io2;
    archiver::engine::Pack second(dictionary, io2);
    second.set_multimedia(multimedia);
    {
        MemoryStreamIO out;
        archiver::engine::Unpack reader(out);
        reader.init_window(second.window_buffer());
        if (long bad = decode_run(reader, out, head_parts, files, 0, false); bad >= 0)
            return fail("continuation head", bad);
        second.adopt_decoder_state(reader);
    }
    second.rebuild_window();
    const auto tail_parts = pack_run(second, io2, files, half, level, true);
    MemoryStreamIO out;
    archiver::engine::Unpack check(out);
    check.init_window(nullptr);
    if (long bad = decode_run(check, out, head_parts, files, 0, false); bad >= 0)
        return fail("continuation head", bad);
    if (tail_parts.size() != files.size() - half)
        return fail("continuation", static_cast<long>(half));
    if (long bad = decode_run(check, out, tail_parts, files, half, true); bad >= 0)
        return fail("continuation", bad);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    static char out_buffer[1 << 20];
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    bool pack = false, unpack = false, check = false;
    std::vector<std::string> names;
    int level = 3;
    std::uint32_t dictionary = archiver::engine::kDictionaryMax;
    Multimedia multimedia = Multimedia::off;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-c")
            pack = true;
        else if (a == "-d")
            unpack = true;
        else if (a == "-t")
            check = true;
        else if (a == "-mm")
            multimedia = Multimedia::automatic;
        else if (a == "-mmf")
            multimedia = Multimedia::forced;
        else if (a.rfind("-md", 0) == 0) {
            const long kb = std::strtol(a.c_str() + 3, nullptr, 10);
            if (kb != 64 && kb != 128 && kb != 256 && kb != 512 && kb != 1024)
                return usage();
            dictionary = static_cast<std::uint32_t>(kb) << 10;
        } else if (a.size() == 3 && a[0] == '-' && a[1] == 'm' && a[2] >= '1' && a[2] <= '5')
            level = a[2] - '0';
        else if (check && !a.empty() && a[0] != '-')
            names.push_back(a);
        else
            return usage();
    }
    if (check && names.empty()) {
        std::string name;
        for (int c; (c = std::getchar()) != EOF;) {
            if (c == 0) {
                names.push_back(name);
                name.clear();
            } else {
                name.push_back(static_cast<char>(c));
            }
        }
        if (!name.empty())
            names.push_back(name);
    }
    if (check)
        return pack || unpack || names.empty() ? usage() : solid_check(level, dictionary, multimedia, names);
    if (pack == unpack)
        return usage();
    return pack ? compress(level, dictionary, multimedia) : decompress();
}
