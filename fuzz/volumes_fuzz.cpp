// The reading of multi-volume sets over arbitrary bytes: up to four volume files named as a
// set (v.qza, v.q00, v.q01, v.q02) are cut from the input, and the set is tested or extracted
// from its first volume or a later one, so continuation headers, part sizes and packed CRCs,
// the first-volume redirect, missing and foreign volumes and name chains all meet hostile
// values. Leading bytes choose:
//   byte 0, bits 0-1: number of volumes - 1;
//           bit 2: extract into a scratch folder (checking that nothing appears beside it)
//                  instead of testing;
//           bit 3: start from the second volume;
//           bit 4: a missing volume is answered with the first volume's name (a loop);
//   then for each volume but the last a 16-bit little-endian length and that many bytes; the
//   last volume takes the rest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "archiver/archive/extract.h"
#include "archiver/archive/volume_names.h"
#include "fuzz/quiet_host.h"

namespace {

using namespace archiver::archive;
namespace fs = std::filesystem;

// At most a few answers to ASKNEXTVOL, so a set that keeps asking still ends.
class LoopingHost : public fuzzing::QuietHost {
public:
    std::string loop_answer;
    std::optional<std::string> ask_next_volume(const std::string&) override
    {
        if (loop_answer.empty() || ++asked_ > 3)
            return std::nullopt;
        return loop_answer;
    }

private:
    int asked_ = 0;
};

struct Scratch {
    fs::path base = "/tmp/volumes_fuzz." + std::to_string(::getpid());
    Scratch() { fs::create_directories(base); }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
};

const Scratch& scratch()
{
    static const Scratch s;
    return s;
}

void write(const fs::path& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t params = data[0];
    const std::size_t count = (params & 3u) + 1;
    const fs::path base = scratch().base;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base, ec))
        fs::remove_all(e.path(), ec);
    std::vector<fs::path> names;
    fs::path name = base / "v.qza";
    std::size_t pos = 1;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = size - pos;
        if (i + 1 < count) {
            if (pos + 2 > size)
                break;
            length = std::min<std::size_t>(static_cast<std::size_t>(data[pos] | data[pos + 1] << 8), size - pos - 2);
            pos += 2;
        }
        write(name, data + pos, length);
        pos += length;
        names.push_back(name);
        name = next_volume_name(name);
    }
    LoopingHost host;
    if ((params & 16) != 0)
        host.loop_answer = names.front().string();
    const bool extract = (params & 4) != 0;
    ExtractionSettings s;
    s.command = extract ? 'X' : 'T';
    s.masks = {"*"};
    s.destination = base / "out";
    s.yes_to_all = true;
    try {
        Extractor extractor(host, s);
        extractor.extract({(params & 8) != 0 && names.size() > 1 ? names[1] : names.front()});
    } catch (const ErrorExit&) {
    }
    if (extract) {
        // Only the volumes and the destination may exist in the scratch folder.
        std::size_t entries = 0;
        for (const auto& e : fs::directory_iterator(base, ec)) {
            (void)e;
            ++entries;
        }
        if (entries > names.size() + 1)
            std::abort();
    }
    return 0;
}
