// The drives of this workstation as the exchange offers them: every mounted volume, with the
// kind of drive it stands on. The kinds are those the drive-choice dialog tells apart: a
// removable device (/sys/block/<disk>/removable is 1), an optical disc (an sr/cdrom device or an
// iso9660/udf filesystem), a network filesystem, a RAM filesystem (tmpfs, ramfs), a floppy
// (/dev/fd<n>), else a fixed disk. Classification is a pure function of the mount's device and
// filesystem type plus the sysfs folder, so it is tested without real hardware.
//
// The list comes from the kernel's mount table, read as text. A network or FUSE mount is listed
// from the table alone and never asked anything (no statfs, no stat of a path on it): a dead
// share or a busy user-space daemon would otherwise hold the caller in an uninterruptible wait.
#pragma once

#include <QList>
#include <QString>

namespace platform {

// The kinds a drive's root can be, in the order the old drive-type numbering had them.
enum class DriveType {
    Unknown = 0,     // the type cannot be determined
    NoRootDir = 1,   // nothing is mounted there (or the root folder is gone)
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6,
};

struct Drive {
    QString root;          // mount point, without a trailing separator except for "/"
    QString device;        // "/dev/sdb1", "server:/export", "tmpfs", ...
    QString fs_type;       // "ext4", "vfat", "nfs4", ...
    QString name;          // the volume's label, may be empty
    DriveType type = DriveType::Unknown;
    bool is_floppy = false;
    bool is_system = false;   // holds the root filesystem: the stand-in for the system drive

    // What the drive box shows: "/media/user/STICK  [STICK]  (vfat)".
    QString displayText() const;
};

// Kind of a mounted volume by its device and filesystem type; `sys_block` is the sysfs folder
// of block devices ("/sys/class/block" on a live system). A FUSE mount without a block device
// behind it is served by a daemon that may reach anywhere (a remote host, an archive, a phone):
// it counts as Remote, the kind whose answers the exchange does not take for granted.
DriveType classifyMount(const QString& device, const QString& fs_type, const QString& sys_block,
                        bool* is_floppy = nullptr);

// Whether the disk behind a block device (a partition resolves to its disk) is removable.
bool isRemovableDevice(const QString& device, const QString& sys_block);

// Every mounted volume that is ready, the system drive first, then by mount point; kernel
// pseudo filesystems are left out. `mount_table` is a file in the format of /proc/self/mounts.
QList<Drive> mountedDrives(const QString& sys_block = QStringLiteral("/sys/class/block"),
                           const QString& mount_table = QStringLiteral("/proc/self/mounts"));

// The kind of drive at `root`: the mounted volume whose mount point is `root` itself; a folder
// that is not a mount point counts as the volume holding it; a path that does not exist is
// NoRootDir. A path on a network or FUSE mount is classified from the mount table without being
// touched, so it is never NoRootDir.
DriveType driveTypeOf(const QString& root, const QString& sys_block = QStringLiteral("/sys/class/block"),
                      const QString& mount_table = QStringLiteral("/proc/self/mounts"));

}  // namespace platform
