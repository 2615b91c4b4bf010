// The archive reader over arbitrary bytes: marker search, main header, comment, every block
// with its sizes and names, then testing each entry through the data channel and the decoder.
// The first byte picks the parameters (bit 0: accept a broken main header, bit 1: run the
// test command over the entries, bits 2-3: which mask selects, bit 4: extract into a scratch
// folder instead of testing, and check that nothing appeared beside it); the rest is the
// archive file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "archiver/archive/archive.h"
#include "archiver/archive/extract.h"
#include "archiver/archive/file.h"
#include "archiver/archive/names.h"
#include "fuzz/quiet_host.h"

namespace {

using namespace archiver::archive;
using fuzzing::QuietHost;

// The reader works on files: one scratch file per process, rewritten for every input.
struct ScratchFile {
    std::string base = "/tmp/archive_reader_fuzz." + std::to_string(::getpid());
    std::string path = base + "/in.qza";
    std::string dest = base + "/out";
    ScratchFile() { std::filesystem::create_directories(base); }
    ~ScratchFile()
    {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
};

const ScratchFile& scratch()
{
    static const ScratchFile file;
    return file;
}

const std::string& scratch_path() { return scratch().path; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t params = data[0];
    {
        std::FILE* f = std::fopen(scratch_path().c_str(), "wb");
        if (f == nullptr)
            return 0;
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    QuietHost host;
    const OemConverter names;
    try {
        Archive archive(host, names);
        if (archive.open(scratch_path(), (params & 1) != 0)) {
            const EntryMask mask = make_mask((params & 4) != 0 ? "a\\*.txt" : "*");
            while (const auto type = archive.read_block()) {
                if (*type != kFileBlock)
                    continue;
                const std::string name = entry_name(archive.file_header(), names);
                (void)sanitize_entry_name(name);
                (void)mask_matches(mask, name);
                (void)strip_path_prefix(name, "a\\b");
            }
        }
        if ((params & 2) != 0) {
            ExtractionSettings s;
            const bool extract = (params & 16) != 0;
            s.command = extract ? 'X' : 'T';
            s.masks = {(params & 8) != 0 ? "*.txt" : "*"};
            s.destination = scratch().dest;
            s.yes_to_all = true;
            Extractor extractor(host, s);
            extractor.extract({scratch_path()});
            if (extract) {
                // Only the archive and the destination may exist in the scratch folder.
                std::size_t count = 0;
                for (const auto& e : std::filesystem::directory_iterator(scratch().base)) {
                    (void)e;
                    ++count;
                }
                if (count > 2)
                    std::abort();
                std::error_code ec;
                std::filesystem::remove_all(scratch().dest, ec);
            }
        }
    } catch (const ErrorExit&) {
    }
    return 0;
}
