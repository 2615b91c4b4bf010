// The archiver's texts by number: a built-in Chinese table, overridden line by line by a
// language file `qzalng.ini` beside the program or in its installed data folder
// ("number=text", UTF-8, "\n" for a line break).
// format() fills the printf-style conversions of a text (%s, %d, %c, %ld, %lX, ...) from
// strings in order; "%%" is a percent sign.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace archiver::command {

class StringTable {
public:
    StringTable();

    // Reads overrides from `path` when it exists; malformed lines are ignored.
    void load_language_file(const std::filesystem::path& path);

    // The text of `id`; an unknown number gives "#<id>".
    std::string text(int id) const;
    std::string format(int id, std::initializer_list<std::string_view> args) const;

private:
    std::map<int, std::string> texts_;
};

std::string format_text(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace archiver::command
