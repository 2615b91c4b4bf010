#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <dlfcn.h>

#include "archiver/command/front_end.h"
#include "archiver/command/kelpak.h"
#include "archiver/gui/windows_module.h"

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

// The windows' entry point: the module beside the program (a build tree), else where an
// installed program's modules are; null when neither loads.
archiver::gui::WindowsEntry load_windows(const std::filesystem::path& folder)
{
    namespace gui = archiver::gui;
    for (const std::filesystem::path& path :
         {folder / gui::kWindowsModuleFile, folder / KELPAK_INSTALLED_MODULE_DIR / gui::kWindowsModuleFile}) {
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            if (void* entry = ::dlsym(module, gui::kWindowsEntryName))
                return reinterpret_cast<gui::WindowsEntry>(entry);
    }
    return nullptr;
}

}  // namespace

// The console for a terminal or where nobody sees windows, the windows otherwise; --console,
// --windows or KELPAK_FRONTEND force either.
int main(int argc, char** argv)
{
    namespace command = archiver::command;
    std::vector<std::string> args(argv + 1, argv + argc);
    // From here on the password of -p<password> is in `args` only, not in what ps shows.
    command::wipe_password_switches(argc, argv);
    const std::optional<command::FrontEndKind> forced = command::take_front_end_switch(args);
    const command::FrontEndEnvironment env = command::environment_of_process(forced);
    const std::filesystem::path folder = program_folder(argc > 0 ? argv[0] : nullptr);
    if (command::choose_front_end(env) == command::FrontEndKind::kConsole)
        return command::run_kelpak(args, folder);
    const archiver::gui::WindowsEntry run_with_windows = load_windows(folder);
    if (run_with_windows == nullptr)
        return command::run_kelpak(args, folder);   // the command still runs, on the console
    int qt_argc = argc > 0 ? 1 : 0;          // Qt sees no argument of the command line
    return run_with_windows(qt_argc, argv, &args, folder.c_str(), command::has_visible_display(env) ? 1 : 0);
}
