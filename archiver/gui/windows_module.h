// The windows are a module of their own (kelpak-windows.so), loaded by the program only when
// it shows them: linking Qt into the program made every console run (a script, a benchmark,
// the client's own calls on a terminal) spend about 17 ms mapping and relocating some fifty
// libraries before main, a sixth of a 100 ms command. The module takes the command layer from
// the program, which exports it.
#pragma once

#include <string>
#include <vector>

namespace archiver::gui {

inline constexpr const char* kWindowsModuleFile = "kelpak-windows.so";
inline constexpr const char* kWindowsEntryName = "kelpak_run_with_windows";

// run_with_windows behind a C name: `visible_display` is 0 or 1.
using WindowsEntry = int (*)(int argc, char** argv, std::vector<std::string>* args, const char* program_dir,
                             int visible_display);

}  // namespace archiver::gui
