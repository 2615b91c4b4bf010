// The chosen medium and the folders the exchange uses on it. A drive here is a mounted volume;
// the system drive (the root filesystem) is the one the drive choice starts on. A
// floppy keeps its folders at its root; any other volume keeps them under "LOrmena_Data".
#pragma once

#include <QString>

namespace client::exchange {

struct ChosenDrive {
    QString root;            // the volume's mount point (or, in tests, any folder)
    bool is_floppy = false;
};

inline constexpr const char* kTransferFolderName = "In_Ormena_Files";
inline constexpr const char* kUpdateFolderName = "Out_Ormena_Files";
inline constexpr const char* kMediaDataFolderName = "LOrmena_Data";

// Transfer and return: root/In_Ormena_Files on a floppy, else root/LOrmena_Data/In_Ormena_Files.
QString transferFolder(const ChosenDrive& drive);
// Structure update: the same with Out_Ormena_Files.
QString updateFolder(const ChosenDrive& drive);

// Joins a folder held without a trailing separator and a name.
QString joinPath(const QString& folder, const QString& name);

}  // namespace client::exchange
