// The format module shipped with Kelpak: tar archives (POSIX ustar, GNU long names, pax
// "path" and "size" records, the old v7 form), the same compressed with gzip (.tar.gz, .tgz),
// and single gzip files (.gz). It reads through zlib's gz reader, which passes a file that is
// not compressed through unchanged, so one member walk serves both kinds of tar. It only
// reads: each member's data goes to Kelpak through the extraction record, and Kelpak decides
// where (and whether) it is written. Links and special files are listed as links and never
// extracted. A tar header whose check fails ends the archive with a message; so does data
// that ends early or, for gzip, fails zlib's CRC and length check.
#include "archiver/formats/kelpak_format.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#define KELPAK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::size_t kBlock = 512;

const KelpakCallbacks* g_callbacks = nullptr;

enum class Kind { kTar, kGzip };

struct Member {
    std::string name;
    std::uint64_t size = 0;        // data bytes that follow the header
    std::int64_t mtime = 0;
    std::uint32_t mode = 0;
    char type = '0';
    bool is_folder() const { return type == '5'; }
    bool is_file() const { return type == '0' || type == '\0' || type == '7'; }
};

// The archive Open accepted.
struct Current {
    std::string path;
    Kind kind = Kind::kTar;
    std::string gzip_name;         // the single member of a gzip file
    std::int64_t gzip_mtime = 0;
    std::uint64_t gzip_size = UINT64_MAX;
    gzFile listing = nullptr;      // GetListItem's reader
    bool listed_gzip = false;
} g;

void report(int code, const std::string& text)
{
    if (g_callbacks != nullptr)
        g_callbacks->report(code, text.c_str());
}

std::uint64_t octal(const unsigned char* p, std::size_t n)
{
    // Base-256 for sizes and times that do not fit the octal digits.
    if ((p[0] & 0x80) != 0) {
        std::uint64_t v = p[0] & 0x7F;
        for (std::size_t i = 1; i < n; ++i)
            v = v << 8 | p[i];
        return v;
    }
    std::uint64_t v = 0;
    std::size_t i = 0;
    while (i < n && (p[i] == ' ' || p[i] == '\0'))
        ++i;
    for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i)
        v = v * 8 + static_cast<std::uint64_t>(p[i] - '0');
    return v;
}

std::string field(const unsigned char* p, std::size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

bool is_zero_block(const unsigned char* b)
{
    for (std::size_t i = 0; i < kBlock; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

// The header's check: the sum of its bytes with the check field taken as spaces (unsigned, or
// signed as some old writers computed it).
bool header_checks(const unsigned char* b)
{
    long unsigned_sum = 0, signed_sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        const unsigned char c = i >= 148 && i < 156 ? ' ' : b[i];
        unsigned_sum += c;
        signed_sum += static_cast<signed char>(c);
    }
    const auto stored = static_cast<long>(octal(b + 148, 8));
    return stored == unsigned_sum || stored == signed_sum;
}

std::uint64_t padded(std::uint64_t size)
{
    return (size + kBlock - 1) / kBlock * kBlock;
}

bool read_exact(gzFile f, void* buffer, std::size_t size)
{
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const int n = gzread(f, p, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 20)));
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool skip(gzFile f, std::uint64_t size)
{
    std::vector<unsigned char> sink(64 * 1024);
    while (size > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, sink.size()));
        if (!read_exact(f, sink.data(), n))
            return false;
        size -= n;
    }
    return true;
}

// The value of `key` in a pax extended header ("LEN key=value\n" records).
bool pax_value(const std::string& records, const std::string& key, std::string& value)
{
    std::size_t pos = 0;
    while (pos < records.size()) {
        const std::size_t space = records.find(' ', pos);
        if (space == std::string::npos)
            return false;
        const unsigned long len = std::strtoul(records.c_str() + pos, nullptr, 10);
        if (len == 0 || pos + len > records.size())
            return false;
        const std::string record = records.substr(space + 1, pos + len - space - 2);   // less "\n"
        const std::size_t eq = record.find('=');
        if (eq != std::string::npos && record.compare(0, eq, key) == 0)
            value = record.substr(eq + 1);
        pos += len;
    }
    return !value.empty();
}

enum class Next { kMember, kEnd, kBroken };

// Reads the headers of the next member, the long-name and pax headers before it included;
// the reader is then at the member's data.
Next next_member(gzFile f, Member& m)
{
    std::string long_name, pax_path, pax_size;
    for (;;) {
        unsigned char b[kBlock];
        const int n = gzread(f, b, kBlock);
        if (n == 0)
            return Next::kEnd;                    // no end blocks: still the end
        if (n != static_cast<int>(kBlock))
            return Next::kBroken;
        if (is_zero_block(b))
            return Next::kEnd;
        if (!header_checks(b))
            return Next::kBroken;
        m = Member{};
        m.type = static_cast<char>(b[156]);
        m.size = octal(b + 124, 12);
        m.mtime = static_cast<std::int64_t>(octal(b + 136, 12));
        m.mode = static_cast<std::uint32_t>(octal(b + 100, 8) & 07777);
        if (m.type == 'L' || m.type == 'x' || m.type == 'g' || m.type == 'K') {
            // Names and records of up to 64 KB; anything longer is not a name.
            if (m.size > 65536)
                return Next::kBroken;
            std::string data(static_cast<std::size_t>(padded(m.size)), '\0');
            if (!read_exact(f, data.data(), data.size()))
                return Next::kBroken;
            data.resize(static_cast<std::size_t>(m.size));
            if (m.type == 'L')
                long_name = std::string(data.c_str());
            else if (m.type == 'x') {
                pax_value(data, "path", pax_path);
                pax_value(data, "size", pax_size);
            }
            continue;
        }
        std::string name = field(b, 100);
        if (std::memcmp(b + 257, "ustar", 5) == 0) {
            const std::string prefix = field(b + 345, 155);
            if (!prefix.empty())
                name = prefix + "/" + name;
        }
        if (!long_name.empty())
            name = long_name;
        if (!pax_path.empty())
            name = pax_path;
        if (!pax_size.empty())
            m.size = std::strtoull(pax_size.c_str(), nullptr, 10);
        if (m.type == '1')
            m.size = 0;                           // a hard link carries no data
        if (!name.empty() && name.back() == '/') {
            if (m.type == '0' || m.type == '\0')
                m.type = '5';
            while (!name.empty() && name.back() == '/')
                name.pop_back();
        }
        m.name = name;
        return Next::kMember;
    }
}

void fill_item(KelpakListItem& item, const Member& m)
{
    std::memset(item.name, 0, sizeof item.name);
    std::strncpy(item.name, m.name.c_str(), sizeof item.name - 1);
    item.flags = m.is_folder() ? static_cast<std::uint32_t>(KELPAK_ITEM_FOLDER)
                 : m.is_file() ? 0u : static_cast<std::uint32_t>(KELPAK_ITEM_LINK);
    item.unpacked_size = m.is_file() ? m.size : 0;
    item.packed_size = item.unpacked_size;
    item.mtime = m.mtime;
    item.mode = m.mode;
    std::strncpy(reinterpret_cast<char*>(item.method), g.kind == Kind::kGzip ? "gzip" : "tar", sizeof item.method - 1);
}

// The gzip header's name (FNAME) and time; the archive's name less ".gz" when it has none.
void read_gzip_header(const unsigned char* head, std::size_t count, const std::string& path)
{
    g.gzip_name.clear();
    g.gzip_mtime = count >= 8 ? static_cast<std::int64_t>(head[4] | head[5] << 8 | head[6] << 16 |
                                                           static_cast<std::uint32_t>(head[7]) << 24)
                              : 0;
    std::size_t pos = 10;
    const unsigned flags = count > 3 ? head[3] : 0;
    if ((flags & 4) != 0 && pos + 2 <= count)
        pos += 2 + (head[pos] | head[pos + 1] << 8);
    if ((flags & 8) != 0 && pos < count) {
        const std::size_t end = std::min(count, pos + 1024);
        g.gzip_name = std::string(reinterpret_cast<const char*>(head + pos), strnlen(reinterpret_cast<const char*>(head + pos), end - pos));
        const std::size_t slash = g.gzip_name.find_last_of("/\\");
        if (slash != std::string::npos)
            g.gzip_name.erase(0, slash + 1);
    }
    if (g.gzip_name.empty()) {
        const std::size_t slash = path.find_last_of('/');
        std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        if (base.size() > 3 && (base.compare(base.size() - 3, 3, ".gz") == 0 || base.compare(base.size() - 3, 3, ".GZ") == 0))
            base.resize(base.size() - 3);
        else if (base.size() > 4 && base.compare(base.size() - 4, 4, ".tgz") == 0)
            base.replace(base.size() - 4, 4, ".tar");
        else
            base += ".out";
        g.gzip_name = base;
    }
    // The uncompressed length modulo 2^32 closes the file: right for all but huge members.
    g.gzip_size = UINT64_MAX;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char tail[4];
        if (std::fseek(f, -4, SEEK_END) == 0 && std::fread(tail, 1, 4, f) == 4)
            g.gzip_size = tail[0] | tail[1] << 8 | tail[2] << 16 | static_cast<std::uint64_t>(tail[3]) << 24;
        std::fclose(f);
    }
}

// Whether the first block of the gzip data in `head` is a tar header.
bool gzip_holds_tar(const unsigned char* head, std::size_t count)
{
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return false;
    unsigned char out[kBlock];
    z.next_in = const_cast<unsigned char*>(head);
    z.avail_in = static_cast<uInt>(count);
    z.next_out = out;
    z.avail_out = sizeof out;
    int rc = Z_OK;
    while (z.avail_out > 0 && rc == Z_OK)
        rc = inflate(&z, Z_NO_FLUSH);
    const bool full = z.avail_out == 0;
    inflateEnd(&z);
    return full && !is_zero_block(out) && header_checks(out);
}

void close_listing()
{
    if (g.listing != nullptr)
        gzclose(g.listing);
    g.listing = nullptr;
    g.listed_gzip = false;
}

}  // namespace

KELPAK_EXPORT int Prepare(const KelpakCallbacks* callbacks, KelpakFormatInfo* info)
{
    if (callbacks == nullptr || info == nullptr || info->size != KELPAK_INFO_SIZE ||
        callbacks->size < sizeof(KelpakCallbacks))
        return 0;
    g_callbacks = callbacks;
    // "ustar" (at offset 257 of a tar header; found there by the search at every offset),
    // then the gzip magic with the deflate method.
    const std::uint16_t signatures[] = {'u', 's', 't', 'a', 'r', KELPAK_SIG_NEXT, 0x1F, 0x8B, 0x08, KELPAK_SIG_END};
    std::memcpy(info->signatures, signatures, sizeof signatures);
    std::strncpy(info->extensions, "tar|tgz|gz|taz", sizeof info->extensions);
    return 1;
}

KELPAK_EXPORT int Open(const char* archive, const unsigned char* head, size_t count)
{
    close_listing();
    if (archive == nullptr || head == nullptr)
        return 0;
    g.path = archive;
    if (count >= 3 && head[0] == 0x1F && head[1] == 0x8B && head[2] == 8) {
        g.kind = gzip_holds_tar(head, count) ? Kind::kTar : Kind::kGzip;
        if (g.kind == Kind::kGzip)
            read_gzip_header(head, count, g.path);
        return 1;
    }
    if (count >= kBlock && !is_zero_block(head) && header_checks(head)) {
        g.kind = Kind::kTar;
        return 1;
    }
    return 0;
}

KELPAK_EXPORT void Close()
{
    close_listing();
}

KELPAK_EXPORT int GetListItem(KelpakListItem* item)
{
    if (item == nullptr || g.path.empty())
        return -1;
    if (g.kind == Kind::kGzip) {
        if (g.listed_gzip)
            return 0;
        g.listed_gzip = true;
        Member m;
        m.name = g.gzip_name;
        m.mtime = g.gzip_mtime;
        fill_item(*item, m);
        item->unpacked_size = g.gzip_size == UINT64_MAX ? 0 : g.gzip_size;
        return 1;
    }
    if (g.listing == nullptr && (g.listing = gzopen(g.path.c_str(), "rb")) == nullptr) {
        report(KELPAK_REPORT_CANNOT_OPEN | KELPAK_REPORT_SYSTEM_ERROR, g.path);
        return -1;
    }
    Member m;
    switch (next_member(g.listing, m)) {
    case Next::kEnd:
        return 0;
    case Next::kBroken:
        report(KELPAK_REPORT_ARCHIVE_BROKEN, "");
        return -1;
    case Next::kMember:
        break;
    }
    if (!skip(g.listing, padded(m.size))) {
        report(KELPAK_REPORT_ARCHIVE_BROKEN, "");
        return -1;
    }
    fill_item(*item, m);
    return 1;
}

KELPAK_EXPORT int Extract(const KelpakExtract* record)
{
    if (record == nullptr || record->size < sizeof(KelpakExtract) || g.path.empty())
        return 0;
    gzFile f = gzopen(g.path.c_str(), "rb");
    if (f == nullptr) {
        report(KELPAK_REPORT_CANNOT_OPEN | KELPAK_REPORT_SYSTEM_ERROR, g.path);
        return 0;
    }
    gzbuffer(f, 128 * 1024);
    std::vector<unsigned char> buffer(64 * 1024);
    bool complete = true;
    bool gzip_done = false;
    for (;;) {
        if (g_callbacks->check_cancel() != 0) {
            complete = false;
            break;
        }
        Member m;
        if (g.kind == Kind::kGzip) {
            if (gzip_done)
                break;
            gzip_done = true;
            m.name = g.gzip_name;
            m.mtime = g.gzip_mtime;
            m.size = UINT64_MAX;                  // known only at its end
        } else {
            const Next next = next_member(f, m);
            if (next == Next::kEnd)
                break;
            if (next == Next::kBroken) {
                report(KELPAK_REPORT_ARCHIVE_BROKEN, "");
                complete = false;
                break;
            }
        }
        KelpakListItem item{};
        item.size = sizeof item;
        fill_item(item, m);
        if (g.kind == Kind::kGzip)
            item.unpacked_size = UINT64_MAX;
        const int answer = record->begin_entry(record->context, &item);
        if (answer == KELPAK_ENTRY_STOP) {
            complete = false;
            break;
        }
        const std::uint64_t data = m.is_file() ? m.size : 0;
        if (answer != KELPAK_ENTRY_DATA) {
            if (g.kind == Kind::kTar && !skip(f, padded(data))) {
                report(KELPAK_REPORT_ARCHIVE_BROKEN, "");
                complete = false;
                break;
            }
            continue;
        }
        // The data in pieces; for gzip to its end, where zlib checks the CRC and length.
        std::uint64_t left = data;
        bool ok = true, wanted = true;
        while (left > 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            const int n = gzread(f, buffer.data(), static_cast<unsigned>(want));
            if (n < 0 || (n == 0 && g.kind == Kind::kTar)) {
                ok = false;
                break;
            }
            if (n == 0) {
                // The end of the gzip data: zlib has checked its CRC and length, or found it cut.
                int err = Z_OK;
                gzerror(f, &err);
                ok = err == Z_OK || err == Z_STREAM_END;
                break;
            }
            if (wanted && record->write_data(record->context, buffer.data(), static_cast<std::size_t>(n)) == 0)
                wanted = false;                    // the rest is only read past
            if (left != UINT64_MAX)
                left -= static_cast<std::uint64_t>(n);
        }
        if (ok && g.kind == Kind::kTar && !skip(f, padded(data) - data))
            ok = false;
        if (!ok)
            report(KELPAK_REPORT_CRC, m.name);
        record->end_entry(record->context, ok ? 1 : 0);
        if (!ok) {
            complete = false;
            break;
        }
    }
    gzclose(f);
    return complete ? 1 : 0;
}

KELPAK_EXPORT int GetComment(const char* /*archive*/, char* /*buffer*/, size_t /*size*/)
{
    return 0;                                      // tar and gzip keep no archive comment
}
