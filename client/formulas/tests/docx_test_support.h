#pragma once

// Small DOCX fixtures written from a body's XML, and a check that a saved package is sound:
// libzip opens it with its consistency check and pugixml parses its main part.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zip.h>

#include <QByteArray>
#include <QString>

#include "client/formulas/docx_package.h"

namespace client::formulas::testing {

inline QByteArray documentXmlOf(const std::string& body, const std::string& prefix = "w")
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><" + prefix +
                      ":document xmlns:" + prefix +
                      "=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><" + prefix + ":body>" +
                      body + "</" + prefix + ":body></" + prefix + ":document>";
    return QByteArray(xml.data(), static_cast<qsizetype>(xml.size()));
}

inline void writeDocx(const std::filesystem::path& path, const std::string& body, const std::string& prefix = "w")
{
    const DocxStatus status = writeDocxParts(
        path,
        {{"[Content_Types].xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
          "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
          "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
          "</Types>"},
         {"_rels/.rels",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
          "Target=\"word/document.xml\"/></Relationships>"},
         {"word/document.xml", documentXmlOf(body, prefix)}},
        true);
    ASSERT_TRUE(status.ok()) << status.error.toStdString();
}

// "<w:p>" with one run per piece; a piece starting with '*' is bold (the '*' dropped).
inline std::string paragraphXml(std::initializer_list<std::string> pieces)
{
    std::string xml = "<w:p>";
    for (std::string piece : pieces) {
        const bool bold = !piece.empty() && piece.front() == '*';
        if (bold)
            piece.erase(piece.begin());
        xml += std::string("<w:r>") + (bold ? "<w:rPr><w:b/></w:rPr>" : "") + "<w:t xml:space=\"preserve\">" +
               piece + "</w:t></w:r>";
    }
    return xml + "</w:p>";
}

inline ::testing::AssertionResult isSoundPackage(const std::filesystem::path& path)
{
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive)
        return ::testing::AssertionFailure() << "not a consistent zip, libzip error " << code;
    zip_stat_t stat;
    zip_stat_init(&stat);
    std::string xml;
    bool isRead = false;
    if (zip_stat(archive, "word/document.xml", 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen_index(archive, stat.index, 0)) {
            xml.resize(stat.size);
            isRead = zip_fread(file, xml.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
            zip_fclose(file);
        }
    }
    zip_discard(archive);
    if (!isRead)
        return ::testing::AssertionFailure() << "word/document.xml missing or unreadable";
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
    if (!parsed)
        return ::testing::AssertionFailure() << "document.xml does not parse: " << parsed.description();
    return ::testing::AssertionSuccess();
}

inline std::string readMainPart(const std::filesystem::path& path)
{
    const DocxPartRead part = readDocxPart(path, "word/document.xml");
    return part.data.toStdString();
}

}  // namespace client::formulas::testing
