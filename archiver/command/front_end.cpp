#include "archiver/command/front_end.h"

#include <array>
#include <cstdlib>

#include <unistd.h>

#include "archiver/command/console_host.h"
#include "archiver/command/string_table.h"

namespace archiver::command {

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string lower_ascii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The first platform Qt would try: QT_QPA_PLATFORM may hold a list ("wayland;xcb") and
// arguments after a colon ("offscreen:fontengine=freetype").
std::string first_platform(const std::string& qpa)
{
    std::string first = qpa.substr(0, qpa.find(';'));
    first = first.substr(0, first.find(':'));
    return lower_ascii(first);
}

}  // namespace

bool has_visible_display(const FrontEndEnvironment& env)
{
    const std::string platform = first_platform(env.qpa_platform);
    if (platform == "offscreen" || platform == "minimal" || platform == "minimalegl" ||
        platform == "vnc")
        return false;
    if (platform == "xcb")
        return !env.display.empty();
    if (platform == "wayland" || platform == "wayland-egl")
        return !env.wayland_display.empty();
    if (!platform.empty())
        return true;                 // eglfs, linuxfb: a screen of their own
    return !env.display.empty() || !env.wayland_display.empty();
}

FrontEndKind choose_front_end(const FrontEndEnvironment& env)
{
    if (env.forced_by_switch)
        return *env.forced_by_switch;
    const std::string forced = lower_ascii(env.forced_by_variable);
    if (forced == "console")
        return FrontEndKind::kConsole;
    if (forced == "windows" || forced == "gui")
        return FrontEndKind::kWindows;
    if (env.stderr_is_terminal || !has_visible_display(env))
        return FrontEndKind::kConsole;
    return FrontEndKind::kWindows;
}

std::optional<FrontEndKind> take_front_end_switch(std::vector<std::string>& args)
{
    std::optional<FrontEndKind> forced;
    for (auto it = args.begin(); it != args.end();) {
        if (*it == "--")
            break;
        if (lower_ascii(*it) == kConsoleSwitch || lower_ascii(*it) == kWindowsSwitch) {
            forced = lower_ascii(*it) == kConsoleSwitch ? FrontEndKind::kConsole : FrontEndKind::kWindows;
            it = args.erase(it);
            continue;
        }
        ++it;
    }
    return forced;
}

FrontEndEnvironment environment_of_process(std::optional<FrontEndKind> forced_by_switch)
{
    FrontEndEnvironment env;
    env.forced_by_switch = forced_by_switch;
    env.forced_by_variable = variable(kFrontEndVariable);
    env.stderr_is_terminal = ::isatty(STDERR_FILENO) == 1;
    env.display = variable("DISPLAY");
    env.wayland_display = variable("WAYLAND_DISPLAY");
    env.qpa_platform = variable("QT_QPA_PLATFORM");
    return env;
}

CommandShape command_shape(const std::string& command, std::size_t archive_count)
{
    CommandShape shape;
    if (command.empty() || command == "L" || command == "V" || command == "CW")
        return shape;
    shape.has_window = true;
    const char c = command[0];
    if (c == 'A' || c == 'F' || c == 'U' || c == 'M') {
        shape.kind = CommandWindowKind::kAdd;
        shape.shows_estimate = true;
    } else if (c == 'X' || c == 'E' || c == 'T') {
        shape.shows_estimate = archive_count > 1;
        shape.kind = shape.shows_estimate ? CommandWindowKind::kAdd : CommandWindowKind::kExtract;
    } else if (command == "R") {
        shape.kind = CommandWindowKind::kRepair;
    } else {
        shape.kind = CommandWindowKind::kOther;     // RR, D, C, K, S
    }
    return shape;
}

std::string message_text(const StringTable& strings, std::string_view archive, int id,
                         std::initializer_list<std::string_view> args)
{
    // Names come from archives and command lines: a line feed or another control character
    // in one would start a forged line on the terminal and in the log, so each becomes "?".
    // Only the table's own text keeps its line breaks. No message has more than four values.
    std::array<std::string, 4> values;
    std::size_t n = 0;
    for (std::string_view a : args)
        if (n < values.size())
            values[n++] = printable(a);
    std::string text = strings.format(id, {values[0], values[1], values[2], values[3]});
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!archive.empty())
        text = printable(archive) + ": " + text;
    return text;
}

int nice_of_priority(int priority)
{
    return priority <= 0 ? 19 : priority >= 2 ? -5 : 0;
}

archive::ErrorLevel combined_level(archive::ErrorLevel current, archive::ErrorLevel raised)
{
    using archive::ErrorLevel;
    switch (raised) {
    case ErrorLevel::kSuccess:
        return current;
    case ErrorLevel::kWarning:
        return current == ErrorLevel::kSuccess ? raised : current;
    case ErrorLevel::kFatal:
        return current == ErrorLevel::kSuccess || current == ErrorLevel::kWarning ? raised : current;
    default:
        return raised;
    }
}

}  // namespace archiver::command
