// The files the FTP exchange writes and reads, and the names it takes from a server.
//
// Request and answer files are lines "name=value" ending with CR LF, in code page 1251 (the
// server side reads and writes them so); a name is found by its exact text before the first
// "=". Request numbers are the lowest free number from 1, written with at least three digits.
//
// A name a server lists is only ever used as a plain file name inside one local folder: no
// separator, no "..", no control character, no leading "-" (it could read as a switch), nothing
// that cannot be sent back unchanged. Others are rejected, and the caller says so.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

namespace client::exchange {

using KeyValues = QList<QPair<QString, QString>>;

// Lines "name=value" + CR LF in code page 1251; a character the code page lacks becomes "?".
QByteArray encodeKeyValues(const KeyValues& lines);
// Lines of a code page 1251 file (CR LF or LF); a line without "=" has an empty value.
KeyValues decodeKeyValues(const QByteArray& bytes);
QByteArray toCp1251(const QString& text);
QString fromCp1251(const QByteArray& bytes);

// Writes the file whole, replacing an older one; false on failure (nothing half-written stays).
bool writeKeyValueFile(const QString& path, const KeyValues& lines);
// The lines of a file; empty when it cannot be read.
KeyValues readKeyValueFile(const QString& path);
// The value of the first line named `key`; empty when there is none.
QString valueOf(const KeyValues& lines, const QString& key);

// "001", ..., "999", "1000".
QString requestNumberText(int number);
// The request number for `folder`: the lowest n from 1 for which no file "NNN.ftp" is there
// (compared without regard to case).
QString nextRequestNumber(const QString& folder);

bool isPlainFileName(const QString& name);
// A name as it may be shown in a message: control characters written as \xNN.
QString printableName(const QString& name);

struct IncomingNames {
    QStringList fresh;      // acceptable names with the extension and no local copy, in listed order
    QStringList rejected;   // names with the extension that are not plain file names
};
// Sorts a server listing: names ending with `extension` (".qza", without regard to case) that
// have no file of that name in `local_folder` yet.
IncomingNames incomingNames(const QStringList& listed, const QString& extension, const QString& local_folder);

// Rejected names the user has been told about: each is told once per run, not at every tick.
class RejectedNames {
public:
    // The names not told yet; they count as told from now on.
    QStringList takeNew(const QStringList& rejected);

private:
    QSet<QString> told_;
};
// The message about names a server listed that are not taken.
QString rejectedNamesText(const QStringList& names);

}  // namespace client::exchange
