// Streams and security data through the real program: a file's user attributes and its ACL
// go into the archive with -os -ow, the archive tests good, and extraction with -ow gives
// them back exactly. Skips where the temporary folder keeps no user attributes.
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>

#include <filesystem>
#include <string>

#include "archiver/testing/temp_dir.h"
#include "archiver/command/tests/run_process.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;

std::string attribute(const fs::path& p, const char* name)
{
    char buf[4096];
    const ssize_t n = ::getxattr(p.c_str(), name, buf, sizeof buf);
    return n < 0 ? "<none>" : std::string(buf, static_cast<std::size_t>(n));
}

std::string access_acl(const fs::path& p)
{
    acl_t acl = ::acl_get_file(p.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr)
        return "<none>";
    char* text = ::acl_to_text(acl, nullptr);
    const std::string s = text != nullptr ? text : "";
    ::acl_free(text);
    ::acl_free(acl);
    return s;
}

TEST(KelpakStreams, AttributesAndAclRoundTripWithOsOw)
{
    TempDir dir;
    fs::create_directories(dir / "in");
    const fs::path file = dir / "in" / "report.db";
    write_file(file, "table contents");
    if (::setxattr(file.c_str(), "user.checksum", "abc123", 6, 0) != 0)
        GTEST_SKIP() << "the temporary folder keeps no user attributes";
    ASSERT_EQ(::setxattr(file.c_str(), "user.source", "branch 4", 8, 0), 0);
    acl_t acl = ::acl_from_text("u::rw-,u:4242:rw-,g::r--,m::rw-,o::---");
    ASSERT_NE(acl, nullptr);
    const bool with_acl = ::acl_set_file(file.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    ::acl_free(acl);

    const std::string arc = (dir / "a.qza").string();
    ProcessResult r = run_program({"a", "-ibck", "-ep", "-os", "-ow", arc, file.string()}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = run_program({"t", "-ibck", arc}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = run_program({"x", "-ibck", "-y", "-ow", arc, (dir / "out").string() + "/"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const fs::path out = dir / "out" / "report.db";
    EXPECT_EQ(attribute(out, "user.checksum"), "abc123");
    EXPECT_EQ(attribute(out, "user.source"), "branch 4");
    if (with_acl) {
        EXPECT_EQ(access_acl(out), access_acl(file));
        EXPECT_NE(access_acl(out).find("4242"), std::string::npos);
    }
}

}  // namespace
}  // namespace archiver::testing
