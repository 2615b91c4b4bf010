#include "platform/drive_list.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

namespace platform {
namespace {

bool isNetworkFs(const QString& fs)
{
    static const QStringList kNetwork = {
        QStringLiteral("nfs"),   QStringLiteral("nfs4"),      QStringLiteral("cifs"),     QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("ncpfs"),     QStringLiteral("afs"),      QStringLiteral("9p"),
        QStringLiteral("ceph"),  QStringLiteral("glusterfs"), QStringLiteral("lustre"),   QStringLiteral("sshfs"),
        QStringLiteral("davfs"), QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.davfs2"),
        QStringLiteral("fuse.rclone"), QStringLiteral("fuse.glusterfs"), QStringLiteral("fuse.ceph")};
    return kNetwork.contains(fs, Qt::CaseInsensitive);
}

// The kernel's name of a block device: "/dev/sdb1" -> "sdb1"; a link such as
// /dev/disk/by-label/STICK is followed to the device it names.
QString kernelName(const QString& device)
{
    if (!device.startsWith(QLatin1String("/dev/")))
        return {};
    const QString real = QFileInfo(device).canonicalFilePath();
    return QFileInfo(real.isEmpty() ? device : real).fileName();
}

}  // namespace

QString Drive::displayText() const
{
    QString text = root;
    if (!name.isEmpty())
        text += QStringLiteral("  [") + name + QLatin1Char(']');
    if (!fs_type.isEmpty())
        text += QStringLiteral("  (") + fs_type + QLatin1Char(')');
    return text;
}

bool isRemovableDevice(const QString& device, const QString& sys_block)
{
    const QString kernel = kernelName(device);
    if (kernel.isEmpty())
        return false;
    const QString entry = sys_block + QLatin1Char('/') + kernel;
    QString flag = entry + QStringLiteral("/removable");
    if (!QFileInfo::exists(flag)) {
        // A partition has no flag of its own: sysfs keeps it inside its disk's folder.
        const QString real = QFileInfo(entry).canonicalFilePath();
        if (real.isEmpty())
            return false;
        flag = QFileInfo(real).path() + QStringLiteral("/removable");
    }
    QFile file(flag);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.readAll().trimmed() == "1";
}

DriveType classifyMount(const QString& device, const QString& fs_type, const QString& sys_block, bool* is_floppy)
{
    const QString kernel = kernelName(device);
    static const QRegularExpression kFloppy(QStringLiteral("^fd[0-9]+$"));
    static const QRegularExpression kOptical(QStringLiteral("^(sr|scd|cdrom|dvd)[0-9]*$"));
    const bool floppy = kFloppy.match(kernel).hasMatch();
    if (is_floppy)
        *is_floppy = floppy;
    if (fs_type.isEmpty() && device.isEmpty())
        return DriveType::Unknown;
    if (floppy)
        return DriveType::Removable;
    if (kOptical.match(kernel).hasMatch() || fs_type.compare(QLatin1String("iso9660"), Qt::CaseInsensitive) == 0 ||
        fs_type.compare(QLatin1String("udf"), Qt::CaseInsensitive) == 0)
        return DriveType::CdRom;
    if (isNetworkFs(fs_type))
        return DriveType::Remote;
    if (fs_type == QLatin1String("tmpfs") || fs_type == QLatin1String("ramfs"))
        return DriveType::RamDisk;
    if (isRemovableDevice(device, sys_block))
        return DriveType::Removable;
    return DriveType::Fixed;
}

QList<Drive> mountedDrives(const QString& sys_block)
{
    QList<Drive> drives;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        Drive d;
        d.root = volume.rootPath();
        d.device = QString::fromLocal8Bit(volume.device());
        d.fs_type = QString::fromLatin1(volume.fileSystemType());
        d.name = volume.name();
        d.type = classifyMount(d.device, d.fs_type, sys_block, &d.is_floppy);
        d.is_system = volume.isRoot();
        drives.push_back(d);
    }
    std::stable_sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) {
        if (a.is_system != b.is_system)
            return a.is_system;
        return a.root < b.root;
    });
    return drives;
}

DriveType driveTypeOf(const QString& root, const QString& sys_block)
{
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return DriveType::NoRootDir;
    const QStorageInfo volume(root);
    if (!volume.isValid())
        return DriveType::Unknown;
    if (!volume.isReady())
        return DriveType::NoRootDir;
    return classifyMount(QString::fromLocal8Bit(volume.device()), QString::fromLatin1(volume.fileSystemType()),
                         sys_block);
}

}  // namespace platform
