// The repair over arbitrary bytes: the recovery record's search and load, the sector repair,
// and the structure scan with its acceptance tests. The first byte picks the answers (bit 0:
// suspicious headers accepted, all of them, instead of rejected; bit 1: rebuild after sectors
// stayed bad; bit 2: mark a headless archive solid); the rest is the damaged file. Checked:
// `_recover.qza` is exactly as long as the input, and `_reconst.qza` never holds more than the
// marker, the main header (with its comment) and the input's bytes once, so no byte of the
// input is copied twice.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "archiver/archive/repair.h"
#include "fuzz/quiet_host.h"

namespace {

using namespace archiver::archive;
using fuzzing::QuietHost;

class ScriptedRepair : public RepairHost {
public:
    explicit ScriptedRepair(std::uint8_t answers) : answers_(answers) {}
    void log(int, std::initializer_list<std::string_view>) override {}
    SuspiciousAnswer ask_suspicious_header(const std::string&) override
    {
        return (answers_ & 1) != 0 ? SuspiciousAnswer::kAcceptAll : SuspiciousAnswer::kReject;
    }
    bool ask_rebuild() override { return (answers_ & 2) != 0; }
    bool ask_mark_solid(bool) override { return (answers_ & 4) != 0; }

private:
    std::uint8_t answers_;
};

struct Scratch {
    std::filesystem::path base = "/tmp/repair_fuzz." + std::to_string(::getpid());
    std::filesystem::path input = base / "in.qza";
    std::filesystem::path out = base / "out";
    Scratch() { std::filesystem::create_directories(out); }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
};

const Scratch& scratch()
{
    static const Scratch s;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const Scratch& s = scratch();
    {
        std::FILE* f = std::fopen(s.input.c_str(), "wb");
        if (f == nullptr)
            return 0;
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    std::error_code ec;
    std::filesystem::remove(s.out / kRecoveredName, ec);
    std::filesystem::remove(s.out / kRebuiltName, ec);
    QuietHost host;
    ScriptedRepair answers(data[0]);
    RepairSettings settings;
    settings.archive = s.input;
    settings.folder = s.out;
    settings.overwrite = 1;
    try {
        const RepairResult r = repair_archive(host, answers, settings);
        const std::uint64_t input = size - 1;
        if (r.recovered && std::filesystem::file_size(s.out / kRecoveredName) != input)
            std::abort();
        // Marker, main header and a comment of at most 64 KB, then input bytes once at most.
        if (r.rebuilt && std::filesystem::file_size(s.out / kRebuiltName) > 7 + 13 + 65535 + input)
            std::abort();
    } catch (const ErrorExit&) {
    }
    return 0;
}
