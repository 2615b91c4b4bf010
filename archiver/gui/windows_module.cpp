#include "archiver/gui/windows_module.h"

#include <type_traits>

#include "archiver/gui/run_windows.h"

// The program finds this by name (dlsym), so it has C linkage.
extern "C" int kelpak_run_with_windows(int argc, char** argv, std::vector<std::string>* args,
                                       const char* program_dir, int visible_display)
{
    static_assert(std::is_same_v<decltype(&kelpak_run_with_windows), archiver::gui::WindowsEntry>);
    return archiver::gui::run_with_windows(argc, argv, *args, program_dir, visible_display != 0);
}
