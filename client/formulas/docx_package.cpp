#include "client/formulas/docx_package.h"

#include <fstream>
#include <memory>

#include <zip.h>

namespace client::formulas {

namespace {

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

}  // namespace

QString docxDisplayPath(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

bool isDocxPackage(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    if (!in.read(magic, sizeof magic))
        return false;
    return magic[0] == 'P' && magic[1] == 'K' && magic[2] == '\x03' && magic[3] == '\x04';
}

DocxPartRead readDocxPart(const std::filesystem::path& package, const std::string& name)
{
    DocxPartRead result;
    int code = 0;
    ZipHandle archive(zip_open(package.c_str(), ZIP_RDONLY, &code));
    if (!archive) {
        result.error = QStringLiteral("Файл \"%1\" не є документом DOCX (%2).")
                           .arg(docxDisplayPath(package), zipErrorText(code));
        return result;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive.get(), name.c_str(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return result;
    ZipFileHandle file(zip_fopen_index(archive.get(), stat.index, 0));
    if (!file) {
        result.error = QStringLiteral("Не вдалося прочитати частину %1 документа \"%2\".")
                           .arg(QString::fromStdString(name), docxDisplayPath(package));
        return result;
    }
    result.data.resize(static_cast<qsizetype>(stat.size));
    const zip_int64_t read = zip_fread(file.get(), result.data.data(), stat.size);
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
        result.data.clear();
        result.error = QStringLiteral("Документ \"%1\" пошкоджено: частину %2 не прочитано.")
                           .arg(docxDisplayPath(package), QString::fromStdString(name));
        return result;
    }
    result.found = true;
    return result;
}

DocxStatus writeDocxParts(const std::filesystem::path& package, const std::vector<DocxPart>& parts,
                          bool create)
{
    int code = 0;
    zip_t* raw = zip_open(package.c_str(), create ? (ZIP_CREATE | ZIP_TRUNCATE) : 0, &code);
    if (!raw)
        return {QStringLiteral("Не вдалося відкрити \"%1\" для запису (%2).")
                    .arg(docxDisplayPath(package), zipErrorText(code))};
    ZipHandle archive(raw);
    for (const DocxPart& part : parts) {
        // The buffers outlive zip_close below: libzip reads them only when it writes.
        zip_source_t* source = zip_source_buffer(archive.get(), part.data.constData(),
                                                 static_cast<zip_uint64_t>(part.data.size()), 0);
        if (!source || zip_file_add(archive.get(), part.name.c_str(), source,
                                    ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            if (source)
                zip_source_free(source);
            return {QStringLiteral("Не вдалося записати частину %1 документа \"%2\": %3")
                        .arg(QString::fromStdString(part.name), docxDisplayPath(package),
                             QString::fromUtf8(zip_strerror(archive.get())))};
        }
    }
    if (zip_close(archive.get()) != 0)
        return {QStringLiteral("Не вдалося зберегти документ \"%1\": %2")
                    .arg(docxDisplayPath(package), QString::fromUtf8(zip_strerror(archive.get())))};
    archive.release();   // zip_close freed it
    return {};
}

}  // namespace client::formulas
