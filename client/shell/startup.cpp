#include "client/shell/startup.h"

#include <QDir>
#include <QFile>

#include "client/data/tdm.h"
#include "platform/data_folder.h"

using client::base::ClientSettings;
using client::base::ClientState;
using client::base::Messages;
using client::base::SettingsFile;

namespace client::shell {

SettingsPaths settingsPaths(const QStringList& arguments, const QString& env_ini, const QString& program_dir,
                            const QString& user_config_dir)
{
    const bool installed = !platform::installed_data_folder(program_dir.toStdString()).empty();
    const QString user_folder = QDir(user_config_dir).filePath(QStringLiteral("zvit"));
    const QString folder = client::base::settingsFolder(arguments, env_ini, installed ? user_folder : program_dir);
    if (installed && folder == user_folder)
        QDir().mkpath(folder);
    SettingsPaths paths;
    paths.ini_path = QDir(folder).filePath(QString::fromLatin1(client::base::kSettingsFileName));
    paths.defaults_path = QString::fromStdString(
        platform::data_file(program_dir.toStdString(), client::base::kDefaultsFileName).string());
    return paths;
}

QString workstationIdText(std::optional<std::uint32_t> serial)
{
    return serial ? QString::number(*serial) : QString();
}

void readWorkstationAndSettings(ClientState& state, Messages& messages, std::optional<std::uint32_t> serial,
                                const std::function<void()>& show_settings_dialog)
{
    state.workstation_id = workstationIdText(serial);
    if (!serial)
        messages.plain(QStringLiteral("Немає серійного номера HDD"));
    SettingsFile file;
    if (file.load(state.ini_path))
        state.settings = ClientSettings::read(file);
    else
        show_settings_dialog();
}

bool createDataModule(client::data::TDM& dm, ClientState& state, Messages& messages,
                      const std::function<void()>& show_settings_dialog)
{
    dm.setDatabaseName(state.settings.DB_Dir);
    if (dm.probe())
        return true;
    messages.warn(QStringLiteral("Вкажіть папку, де лежать файли БД."));
    show_settings_dialog();
    SettingsFile file;
    file.load(state.ini_path);
    state.settings.DB_Dir = file.value(QStringLiteral("DB_Dir"));
    dm.setDatabaseName(state.settings.DB_Dir);
    return false;
}

SettingsDialogFields SettingsDialogFields::from(const ClientSettings& s)
{
    return {s.DB_Dir, s.Kelpak_Dir, s.FTP_KOD_OBJ, s.FTP_KOD_STAN, s.FTP_KOD_DANPER, s.FTP_Directory, s.FTP_IP_Server};
}

bool saveSettingsDialog(ClientState& state, const SettingsDialogFields& f)
{
    SettingsFile file;
    // A file that is there but cannot be read is not overwritten: its other lines would be lost.
    if (!file.load(state.ini_path) && QFile::exists(state.ini_path))
        return false;
    file.setValue(QStringLiteral("DB_Dir"), f.DB_Dir);
    file.setValue(QStringLiteral("Kelpak_Dir"), f.Kelpak_Dir);
    file.setValue(QStringLiteral("FTP_KOD_OBJ"), f.FTP_KOD_OBJ);
    file.setValue(QStringLiteral("FTP_KOD_STAN"), f.FTP_KOD_STAN);
    file.setValue(QStringLiteral("FTP_KOD_DANPER"), f.FTP_KOD_DANPER);
    file.setValue(QStringLiteral("FTP_Directory"), f.FTP_Directory);
    file.setValue(QStringLiteral("FTP_IP_Server"), f.FTP_IP_Server);
    if (!file.save(state.ini_path))
        return false;
    state.settings.DB_Dir = f.DB_Dir;
    state.settings.Kelpak_Dir = f.Kelpak_Dir;
    state.settings.FTP_KOD_OBJ = f.FTP_KOD_OBJ;
    state.settings.FTP_KOD_STAN = f.FTP_KOD_STAN;
    state.settings.FTP_KOD_DANPER = f.FTP_KOD_DANPER;
    state.settings.FTP_Directory = f.FTP_Directory;
    state.settings.FTP_IP_Server = f.FTP_IP_Server;
    return true;
}

void deleteTemplateCopies(const QString& kelpak_dir)
{
    if (kelpak_dir.isEmpty())
        return;
    const QDir dir(kelpak_dir);
    for (const QString& file : dir.entryList({QStringLiteral("*.doc"), QStringLiteral("*.docx")}, QDir::Files))
        QFile::remove(dir.filePath(file));
}

}  // namespace client::shell
