// Whether a path lies on removable media (a USB stick, a memory card, a floppy) or an optical
// disc, from the block device behind its filesystem: /sys/dev/block/<major>:<minor>, a
// partition resolved to its disk, whose "removable" flag is 1, or an sr device. Standard
// library and POSIX only, so the archiver can ask too.
#pragma once

#include <filesystem>

namespace platform {

// False for anything not backed by such a device (network, RAM and virtual filesystems) and
// when the path or its device cannot be looked at.
bool is_on_removable_media(const std::filesystem::path& path);

// The same test for the device folder under /sys/dev/block (or a stand-in folder in tests).
bool is_removable_block_device(const std::filesystem::path& sys_device);

}  // namespace platform
