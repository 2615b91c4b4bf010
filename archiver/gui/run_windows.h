// Kelpak's command run with windows: a Qt application on the main thread, the command on a
// worker thread (WindowSession), Chinese texts made to render. When the display named by
// the environment cannot be reached the command runs on the console instead, as it would
// without a display.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace archiver::gui {

// `visible_display` is the wait rule's answer (command::has_visible_display).
int run_with_windows(int argc, char** argv, std::vector<std::string>& args,
                     const std::filesystem::path& program_dir, bool visible_display);

// Adds the CJK font to the application font's families when it is installed, so Chinese
// text falls back to it wherever the system font has no glyphs.
void ensure_cjk_font();

}  // namespace archiver::gui
