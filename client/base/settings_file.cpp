#include "client/base/settings_file.h"

#include <QFile>
#include <QSaveFile>

namespace client::base {

bool SettingsFile::load(const QString& path)
{
    lines_.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    line_end_ = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    lines_ = text.split(QLatin1Char('\n'));
    for (QString& line : lines_)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    if (!lines_.isEmpty() && lines_.last().isEmpty())   // the final line end
        lines_.removeLast();
    return true;
}

bool SettingsFile::save(const QString& path) const
{
    // Written aside and renamed, so a full disk never leaves half a settings file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QString text;
    for (const QString& line : lines_)
        text += line + line_end_;
    file.write(text.toUtf8());
    return file.commit();
}

int SettingsFile::find(const QString& key) const
{
    for (int i = 0; i < lines_.size(); ++i) {
        const int eq = lines_[i].indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(lines_[i]).left(eq) == key)
            return i;
    }
    return -1;
}

QString SettingsFile::value(const QString& key) const
{
    const int i = find(key);
    return i < 0 ? QString() : lines_[i].mid(lines_[i].indexOf(QLatin1Char('=')) + 1);
}

void SettingsFile::setValue(const QString& key, const QString& value)
{
    const int i = find(key);
    if (value.isEmpty()) {
        if (i >= 0)
            lines_.removeAt(i);
    } else if (i >= 0) {
        lines_[i] = key + QLatin1Char('=') + value;
    } else {
        lines_ << key + QLatin1Char('=') + value;
    }
}

}  // namespace client::base
