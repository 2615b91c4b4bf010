// The message log `qza.log` (General\Log): a heading whenever the archive differs from the
// previous message's, then each message with date and time; with General\LimitLog the file is
// cut at the front once it passes General\LogSize KB. Shared by every front end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "archiver/command/string_table.h"

namespace archiver::command {

class MessageLog {
public:
    MessageLog(const StringTable& strings, bool enabled, std::filesystem::path path, bool limit,
               std::uint64_t size_kb);

    // False only on the first failure to open the file (the caller reports 501 once); later
    // messages are not written.
    bool append(std::string_view archive, const std::string& text);
    const std::filesystem::path& path() const { return path_; }

private:
    const StringTable& strings_;
    bool enabled_;
    std::filesystem::path path_;
    bool limit_;
    std::uint64_t size_kb_;
    bool failed_ = false;
    std::string last_archive_;
    bool have_last_archive_ = false;
};

}  // namespace archiver::command
