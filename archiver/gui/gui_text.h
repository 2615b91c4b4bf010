// String-table texts as QStrings: every text a window shows comes from the table by number.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <QString>

#include "archiver/command/string_table.h"

namespace archiver::gui {

inline QString qtext(const command::StringTable& strings, int id)
{
    return QString::fromStdString(strings.text(id));
}

inline QString qformat(const command::StringTable& strings, int id,
                       std::initializer_list<std::string_view> args)
{
    return QString::fromStdString(strings.format(id, args));
}

inline QString qstr(const std::string& text) { return QString::fromStdString(text); }

}  // namespace archiver::gui
