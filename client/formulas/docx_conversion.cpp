#include "client/formulas/docx_conversion.h"

#include <system_error>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "client/formulas/docx_package.h"

namespace client::formulas {

QString findOfficeConverter()
{
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!program.isEmpty())
            return program;
    }
    return {};
}

DocxConversion convertWithOffice(const std::filesystem::path& source, const std::filesystem::path& outputFolder,
                                 const QString& format, const std::function<void()>& idle,
                                 std::chrono::milliseconds timeout)
{
    namespace fs = std::filesystem;
    DocxConversion result;
    const QString sourceName = docxDisplayPath(source);
    const QString program = findOfficeConverter();
    if (program.isEmpty()) {
        result.error = QStringLiteral("Для перетворення файлу \"%1\" у формат %2 потрібен LibreOffice, "
                                      "який не встановлено. Встановіть LibreOffice або збережіть шаблон "
                                      "у форматі DOCX.")
                           .arg(sourceName, format.toUpper());
        return result;
    }
    std::error_code ec;
    fs::path target = outputFolder / source.filename();
    target.replace_extension(format.toStdString());
    fs::remove(target, ec);   // a leftover of an earlier run must not pass for this run's result

    QTemporaryDir profile;
    QStringList arguments;
    if (profile.isValid())
        arguments << QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString();
    arguments << QStringLiteral("--headless") << QStringLiteral("--norestore") << QStringLiteral("--convert-to")
              << format << QStringLiteral("--outdir") << docxDisplayPath(outputFolder) << sourceName;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        result.error = QStringLiteral("Не вдалося запустити LibreOffice для перетворення шаблону \"%1\".")
                           .arg(sourceName);
        return result;
    }
    constexpr int kPollMilliseconds = 200;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!process.waitForFinished(kPollMilliseconds) && process.state() != QProcess::NotRunning) {
        if (std::chrono::steady_clock::now() >= deadline) {
            process.kill();
            process.waitForFinished();
            result.error =
                QStringLiteral("LibreOffice не завершив перетворення шаблону \"%1\" вчасно.").arg(sourceName);
            return result;
        }
        if (idle)
            idle();
    }
    if (process.exitStatus() != QProcess::NormalExit || !fs::is_regular_file(target, ec)) {
        result.error = QStringLiteral("LibreOffice не зміг перетворити шаблон \"%1\": %2")
                           .arg(sourceName, QString::fromLocal8Bit(process.readAll()).trimmed());
        return result;
    }
    result.output = target;
    return result;
}

DocxConversion convertToDocx(const std::filesystem::path& source, const std::filesystem::path& outputFolder,
                             const std::function<void()>& idle, std::chrono::milliseconds timeout)
{
    return convertWithOffice(source, outputFolder, QStringLiteral("docx"), idle, timeout);
}

}  // namespace client::formulas
