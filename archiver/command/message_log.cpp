#include "archiver/command/message_log.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <system_error>
#include <vector>

#include "archiver/archive/command_host.h"
#include "archiver/command/console_host.h"

namespace archiver::command {

namespace fs = std::filesystem;

namespace {

std::string now_text()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace

MessageLog::MessageLog(const StringTable& strings, bool enabled, fs::path path, bool limit,
                       std::uint64_t size_kb)
    : strings_(strings), enabled_(enabled), path_(std::move(path)), limit_(limit), size_kb_(size_kb)
{
}

bool MessageLog::append(std::string_view archive, const std::string& text)
{
    if (!enabled_ || failed_)
        return true;
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    if (!out) {
        failed_ = true;
        return false;
    }
    const std::string now = now_text();
    if (!have_last_archive_ || last_archive_ != archive) {
        out << "\r\n\r\n--------  " << now << ", " << strings_.text(archive::msg::kArchiveName) << ' '
            << printable(archive) << "\r\n";
        last_archive_ = std::string(archive);
        have_last_archive_ = true;
    }
    // Every line of the log starts with its time: a line break that did not come from the
    // string table (a name, a system text) is shown as "?" like any control character.
    out << "\r\n" << now << "   " << printable(text, /*keep_line_breaks=*/true);
    out.close();
    if (!limit_)
        return true;
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path_, ec);
    const std::uint64_t limit = size_kb_ * 1024;
    if (ec || size <= limit)
        return true;
    // Cut at the front: everything before the first line break after excess + 10,000 bytes.
    std::ifstream in(path_, std::ios::binary);
    std::vector<char> data(static_cast<std::size_t>(size));
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    std::size_t cut = static_cast<std::size_t>(std::min<std::uint64_t>(size - limit + 10000, size));
    while (cut < data.size() && data[cut] != '\n')
        ++cut;
    if (cut < data.size())
        ++cut;
    std::ofstream rewrite(path_, std::ios::binary | std::ios::trunc);
    rewrite.write(data.data() + cut, static_cast<std::streamsize>(data.size() - cut));
    return true;
}

}  // namespace archiver::command
