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

// String-table numbers the archive and command layers report.
namespace msg {
inline constexpr int kWarningCaption = 101;
inline constexpr int kErrorCaption = 102;
inline constexpr int kArchiveName = 107;
inline constexpr int kCannotOpen = 501;
inline constexpr int kCannotCreate = 502;
inline constexpr int kCannotCreateFolder = 503;
inline constexpr int kCrcEncrypted = 504;
inline constexpr int kCrcFailed = 505;
inline constexpr int kPackedCrcFailed = 506;
inline constexpr int kUnknownFormat = 508;
inline constexpr int kNoMemory = 511;
inline constexpr int kWriteError = 512;
inline constexpr int kCannotDelete = 514;
inline constexpr int kReadError = 515;
inline constexpr int kCloseError = 516;
inline constexpr int kCannotFind = 517;
inline constexpr int kExtractingFrom = 522;
inline constexpr int kTesting = 523;
inline constexpr int kOpTesting = 544;
inline constexpr int kOpExtracting = 545;
inline constexpr int kOpSkipping = 546;
inline constexpr int kNumberColumn = 550;
inline constexpr int kMessageColumn = 551;
inline constexpr int kUnexpectedEnd = 682;
inline constexpr int kFileHeaderBroken = 683;
inline constexpr int kMainHeaderBroken = 684;
inline constexpr int kArchiveBroken = 685;
inline constexpr int kCommentHeaderBroken = 687;
inline constexpr int kCommentBroken = 688;
inline constexpr int kUserBreak = 786;
inline constexpr int kUnknownMethod = 834;
inline constexpr int kNoFilesExtracted = 835;
inline constexpr int kFirstMonth = 846;               // 846..857 "Jan".."Dec"
inline constexpr int kNoArchives = 880;
inline constexpr int kUnknownCommand = 881;
inline constexpr int kUnknownSwitch = 882;
inline constexpr int kOverwriteCaption = 1010;        // OVERWRITEDLG "确认文件覆盖"
inline constexpr int kReplaceCaption = 1011;          // REPLACEFILEDLG "确认文件替换"
inline constexpr int kRenameCaption = 1012;           // RENAMEDLG "重命名"
inline constexpr int kDefaultProfile = 1013;
inline constexpr int kProfileMail = 1020;
inline constexpr int kProfileBackup = 1021;
inline constexpr int kProfileFloppy = 1022;
inline constexpr int kProfileZip = 1023;
inline constexpr int kBadFileName = 1030;

// Numbers this system adds for features that come later and for the console front end.
inline constexpr int kLegacyNotYet = 1100;
inline constexpr int kVolumesNotYet = 1101;
inline constexpr int kOldMethodNotYet = 1102;
inline constexpr int kEncryptionNotYet = 1103;
inline constexpr int kCommandNotYet = 1104;
inline constexpr int kSwitchNotYet = 1105;
inline constexpr int kLinkOutside = 1106;
inline constexpr int kPathOutside = 1107;
inline constexpr int kSwitchUnsupported = 1108;
inline constexpr int kReplacePrompt = 1109;
inline constexpr int kRenamePrompt = 1110;
inline constexpr int kOverwritePrompt = 1111;
inline constexpr int kCancelled = 1112;
inline constexpr int kNeedFileArgument = 1113;
inline constexpr int kSwitchBadValue = 1115;
inline constexpr int kUsageFirst = 1120;              // 1120..1139 usage lines
inline constexpr int kUsageLast = 1139;
inline constexpr int kListArchive = 1140;
inline constexpr int kListName = 1141;
inline constexpr int kListSize = 1142;
inline constexpr int kListPacked = 1143;
inline constexpr int kListRatio = 1144;
inline constexpr int kListDate = 1145;
inline constexpr int kListTime = 1146;
inline constexpr int kListAttributes = 1147;
inline constexpr int kListCrc = 1148;
inline constexpr int kListMethod = 1149;
inline constexpr int kListSolid = 1150;
inline constexpr int kListDictionary = 1151;
inline constexpr int kListFolder = 1152;
inline constexpr int kListFileCount = 1153;
inline constexpr int kListComment = 1154;
inline constexpr int kListFlags = 1155;
inline constexpr int kListSolidArchive = 1156;
inline constexpr int kListVolume = 1157;
inline constexpr int kListLocked = 1158;
inline constexpr int kListRecovery = 1159;
inline constexpr int kListSfx = 1160;
inline constexpr int kListYes = 1161;
inline constexpr int kListNo = 1162;
inline constexpr int kListLegacy = 1163;
inline constexpr int kVersion = 1170;
}  // namespace msg

enum class ReplaceAnswer { kYes, kNo, kYesToAll, kNoToAll, kRename, kCancel };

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
};

// A report followed by raising the level: the usual pair.
inline void report_and_raise(CommandHost& host, ErrorLevel level, std::string_view archive,
                             int id, std::initializer_list<std::string_view> args = {})
{
    host.report(archive, id, args);
    host.raise(level);
}

}  // namespace archiver::archive
