// The seam between the command path and what a person sees. run_kelpak() talks to one FrontEnd:
// the console (console_host.h) or the windows of archiver/gui, which this layer never includes,
// so the command path stays free of Qt. The choice between them is a plain rule, here too, so
// it is tested without a display.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/archive/command_host.h"
#include "archiver/archive/secret.h"

namespace archiver::command {

class StringTable;

enum class FrontEndKind { kConsole, kWindows };

// What the choice looks at; main() fills it from the process, tests from a table.
struct FrontEndEnvironment {
    std::optional<FrontEndKind> forced_by_switch;   // --console / --windows
    std::string forced_by_variable;                 // KELPAK_FRONTEND: "console" or "windows"
    bool stderr_is_terminal = false;
    std::string display;                            // DISPLAY
    std::string wayland_display;                    // WAYLAND_DISPLAY
    std::string qpa_platform;                       // QT_QPA_PLATFORM
};

inline constexpr const char* kFrontEndVariable = "KELPAK_FRONTEND";
inline constexpr const char* kConsoleSwitch = "--console";
inline constexpr const char* kWindowsSwitch = "--windows";

// The switch wins over the variable, the variable over the rule: a terminal on standard error
// or no display gives the console, anything else the windows.
FrontEndKind choose_front_end(const FrontEndEnvironment& env);

// Whether a person can see windows: a display server is named and Qt is not told to draw off
// screen. The offscreen and minimal platforms draw for nobody, so nothing may wait for a person
// to close a window there (the client's tests run the archiver that way).
bool has_visible_display(const FrontEndEnvironment& env);

// Takes --console and --windows out of the arguments (before "--" only); the last one counts.
std::optional<FrontEndKind> take_front_end_switch(std::vector<std::string>& args);

// The process's own values.
FrontEndEnvironment environment_of_process(std::optional<FrontEndKind> forced_by_switch);

// Settings the front end needs from General\... and the command line.
struct FrontEndOptions {
    bool background = false;         // -ibck
    bool sound = false;              // General\Sound
    bool log = false;                // General\Log
    std::filesystem::path log_path;
    bool limit_log = false;          // General\LimitLog
    std::uint64_t log_size_kb = 1000;
    int priority = 1;                // General\Priority: 0 idle, 1 normal, 2 above normal
};

// The nice value of a General\Priority setting (background mode uses the idle one).
int nice_of_priority(int priority);

// Which window a command gets, and whether it shows the overall estimate.
enum class CommandWindowKind { kAdd, kExtract, kOther, kRepair };
struct CommandShape {
    bool has_window = false;         // listings (L, V) and CW write to standard output only
    CommandWindowKind kind = CommandWindowKind::kOther;
    bool shows_estimate = false;     // add, and extract or test of more than one archive
};
CommandShape command_shape(const std::string& command, std::size_t archive_count);

// How the archive comment of "c" without -z is given.
struct CommentAnswer {
    enum class Source { kStandardInput, kTyped, kCancelled } source = Source::kStandardInput;
    std::string text;
};

// The answers of the volume and repair questions.
using VolumeAnswer = archive::VolumeAnswer;                 // CREATEVOLDLG
enum class HeaderAnswer { kAccept, kAcceptAll, kReject };   // REPAIRSUSPDLG

class FrontEnd : public archive::CommandHost {
public:
    // Before the operation runs: opens the command window of its kind (or, in background
    // mode, the notification icon). The title follows with the operation's status 520..529.
    virtual void begin_command(const std::string& /*command*/, std::size_t /*archive_count*/) {}
    // After the clean-up: the completion beep of a long command and what the console prints
    // last. `elapsed_ms` is the whole command's time.
    virtual void end_command(std::uint64_t elapsed_ms) = 0;

    // OVERWRITEDLG: may `name` be overwritten? No when nobody can answer.
    virtual bool ask_overwrite(const std::string& name) = 0;
    // GETPASSWORD1 for "-p" alone: none when nobody can be asked or the person cancels; then
    // `can_ask_password()` tells which of the two it was.
    virtual bool can_ask_password() const = 0;
    virtual std::optional<archive::Secret> ask_password() = 0;
    // The comment of "c" without -z.
    virtual CommentAnswer ask_comment() { return {}; }

    // Repair (the volume questions are the archive layer's, in CommandHost). The defaults are
    // the answers where nobody is asked: a suspicious header rejected, the proposed folder
    // taken; the repair log is not shown.
    virtual HeaderAnswer ask_suspicious_header(const std::string& /*name*/) { return HeaderAnswer::kReject; }
    // The repair dialog: the folder for the repaired archive; none cancels the command.
    virtual std::optional<std::string> ask_repair_folder(const std::string& folder) { return folder; }
    // A line of the repair log (CMDWNDREPAIR).
    virtual void add_repair_log(const std::string& /*line*/) {}
    // A yes/no question of the repair (627, 629; caption 610): `default_answer` where nobody
    // is asked.
    virtual bool ask_repair_question(int /*text_id*/, bool default_answer) { return default_answer; }
};

// The text of a message as the error list and the log show it: "%s: %s" with the archive when
// one is given, without trailing line breaks.
std::string message_text(const StringTable& strings, std::string_view archive, int id,
                         std::initializer_list<std::string_view> args);

// The error level after `raised`: a warning only over success, fatal over success and warning,
// any other level replaces the one before.
archive::ErrorLevel combined_level(archive::ErrorLevel current, archive::ErrorLevel raised);

using FrontEndFactory =
    std::function<std::unique_ptr<FrontEnd>(const StringTable&, const FrontEndOptions&)>;

// The console front end (console_host.h), the default of run_kelpak().
std::unique_ptr<FrontEnd> make_console_front_end(const StringTable& strings,
                                                 const FrontEndOptions& options);

}  // namespace archiver::command
