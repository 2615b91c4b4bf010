#include "client/exchange/media.h"

namespace client::exchange {
namespace {

QString mediaFolder(const ChosenDrive& drive, const char* leaf)
{
    const QString base = drive.is_floppy ? drive.root : joinPath(drive.root, QString::fromLatin1(kMediaDataFolderName));
    return joinPath(base, QString::fromLatin1(leaf));
}

}  // namespace

QString joinPath(const QString& folder, const QString& name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString transferFolder(const ChosenDrive& drive)
{
    return mediaFolder(drive, kTransferFolderName);
}

QString updateFolder(const ChosenDrive& drive)
{
    return mediaFolder(drive, kUpdateFolderName);
}

}  // namespace client::exchange
