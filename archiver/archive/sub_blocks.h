// The sub-blocks that follow a file entry: security data (260) and streams (261), mapped to
// what this platform has. A stream is one `user.` extended attribute (its name without the
// prefix); the security data is the owner, group and access ACL in a descriptor form of our
// own (below), told apart from a Windows security descriptor by its first bytes. A stream
// name is never used as a path. Sub-blocks are read by position straight from the archive
// file, so the reader's block loop and a solid stream's decoder are not disturbed.
//
// Our descriptor is UTF-8 text:
//     "posix-security 1\n" "uid <decimal>\n" "gid <decimal>\n" ["acl\n" <acl_to_text form>]
// A Windows descriptor (self-relative, revision 1) is recognised, checked and skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archiver/archive/archive.h"
#include "archiver/archive/command_host.h"
#include "platform/file_attributes.h"

namespace archiver::archive {

// Larger values cannot be extended attributes (64 KB is the kernel's limit); a descriptor of
// ours or of Windows stays far below it. Bounds what a hostile header can make us decode.
inline constexpr std::uint32_t kMaxSubBlockUnpacked = 64 * 1024;

std::vector<std::uint8_t> encode_descriptor(const platform::Ownership& o);
// None when `data` is not a descriptor of ours.
std::optional<platform::Ownership> decode_descriptor(const std::vector<std::uint8_t>& data);
bool is_windows_descriptor(const std::vector<std::uint8_t>& data);

// One whole sub-block, its data packed as the format asks (method 3, 64 KB, not solid).
std::vector<std::uint8_t> security_sub_block(const std::vector<std::uint8_t>& descriptor);
std::vector<std::uint8_t> stream_sub_block(const std::string& name, const std::vector<std::uint8_t>& data);

// The stream name a stored one stands for: "name" from ":name:$DATA" (Windows) or as it is;
// none for a name that must not become an attribute (empty, separators, control characters).
std::optional<std::string> stream_attribute_name(const std::string& stored);

// The sub-blocks to write after the entry of the open file `fd`: its security data with
// `security`, its streams with `streams`. Reading failures are warnings (997 for security).
std::vector<std::uint8_t> file_sub_blocks(CommandHost& host, const std::string& archive_name,
                                          const std::string& entry_name, int fd, bool security,
                                          bool streams);

class SubBlockReader {
public:
    SubBlockReader(CommandHost& host, bool restore_security)
        : host_(host), restore_security_(restore_security)
    {
    }

    // A new archive: the destination's lack of attributes is said once per archive.
    void begin_archive() { attributes_unsupported_ = false; }
    // Reads the sub-blocks from `pos` (the end of the entry's data) while there are any and
    // applies them to `fd`; with fd -1 (testing) they are only checked.
    void restore(Archive& archive, std::uint64_t pos, int fd, const std::string& entry_name);

private:
    void security(Archive& archive, const std::vector<std::uint8_t>& head, std::uint64_t data_pos,
                  std::uint32_t data_size, int fd, const std::string& entry_name);
    void stream(Archive& archive, const std::vector<std::uint8_t>& head, std::uint64_t data_pos,
                std::uint32_t data_size, int fd, const std::string& entry_name);
    std::optional<std::vector<std::uint8_t>> unpack(Archive& archive, std::uint64_t data_pos,
                                                    std::uint32_t data_size,
                                                    std::uint32_t unpacked_size,
                                                    std::uint8_t version, std::uint32_t crc);

    CommandHost& host_;
    bool restore_security_;
    bool attributes_unsupported_ = false;
};

}  // namespace archiver::archive
