// The 32-bit serial number of the volume that holds the root filesystem: what names this
// workstation on the exchange server. Taken, in this order, from the volume serial the
// filesystem stores (FAT, NTFS), the first 32 bits of its UUID (ext2/3/4 and others listed
// under /dev/disk/by-uuid), and the filesystem id statvfs reports.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

// Serial of the volume holding `path` (the root filesystem by default); none when no source
// gives one.
std::optional<std::uint32_t> volume_serial(const std::string& path = "/");

// Reads the serial from the first 4096 bytes of a volume (boot sector and, for ext, the
// superblock at 1024). None when the bytes show no filesystem known to carry one.
std::optional<std::uint32_t> serial_from_volume_start(std::span<const std::uint8_t> start);

// First 32 bits of a UUID or volume id written as hex text ("1a2b3c4d-...", "ABCD-1234",
// "0123456789ABCDEF" for NTFS, whose serial is the low 32 bits).
std::optional<std::uint32_t> serial_from_id_text(const std::string& id);

}  // namespace platform
