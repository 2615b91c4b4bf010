// What stands in here for a file's alternate data streams and its security descriptor: the
// extended attributes of the `user.` namespace, and the owner, group and POSIX access ACL.
// Every call works on an open descriptor, so the file the caller checked is the file changed.
// Failures return the errno value (0 is success) for the caller to report with its reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct UserAttribute {
    std::string name;                   // without the "user." prefix
    std::vector<std::uint8_t> value;
};

// The `user.` attributes of `fd`, in the order the file system lists them. An error leaves
// `error` set and returns what was read so far; a file system without attributes gives none
// and no error.
std::vector<UserAttribute> read_user_attributes(int fd, int* error);

// Sets "user." + `name` on `fd`. ENOTSUP (or EOPNOTSUPP) means the file system has none.
int write_user_attribute(int fd, const std::string& name, const std::vector<std::uint8_t>& value);
bool is_unsupported(int error);

struct Ownership {
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    // The access ACL in its long text form when it says more than the mode bits; empty else.
    std::string acl_text;
};

std::optional<Ownership> read_ownership(int fd, int* error);
// Applies the ACL (when there is one) and, when `change_owner`, the owner and group.
int apply_ownership(int fd, const Ownership& o, bool change_owner);
// Whether the process may give files away to other owners (as root may).
bool may_change_owner();

}  // namespace platform
