// The self-extracting module for this platform ("default.sfx"): a program that Kelpak puts in
// front of an archive (-sfx, S). Run, it extracts the archive appended to itself with stored
// paths into the current folder (or the folder given), through the archiver's own extraction:
// the same safe-path rules (no drive, no "..", no link followed out of the destination), the
// same questions on the terminal and the same error levels as its exit code.
//
//     program [-y] [-o-] [folder]
//
// -y replaces existing files without asking, -o- never replaces them; without a terminal an
// existing file is kept, as in Kelpak.
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "archiver/archive/extract.h"
#include "archiver/command/front_end.h"
#include "archiver/command/string_table.h"

namespace {

using archiver::archive::ErrorLevel;

// The file this process runs from: the archive is appended to it.
std::string own_path()
{
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return "/proc/self/exe";
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

}  // namespace

int main(int argc, char** argv)
{
    archiver::archive::ExtractionSettings s;
    s.command = 'X';
    s.masks = {"*"};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-y") {
            s.yes_to_all = true;
        } else if (a == "-o-") {
            s.overwrite = archiver::archive::OverwriteMode::kNever;
        } else if (a == "-?" || a == "--help") {
            std::printf("%s [-y] [-o-] [folder]\n", argv[0]);
            return 0;
        } else if (!a.empty() && a[0] != '-' && s.destination.empty()) {
            s.destination = a;
        } else {
            std::fprintf(stderr, "%s [-y] [-o-] [folder]\n", argv[0]);
            return static_cast<int>(ErrorLevel::kUsage);
        }
    }
    const archiver::command::StringTable strings;
    archiver::command::FrontEndOptions options;
    const std::unique_ptr<archiver::command::FrontEnd> host =
        archiver::command::make_console_front_end(strings, options);
    const auto started = std::chrono::steady_clock::now();
    try {
        archiver::archive::Extractor extractor(*host, s);
        extractor.extract({own_path()});
    } catch (const archiver::archive::ErrorExit& e) {
        host->raise(e.level);
    } catch (const std::exception& e) {
        host->report_detail(e.what());
        host->raise(ErrorLevel::kFatal);
    }
    host->end_command(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
    return static_cast<int>(host->level());
}
