// Texts of the command windows, the notification icon, the error list and the dialogs, by
// number, merged into the built-in string table (so a language file overrides them too).
// 623..838 are the archiver's own numbers that only the windows show; 1300 and above were added
// for the windows here. A number the command path uses too is named once, in archive::msg
// (archiver/archive/message_numbers.h), and the windows spell it from there.
#pragma once

#include <cstddef>
#include <utility>

namespace archiver::command {

namespace wnd {
inline constexpr int kTrayDone = 760;                 // "%d%% 已完成"
inline constexpr int kTrayRestore = 761;
inline constexpr int kTrayCancel = 762;
inline constexpr int kAskAbandon = 785;
inline constexpr int kRepairClose = 623;
inline constexpr int kDiskFull = 837;
inline constexpr int kDiskFullCaption = 838;
inline constexpr int kPreparing = 1300;               // CMDWNDADD's first title
inline constexpr int kElapsed = 1301;
inline constexpr int kEstimated = 1302;
inline constexpr int kCancel = 1303;
inline constexpr int kBackground = 1304;
inline constexpr int kHelp = 1305;
inline constexpr int kErrorListTitle = 1306;
inline constexpr int kClose = 1307;
inline constexpr int kCopyToClipboard = 1308;
inline constexpr int kYes = 1309;
inline constexpr int kNo = 1310;
inline constexpr int kYesToAll = 1311;
inline constexpr int kNoToAll = 1312;
inline constexpr int kRename = 1313;
inline constexpr int kOk = 1314;
inline constexpr int kReplaceText = 1315;             // name, existing size and time, new size and time
inline constexpr int kPasswordLabel = 1316;
inline constexpr int kNextVolumeCaption = 1317;       // ASKNEXTVOL
inline constexpr int kNextVolumeText = 1318;
inline constexpr int kBrowse = 1319;
inline constexpr int kCreateVolumeCaption = 1320;     // CREATEVOLDLG
inline constexpr int kCreateVolumeText = 1321;
inline constexpr int kCreateAll = 1322;
inline constexpr int kRepairCaption = 1323;           // REPAIRSUSPDLG
inline constexpr int kSuspiciousHeader = 1324;
inline constexpr int kAcceptAll = 1325;
inline constexpr int kRepairFolderCaption = 1326;     // the repair dialog
inline constexpr int kRepairFolderLabel = 1327;
inline constexpr int kCommentCaption = 1328;
inline constexpr int kCommentLabel = 1329;
inline constexpr int kOverwriteText = 1330;
inline constexpr int kOverall = 1331;
}  // namespace wnd

extern const std::pair<int, const char*> kWindowTexts[];
extern const std::size_t kWindowTextCount;

}  // namespace archiver::command
