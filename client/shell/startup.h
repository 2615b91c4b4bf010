// The start-up and shutdown rules of the client that need no window: reading the workstation
// identity and the settings when the main window is created, pointing the data module at the
// DB folder and probing it, saving the settings dialog, and removing the filled template copies
// when the main window closes. The windows call these with the dialog to show as a callback.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "client/base/client_settings.h"
#include "client/base/client_state.h"
#include "client/base/messages.h"

namespace client::data {
class TDM;
}

namespace client::shell {

// Where the client's two settings files lie. The settings file: the folder of --ini-dir or
// ZVIT_INI, else beside the program in a build tree, else (installed into <prefix>/bin, which
// is never written at run time) the folder "zvit" of the user's configuration folder, made when
// missing. The defaults file: beside the program, else in the installed data folder.
struct SettingsPaths {
    QString ini_path;
    QString defaults_path;
};
SettingsPaths settingsPaths(const QStringList& arguments, const QString& env_ini, const QString& program_dir,
                            const QString& user_config_dir);

// WorkstationId of a serial: unsigned decimal text, empty when there is none.
QString workstationIdText(std::optional<std::uint32_t> serial);

// Main window creation: WorkstationId ("Немає серійного номера HDD" when there is no serial),
// then the settings; a settings file that cannot be read brings up the settings dialog.
void readWorkstationAndSettings(client::base::ClientState& state, client::base::Messages& messages,
                                std::optional<std::uint32_t> serial, const std::function<void()>& show_settings_dialog);

// Data module creation: every query on DB_Dir, then the probe. When it fails, the warning, the
// settings dialog, and DB_Dir read again from the file; the data module then works on that
// folder (so a folder chosen now is used at once). Returns whether the first probe succeeded.
bool createDataModule(client::data::TDM& dm, client::base::ClientState& state, client::base::Messages& messages,
                      const std::function<void()>& show_settings_dialog);

// The seven fields of the settings dialog, in the order they are saved.
struct SettingsDialogFields {
    QString DB_Dir, Kelpak_Dir, FTP_KOD_OBJ, FTP_KOD_STAN, FTP_KOD_DANPER, FTP_Directory, FTP_IP_Server;
    static SettingsDialogFields from(const client::base::ClientSettings& settings);
};
// "Зберегти": the keys set in the file (an absent file counts as empty, an empty field removes
// its key, other lines stay), then the same texts into ClientSettings. False when the file
// cannot be written; nothing changes then.
bool saveSettingsDialog(client::base::ClientState& state, const SettingsDialogFields& fields);

// Closing the main window: every "*.doc" (and "*.docx", which the template output writes here)
// in the archiver folder is deleted; failures are not reported.
void deleteTemplateCopies(const QString& kelpak_dir);

}  // namespace client::shell
