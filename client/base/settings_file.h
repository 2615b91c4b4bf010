// A settings file as a list of "name=value" lines, read and written whole. A key is found by its
// exact name before the first "="; a missing key reads as empty; setting a key to an empty value
// removes its line; every other line stays as it was, in its place.
#pragma once

#include <QString>
#include <QStringList>

namespace client::base {

class SettingsFile {
public:
    // False when the file is missing or unreadable; the list is then empty.
    bool load(const QString& path);
    // Writes the lines (UTF-8, the line ending the file was read with); false on failure.
    bool save(const QString& path) const;

    QString value(const QString& key) const;
    void setValue(const QString& key, const QString& value);
    const QStringList& lines() const { return lines_; }

private:
    int find(const QString& key) const;
    QStringList lines_;
    QString line_end_ = QStringLiteral("\n");
};

}  // namespace client::base
