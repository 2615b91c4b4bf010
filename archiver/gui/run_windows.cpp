#include "archiver/gui/run_windows.h"

#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QSystemTrayIcon>

#include "archiver/command/kelpak.h"
#include "archiver/gui/window_session.h"

namespace archiver::gui {

namespace {

constexpr const char* kCjkFamily = "WenQuanYi Micro Hei";

}  // namespace

void ensure_cjk_font()
{
    if (!QFontDatabase::families().contains(QString::fromLatin1(kCjkFamily)))
        return;
    QFont font = QApplication::font();
    QStringList families = font.families();
    if (families.isEmpty())
        families << font.family();
    if (families.contains(QString::fromLatin1(kCjkFamily)))
        return;
    families << QString::fromLatin1(kCjkFamily);
    font.setFamilies(families);
    QApplication::setFont(font);
}

int run_with_windows(int argc, char** argv, std::vector<std::string>& args,
                     const std::filesystem::path& program_dir, bool visible_display)
{
    // Offscreen comes last in the list Qt tries: a display that cannot be reached then gives
    // a running application instead of an abort, and the command goes to the console.
    const QByteArray requested = qgetenv("QT_QPA_PLATFORM");
    const bool wants_offscreen = requested.startsWith("offscreen");
    if (!wants_offscreen)
        qputenv("QT_QPA_PLATFORM", (requested.isEmpty() ? QByteArray("xcb") : requested) + ";offscreen");
    auto app = std::make_unique<QApplication>(argc, argv);
    if (!wants_offscreen) {
        if (requested.isEmpty())
            qunsetenv("QT_QPA_PLATFORM");
        else
            qputenv("QT_QPA_PLATFORM", requested);
        if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
            app.reset();
            return command::run_kelpak(args, program_dir);
        }
    }
    QApplication::setApplicationName(QStringLiteral("Kelpak"));
    QApplication::setQuitOnLastWindowClosed(false);
    ensure_cjk_font();
    SessionOptions options;
    options.visible_display = visible_display;
    options.tray_available = QSystemTrayIcon::isSystemTrayAvailable();
    if (const char* trace = std::getenv("KELPAK_TEST_TRACE"))
        options.trace_path = trace;
    WindowSession session(options);
    return session.run([&](const command::FrontEndFactory& factory) {
        return command::run_kelpak(args, program_dir, factory);
    });
}

}  // namespace archiver::gui
