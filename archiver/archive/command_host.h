// What the archive layer needs from the command that runs it: the error list (messages by
// string-table number and the error level), the periodic cancel check, status and progress,
// and the questions a person may have to answer. The command layer implements it for the
// console; tests implement it to record what was reported.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "archiver/archive/message_numbers.h"
#include "archiver/archive/secret.h"

namespace archiver::archive {

// The process exit code is the command's error level.
enum class ErrorLevel : int {
    kSuccess = 0,
    kWarning = 1,
    kFatal = 2,
    kCrc = 3,
    kLocked = 4,
    kWrite = 5,
    kOpen = 6,
    kUsage = 7,
    kCancelled = 255,
};

// Thrown from deep inside a command; the command catches it, raises the level and cleans up.
struct ErrorExit {
    ErrorLevel level;
};
[[noreturn]] inline void error_exit(ErrorLevel level) { throw ErrorExit{level}; }

enum class ReplaceAnswer { kYes, kNo, kYesToAll, kNoToAll, kRename, kCancel };
// The answers of CREATEVOLDLG, asked before each new volume on removable media.
enum class VolumeAnswer { kYes, kNo, kCreateAll };

// The answer to the password question for an encrypted entry met without a password.
struct PasswordReply {
    bool asked = false;                // false: nobody could be asked (no terminal, background)
    std::optional<Secret> password;    // none after asking: the person cancelled
};

class CommandHost {
public:
    virtual ~CommandHost() = default;

    // Adds message `id` formatted with `args` to the error list; a non-empty `archive` puts
    // that archive's name part in front of it. Counts toward nothing: raise() does that.
    virtual void report(std::string_view archive, int id,
                        std::initializer_list<std::string_view> args = {}) = 0;
    // A continuation line without a number (the system's text for the last error).
    virtual void report_detail(std::string_view text) = 0;
    virtual void raise(ErrorLevel level) = 0;
    virtual ErrorLevel level() const = 0;

    // The periodic check: leaves the command with level 255 once a cancel was requested.
    virtual void check_cancel() = 0;
    virtual void request_cancel() = 0;

    // The operation line (540..546) with the entry's name, or the window title (520..529) with
    // the archive's; the entry's progress; the whole command's progress (all files to add, all
    // archives to read).
    virtual void show_status(int /*operation*/, std::string_view /*name*/) {}
    virtual void show_progress(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
    virtual void show_overall(std::uint64_t /*done*/, std::uint64_t /*total*/) {}

    // Whether an output may replace an existing file; without a person to ask the answer is a
    // documented default (no).
    virtual ReplaceAnswer ask_replace(const std::string& name, std::uint64_t size,
                                      std::uint32_t dos_time) = 0;
    // A new name for the rename answer; none when the person cancels.
    virtual std::optional<std::string> ask_new_name(const std::string& name) = 0;
    // The password for the encrypted entry `entry`; by default nobody is there to ask.
    virtual PasswordReply ask_entry_password(const std::string& /*entry*/) { return {}; }

    // Volumes. The defaults are the answers where nobody is asked.
    // ASKNEXTVOL: the name to try for the missing volume `name` (empty: the same name again);
    // none when the person cancels or nobody can be asked, which ends the work on the archive.
    virtual std::optional<std::string> ask_next_volume(const std::string& /*name*/) { return std::nullopt; }
    // CREATEVOLDLG before the volume `name` is made on removable media: every volume created.
    virtual VolumeAnswer ask_create_volume(const std::string& /*name*/) { return VolumeAnswer::kYes; }
    // 837 "磁盘已满。插入下一张。" (caption 838): true for OK (look again), false for Cancel,
    // which ends the command; none when nobody can be asked (the set then fails as a write
    // error).
    virtual std::optional<bool> ask_disk_full() { return std::nullopt; }
    // OVERWRITEDLG: may the existing file `name` be replaced? No when nobody can answer.
    virtual bool ask_overwrite(const std::string& /*name*/) { return false; }
};

// A report followed by raising the level: the usual pair.
inline void report_and_raise(CommandHost& host, ErrorLevel level, std::string_view archive,
                             int id, std::initializer_list<std::string_view> args = {})
{
    host.report(archive, id, args);
    host.raise(level);
}

}  // namespace archiver::archive
