#include "platform/drive_list.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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

bool isFuseFs(const QString& fs)
{
    return fs == QLatin1String("fuse") || fs == QLatin1String("fuseblk") || fs.startsWith(QLatin1String("fuse."));
}

// Kernel filesystems that hold no user files. The mount points under /dev, /proc and /sys catch
// most of them; the types catch the rest (a chroot's /proc, an automount trigger whose stat
// would start the mount itself).
bool isPseudoMount(const QString& root, const QString& fs)
{
    static const QStringList kPseudo = {
        QStringLiteral("rootfs"),   QStringLiteral("proc"),        QStringLiteral("sysfs"),
        QStringLiteral("devtmpfs"), QStringLiteral("devpts"),      QStringLiteral("cgroup"),
        QStringLiteral("cgroup2"),  QStringLiteral("securityfs"),  QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),  QStringLiteral("pstore"),      QStringLiteral("bpf"),
        QStringLiteral("configfs"), QStringLiteral("fusectl"),     QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"), QStringLiteral("autofs"),     QStringLiteral("binfmt_misc"),
        QStringLiteral("efivarfs"), QStringLiteral("selinuxfs"),   QStringLiteral("rpc_pipefs"),
        QStringLiteral("nsfs"),     QStringLiteral("nfsd"),        QStringLiteral("fuse.portal")};
    if (kPseudo.contains(fs))
        return true;
    for (const char* special : {"/dev", "/proc", "/sys", "/var/run", "/var/lock"}) {
        const QLatin1String dir(special);
        if (root == dir || root.startsWith(dir + QLatin1Char('/')))
            return true;
    }
    return false;
}

// One line of the mount table. `untouched` marks a mount that must not be asked anything: a
// network or FUSE filesystem, or a mount whose path crosses one (walking to it would ask it).
struct MountEntry {
    QString device;
    QString root;
    QString fs_type;
    bool untouched = false;
};

// The table escapes a space, tab, newline and backslash in a field as \040, \011, \012, \134.
QString unescapeField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return QFile::decodeName(out);
}

bool isUnder(const QString& path, const QString& root)
{
    return root == QLatin1String("/") || path == root || path.startsWith(root + QLatin1Char('/'));
}

// The mount table without pseudo filesystems; a mount point mounted over keeps only its last
// (visible) entry.
std::vector<MountEntry> readMountTable(const QString& path)
{
    std::vector<MountEntry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    // A /proc file reports a size of 0, so it is read to its end rather than line by line
    // against atEnd().
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3)
            continue;
        MountEntry e{unescapeField(fields[0]), unescapeField(fields[1]), unescapeField(fields[2])};
        if (!e.root.startsWith(QLatin1Char('/')) || isPseudoMount(e.root, e.fs_type))
            continue;
        std::erase_if(entries, [&](const MountEntry& old) { return old.root == e.root; });
        entries.push_back(e);
    }
    for (MountEntry& e : entries)
        e.untouched = std::any_of(entries.begin(), entries.end(), [&](const MountEntry& other) {
            return (isNetworkFs(other.fs_type) || isFuseFs(other.fs_type)) && isUnder(e.root, other.root);
        });
    return entries;
}

// The entry whose mount point holds `path` (the longest such mount point), or null.
const MountEntry* holdingMount(const std::vector<MountEntry>& entries, const QString& path)
{
    const MountEntry* best = nullptr;
    for (const MountEntry& e : entries)
        if (isUnder(path, e.root) && (!best || e.root.size() > best->root.size()))
            best = &e;
    return best;
}

// Whether a local mount answers and holds a filesystem with a size (a zero-sized one is a
// kernel pseudo filesystem the type list does not know).
bool isReady(const MountEntry& e, bool* has_size = nullptr)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(e.root).constData(), &st) != 0)
        return false;
    if (has_size)
        *has_size = st.f_blocks != 0;
    return true;
}

// The label udev records for a block device under /dev/disk/by-label (which escapes unsafe
// bytes as \xHH); empty when it has none.
QString labelOf(const QString& device)
{
    if (!device.startsWith(QLatin1String("/dev/")))
        return {};
    const QString real = QFileInfo(device).canonicalFilePath();
    if (real.isEmpty())
        return {};
    const QDir labels(QStringLiteral("/dev/disk/by-label"));
    for (const QFileInfo& link : labels.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (link.canonicalFilePath() != real)
            continue;
        const QByteArray name = QFile::encodeName(link.fileName());
        QByteArray out;
        for (qsizetype i = 0; i < name.size(); ++i) {
            bool ok = false;
            const char byte = i + 3 < name.size() && name[i] == '\\' && name[i + 1] == 'x'
                                  ? char(name.mid(i + 2, 2).toInt(&ok, 16))
                                  : 0;
            if (ok) {
                out += byte;
                i += 3;
            } else {
                out += name[i];
            }
        }
        return QString::fromUtf8(out);
    }
    return {};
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
    if (isNetworkFs(fs_type) || (isFuseFs(fs_type) && !device.startsWith(QLatin1String("/dev/"))))
        return DriveType::Remote;
    if (fs_type == QLatin1String("tmpfs") || fs_type == QLatin1String("ramfs"))
        return DriveType::RamDisk;
    if (isRemovableDevice(device, sys_block))
        return DriveType::Removable;
    return DriveType::Fixed;
}

QList<Drive> mountedDrives(const QString& sys_block, const QString& mount_table)
{
    QList<Drive> drives;
    for (const MountEntry& e : readMountTable(mount_table)) {
        const bool is_root = e.root == QLatin1String("/");
        bool has_size = true;
        if (!e.untouched && (!isReady(e, &has_size) || (!has_size && !is_root)))
            continue;
        Drive d;
        d.root = e.root;
        d.device = e.device;
        d.fs_type = e.fs_type;
        d.name = labelOf(e.device);
        d.type = classifyMount(d.device, d.fs_type, sys_block, &d.is_floppy);
        d.is_system = is_root;
        drives.push_back(d);
    }
    std::stable_sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) {
        if (a.is_system != b.is_system)
            return a.is_system;
        return a.root < b.root;
    });
    return drives;
}

DriveType driveTypeOf(const QString& root, const QString& sys_block, const QString& mount_table)
{
    if (root.isEmpty())
        return DriveType::NoRootDir;
    const std::vector<MountEntry> entries = readMountTable(mount_table);
    // Placed by its name first: a path on a mount that must not be asked is not even stat'ed.
    const MountEntry* holder = holdingMount(entries, QDir::cleanPath(QDir(root).absolutePath()));
    if (holder && holder->untouched)
        return classifyMount(holder->device, holder->fs_type, sys_block);
    if (!QFileInfo(root).isDir())
        return DriveType::NoRootDir;
    // A link may lead onto another mount; the real path names the volume that holds the folder.
    holder = holdingMount(entries, QFileInfo(root).canonicalFilePath());
    if (!holder)
        return DriveType::Unknown;
    if (!holder->untouched && !isReady(*holder))
        return DriveType::NoRootDir;
    return classifyMount(holder->device, holder->fs_type, sys_block);
}

}  // namespace platform
