#pragma once

// Conversion of a template in an older word-processor format (".doc") to DOCX with the
// office suite's converter (`soffice --headless --convert-to docx`), when one is installed.
// The converter runs with a profile of its own, so an office window the user has open
// neither swallows the job nor sees it.

#include <chrono>
#include <filesystem>
#include <functional>

#include <QString>

namespace client::formulas {

struct DocxConversion {
    std::filesystem::path output;   // the converted file, set on success
    QString error;                  // names the file and the reason
};

// The converter's program, searched on PATH; empty when none is installed.
QString findOfficeConverter();

// Converts `source` into `outputFolder`/<base name>.docx, replacing a file of that name.
// `idle` is called every few hundred milliseconds while the converter works, so a window
// can keep drawing itself.
DocxConversion convertToDocx(const std::filesystem::path& source, const std::filesystem::path& outputFolder,
                             const std::function<void()>& idle = {},
                             std::chrono::milliseconds timeout = std::chrono::minutes(2));

// Same with another target format (e.g. "pdf"); for checks of a filled document.
DocxConversion convertWithOffice(const std::filesystem::path& source, const std::filesystem::path& outputFolder,
                                 const QString& format, const std::function<void()>& idle,
                                 std::chrono::milliseconds timeout);

}  // namespace client::formulas
