#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archiver/command/kelpak.h"

namespace {

// The program's folder, where the language file lives: argv[0] when it holds a path, else the
// first match on PATH.
std::filesystem::path program_folder(const char* argv0)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string name = argv0 != nullptr ? argv0 : "";
    if (name.find('/') != std::string::npos)
        return fs::absolute(name, ec).parent_path();
    if (const char* path = std::getenv("PATH")) {
        std::string list = path;
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t end = std::min(list.find(':', start), list.size());
            const fs::path candidate = fs::path(list.substr(start, end - start)) / name;
            if (!name.empty() && fs::is_regular_file(candidate, ec))
                return fs::absolute(candidate, ec).parent_path();
            start = end + 1;
        }
    }
    return fs::current_path(ec);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return archiver::command::run_kelpak(args, program_folder(argc > 0 ? argv[0] : nullptr));
}
