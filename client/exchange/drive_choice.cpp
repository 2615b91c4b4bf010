#include "client/exchange/drive_choice.h"

#include <QDir>
#include <QFileInfo>

#include "client/base/messages.h"

namespace client::exchange {

using platform::DriveType;

QStringList mediaFolders(const QString& variable_value)
{
    QStringList folders;
    for (const QString& part : variable_value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString folder = QDir::cleanPath(QDir(part.trimmed()).absolutePath());
        if (!part.trimmed().isEmpty() && !folders.contains(folder))
            folders << folder;
    }
    return folders;
}

QList<platform::Drive> offeredDrives(const QString& variable_value)
{
    QList<platform::Drive> drives = platform::mountedDrives();
    for (const QString& folder : mediaFolders(variable_value)) {
        platform::Drive d;
        d.root = folder;
        d.name = QString::fromLatin1(kMediaFoldersVariable);
        d.type = DriveType::Removable;
        drives.push_back(d);
    }
    return drives;
}

DriveType offeredDriveType(const QString& root, const QString& variable_value)
{
    if (mediaFolders(variable_value).contains(root))
        return QFileInfo(root).isDir() ? DriveType::Removable : DriveType::NoRootDir;
    return platform::driveTypeOf(root);
}

DriveChoice::DriveChoice(QList<platform::Drive> drives, TypeOf type_of)
    : drives_(std::move(drives)), type_of_(std::move(type_of))
{
    if (!type_of_)
        type_of_ = [](const QString& root) { return platform::driveTypeOf(root); };
}

int DriveChoice::onShow()
{
    current_ = 0;
    for (int i = 0; i < drives_.size(); ++i)
        if (drives_[i].is_system) {
            current_ = i;
            break;
        }
    if (drives_.isEmpty())
        current_ = -1;
    label_ = kLabelFixed;
    return current_ < 0 ? 0 : current_;
}

void DriveChoice::onChange(int index, client::base::Messages& messages)
{
    if (index < 0 || index >= drives_.size() || index == current_)
        return;
    current_ = index;
    label_.clear();
    const platform::Drive& drive = drives_[index];
    if (drive.is_floppy) {
        label_ = QStringLiteral("Дисковод");
        return;
    }
    switch (type_of_(drive.root)) {
    case DriveType::Unknown:
        messages.inform(QStringLiteral("Диск не визначено!"));
        break;
    case DriveType::NoRootDir:
        messages.inform(QStringLiteral("Диск не форматирован!"));
        break;
    case DriveType::Removable:
        label_ = QStringLiteral("Флешка");
        break;
    case DriveType::Fixed:
        label_ = kLabelFixed;
        break;
    case DriveType::Remote:
        label_ = QStringLiteral("Мережевий диск");
        break;
    case DriveType::CdRom:
        messages.inform(QStringLiteral("Вибран оптичний диск (CD-ROM)!"));
        break;
    case DriveType::RamDisk:
        messages.inform(QStringLiteral("Вибран виртуальний диск!"));
        break;
    }
}

ChosenDrive DriveChoice::chosen() const
{
    if (current_ < 0 || current_ >= drives_.size())
        return {QStringLiteral("/"), false};
    return {drives_[current_].root, drives_[current_].is_floppy};
}

}  // namespace client::exchange
