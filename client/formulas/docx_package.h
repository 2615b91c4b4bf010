#pragma once

// The zip container of a DOCX document: reading one part and writing parts, with libzip.
// Writing goes through libzip's temporary file and rename, so a failed save leaves the
// previous file intact. Errors come back as Ukrainian texts the window shows as they are.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

namespace client::formulas {

// The outcome of an operation that either works or says why not, in words for the user.
struct DocxStatus {
    QString error;   // empty on success
    bool ok() const { return error.isEmpty(); }
};

struct DocxPart {
    std::string name;   // entry name inside the package, e.g. "word/document.xml"
    QByteArray data;
};

struct DocxPartRead {
    QByteArray data;
    bool found = false;   // the package opened and holds the entry
    QString error;        // set when the package itself could not be read
};

// True when the file starts with a zip local header, i.e. it can be a DOCX package whatever
// its extension says.
bool isDocxPackage(const std::filesystem::path& path);

DocxPartRead readDocxPart(const std::filesystem::path& package, const std::string& name);

// Adds or overwrites the given entries. With `create` the package is made anew (an existing
// file is replaced); otherwise the other entries of the existing package stay as they are.
DocxStatus writeDocxParts(const std::filesystem::path& package, const std::vector<DocxPart>& parts,
                          bool create);

QString docxDisplayPath(const std::filesystem::path& path);

}  // namespace client::formulas
