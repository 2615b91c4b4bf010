// The client's settings: where Local_Ormena.ini lies, the values read from it at start
// (ClientSettings), the FTP login with its defaults, and the server address field's rules.
//
// The settings file lies beside the program (in the user's configuration folder once the program
// is installed) unless a folder is named: `--ini-dir DIR` on the command line, or the environment
// variable ZVIT_INI (the command line wins). Defaults that are not to be compiled in (the FTP
// login) come from Local_Ormena.defaults.ini beside the program or in its installed data folder.
#pragma once

#include <QString>
#include <QStringList>

#include "client/base/settings_file.h"

namespace client::base {

inline constexpr const char* kSettingsFileName = "Local_Ormena.ini";
inline constexpr const char* kDefaultsFileName = "Local_Ormena.defaults.ini";

// The folder of the settings file: --ini-dir, else ZVIT_INI (`env_ini`), else `program_dir`.
QString settingsFolder(const QStringList& arguments, const QString& env_ini, const QString& program_dir);

struct ClientSettings {
    QString Dir;
    QString DB_Dir;
    QString Kelpak_Dir;
    QString FTP_KOD_OBJ;
    QString FTP_KOD_STAN;
    QString FTP_KOD_DANPER;
    QString FTP_Directory;
    QString FTP_IP_Server;
    // DigitGrouping=1: the data-entry grid shows thousands grouped ("1 234 567,50"); what is
    // stored and typed stays plain.
    bool DigitGrouping = false;

    static ClientSettings read(const SettingsFile& file);
};

// The FTP login: the settings file's FTP_User/FTP_Password, else the defaults file's. The
// password is a secret: it is never logged or shown, and nothing here prints it.
struct FtpLogin {
    QString user;
    QString password;
};
FtpLogin ftpLogin(const SettingsFile& settings, const SettingsFile& defaults);

// The server address as stored: an older padded value ("  1.  2.3.  4") loses its blanks, and
// the empty padded mask ("   .   . .   ") reads as empty.
QString normalizeServerAddress(const QString& stored);
// Empty, an IPv4 address (four groups of 0 to 255), or a host name.
bool isValidServerAddress(const QString& address);

}  // namespace client::base
