// pack_files: the engine's own time for the work of an archive, without the archive layer.
//   pack_files -mN [-s] [-mdK] [-mm|-mmf] < names     (NUL-separated, as find -print0 writes)
// Reads every file into memory first, then packs them with one Pack the way `Kelpak a` does:
// one solid run (-s) or each file on its own (finish after each), the packed bytes counted and
// dropped. Prints the packing time in seconds and the packed size; bench/archive_compare.sh
// divides the time of `Kelpak a` by it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archiver/engine/pack.h"
#include "archiver/engine/stream_io.h"

namespace {

class CountingIO : public archiver::engine::StreamIO {
public:
    const std::vector<std::uint8_t>* source = nullptr;
    std::size_t pos = 0;
    std::uint64_t packed = 0;

    std::int64_t pack_read(std::uint8_t* buffer, std::size_t size) override
    {
        const std::size_t n = std::min(size, source->size() - pos);
        std::memcpy(buffer, source->data() + pos, n);
        pos += n;
        return static_cast<std::int64_t>(n);
    }
    void pack_write(const std::uint8_t*, std::size_t size) override { packed += size; }
    std::int64_t unpack_read(std::uint8_t*, std::size_t) override { return 0; }
    void unpack_write(const std::uint8_t*, std::size_t) override {}
};

}  // namespace

int main(int argc, char** argv)
{
    int level = 3;
    bool solid = false;
    std::uint32_t dictionary = 1u << 20;
    auto multimedia = archiver::engine::Multimedia::off;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.size() == 3 && a[0] == '-' && a[1] == 'm' && a[2] >= '1' && a[2] <= '5')
            level = a[2] - '0';
        else if (a == "-s")
            solid = true;
        else if (a.rfind("-md", 0) == 0)
            dictionary = static_cast<std::uint32_t>(std::strtoul(a.c_str() + 3, nullptr, 10)) << 10;
        else if (a == "-mm")
            multimedia = archiver::engine::Multimedia::automatic;
        else if (a == "-mmf")
            multimedia = archiver::engine::Multimedia::forced;
        else {
            std::fprintf(stderr, "usage: pack_files -mN [-s] [-mdK] [-mm|-mmf] < NUL-separated names\n");
            return 2;
        }
    }
    std::vector<std::vector<std::uint8_t>> files;
    std::string name;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\0') {
            name.push_back(static_cast<char>(c));
            continue;
        }
        std::ifstream in(name, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        name.clear();
    }
    CountingIO io;
    archiver::engine::Pack pack(dictionary, io);
    pack.set_multimedia(multimedia);
    const auto start = std::chrono::steady_clock::now();
    bool first = true;
    for (const std::vector<std::uint8_t>& f : files) {
        io.source = &f;
        io.pos = 0;
        pack.pack_file(solid && !first, level - 1);
        if (!solid)
            pack.finish();
        first = false;
    }
    pack.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %llu\n", seconds, static_cast<unsigned long long>(io.packed));
}
