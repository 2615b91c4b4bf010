#include "client/base/client_settings.h"

#include <QDir>
#include <QRegularExpression>

namespace client::base {

QString settingsFolder(const QStringList& arguments, const QString& env_ini, const QString& program_dir)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--ini-dir") && i + 1 < arguments.size())
            return arguments[i + 1];
        if (a.startsWith(QLatin1String("--ini-dir=")))
            return a.mid(10);
    }
    if (!env_ini.isEmpty())
        return env_ini;
    return program_dir;
}

ClientSettings ClientSettings::read(const SettingsFile& file)
{
    ClientSettings s;
    s.Dir = file.value(QStringLiteral("Dir"));
    s.DB_Dir = file.value(QStringLiteral("DB_Dir"));
    s.Kelpak_Dir = file.value(QStringLiteral("Kelpak_Dir"));
    s.FTP_KOD_OBJ = file.value(QStringLiteral("FTP_KOD_OBJ"));
    s.FTP_KOD_STAN = file.value(QStringLiteral("FTP_KOD_STAN"));
    s.FTP_KOD_DANPER = file.value(QStringLiteral("FTP_KOD_DANPER"));
    s.FTP_Directory = file.value(QStringLiteral("FTP_Directory"));
    s.FTP_IP_Server = normalizeServerAddress(file.value(QStringLiteral("FTP_IP_Server")));
    s.DigitGrouping = file.value(QStringLiteral("DigitGrouping")).trimmed() == QStringLiteral("1");
    return s;
}

FtpLogin ftpLogin(const SettingsFile& settings, const SettingsFile& defaults)
{
    auto pick = [&](const QString& key) {
        const QString own = settings.value(key);
        return own.isEmpty() ? defaults.value(key) : own;
    };
    return {pick(QStringLiteral("FTP_User")), pick(QStringLiteral("FTP_Password"))};
}

QString normalizeServerAddress(const QString& stored)
{
    QString address = stored;
    address.remove(QLatin1Char(' '));
    static const QRegularExpression only_dots(QStringLiteral("^\\.*$"));
    return only_dots.match(address).hasMatch() ? QString() : address;
}

bool isValidServerAddress(const QString& address)
{
    if (address.isEmpty())
        return true;
    if (address.size() > 253)
        return false;
    const QStringList labels = address.split(QLatin1Char('.'));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    bool all_numeric = true;
    for (const QString& l : labels)
        all_numeric = all_numeric && digits.match(l).hasMatch();
    if (all_numeric) {
        if (labels.size() != 4)
            return false;
        for (const QString& l : labels)
            if (l.size() > 3 || l.toInt() > 255)
                return false;
        return true;
    }
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    for (const QString& l : labels)
        if (!label.match(l).hasMatch())
            return false;
    return true;
}

}  // namespace client::base
