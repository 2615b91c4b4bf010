#include "platform/file_attributes.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kUserPrefix = "user.";

// listxattr and getxattr race with other writers: a size that grew between the two calls
// gives ERANGE, and the call is simply made again.
template <typename Call>
int read_sized(std::vector<char>& buf, Call call)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t want = call(nullptr, 0);
        if (want < 0)
            return errno;
        buf.resize(static_cast<std::size_t>(want));
        const ssize_t got = call(buf.data(), buf.size());
        if (got >= 0) {
            buf.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE)
            return errno;
    }
    return ERANGE;
}

}  // namespace

bool is_unsupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

std::vector<UserAttribute> read_user_attributes(int fd, int* error)
{
    *error = 0;
    std::vector<UserAttribute> result;
    std::vector<char> names;
    const int e = read_sized(names, [fd](char* b, std::size_t n) { return ::flistxattr(fd, b, n); });
    if (e != 0) {
        if (!is_unsupported(e))
            *error = e;
        return result;
    }
    for (std::size_t i = 0; i < names.size();) {
        const std::string full(names.data() + i);
        i += full.size() + 1;
        if (full.size() <= kUserPrefix.size() || full.compare(0, kUserPrefix.size(), kUserPrefix) != 0)
            continue;
        std::vector<char> value;
        const int ve = read_sized(value, [&](char* b, std::size_t n) {
            return ::fgetxattr(fd, full.c_str(), b, n);
        });
        if (ve == ENODATA)
            continue;                           // removed since the listing
        if (ve != 0) {
            *error = ve;
            continue;
        }
        result.push_back({full.substr(kUserPrefix.size()),
                          std::vector<std::uint8_t>(value.begin(), value.end())});
    }
    return result;
}

int write_user_attribute(int fd, const std::string& name, const std::vector<std::uint8_t>& value)
{
    const std::string full = std::string(kUserPrefix) + name;
    return ::fsetxattr(fd, full.c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
}

std::optional<Ownership> read_ownership(int fd, int* error)
{
    *error = 0;
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        *error = errno;
        return std::nullopt;
    }
    Ownership o;
    o.uid = st.st_uid;
    o.gid = st.st_gid;
    acl_t acl = ::acl_get_fd(fd);
    if (acl == nullptr) {
        if (errno != ENOTSUP && errno != EOPNOTSUPP)
            *error = errno;
        return o;
    }
    mode_t mode = 0;
    // A minimal ACL only repeats the mode bits, which the entry already carries.
    if (::acl_equiv_mode(acl, &mode) != 0) {
        if (char* text = ::acl_to_text(acl, nullptr)) {
            o.acl_text = text;
            ::acl_free(text);
        }
    }
    ::acl_free(acl);
    return o;
}

int apply_ownership(int fd, const Ownership& o, bool change_owner)
{
    if (change_owner && ::fchown(fd, o.uid, o.gid) != 0)
        return errno;
    if (o.acl_text.empty())
        return 0;
    acl_t acl = ::acl_from_text(o.acl_text.c_str());
    if (acl == nullptr)
        return errno != 0 ? errno : EINVAL;
    int result = 0;
    if (::acl_valid(acl) != 0)
        result = EINVAL;
    else if (::acl_set_fd(fd, acl) != 0)
        result = errno;
    ::acl_free(acl);
    return result;
}

bool may_change_owner()
{
    return ::geteuid() == 0;
}

}  // namespace platform
