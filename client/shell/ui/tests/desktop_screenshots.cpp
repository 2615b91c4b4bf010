// Not a test: under a real X server with a window manager (xvfb-run -a with openbox running),
// saves the whole screen as the user meets it and prints what the window manager allows on
// each window:
//   client_desktop_screenshots DIR
// transfer_question.png: the transfer's question with the wait window up; data_entry.png: the
// data-entry window resized; print_preview.png: the filled form's print preview. Needs ImageMagick's `import` and `xprop`.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "client/data/ui/tinput_znach_form.h"
#include "client/shell/ui/client_application.h"
#include "client/shell/ui/qt_messages.h"
#include "client/shell/ui/tmain_form.h"
#include "client/shell/ui/tnastory_form.h"
#include "client/shell/ui/tests/demo_client.h"
#include "client/shell/ui/twait_form.h"

using namespace client::shell;

namespace {

// Lets the window manager map and decorate what was just shown.
void settle(int ms = 700)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

void shoot(const QString& dir, const char* name)
{
    const QString path = QDir(dir).filePath(QString::fromLatin1(name));
    const int rc = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    std::printf("%s %s\n", rc == 0 ? "saved" : "FAILED", qPrintable(path));
}

void allowed(QWidget& w)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w.winId()), QStringLiteral("_NET_WM_ALLOWED_ACTIONS"), QStringLiteral("_MOTIF_WM_HINTS"), QStringLiteral("WM_TRANSIENT_FOR")});
    p.waitForFinished();
    std::printf("%s: %s", qPrintable(w.objectName().isEmpty() ? w.windowTitle() : w.objectName()), p.readAll().constData());
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
    const QString dir = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath()).absolutePath();
    if (!QDir().mkpath(dir))
        return 1;

    QtMessages messages;   // real boxes: the point is how they stand on the screen
    testing::DemoClient demo;
    if (!demo.start(messages))
        return 1;
    ClientApplication& client = *demo.client;
    TMain_Form& main_form = *client.mainForm();
    settle();
    allowed(main_form);

    // The transfer's question while the wait window is up.
    TWaitForm& wait = *client.waitForm();
    wait.show();
    settle();
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        settle();
        box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            std::printf("FAILED: no question on the screen\n");
            return;
        }
        shoot(dir, "transfer_question.png");
        allowed(*box);
        std::printf("wait window visible under the question: %s\n", wait.isVisible() ? "yes" : "no");
        box->button(QMessageBox::Yes)->click();
    });
    messages.ask(QStringLiteral("Почати копіювання файлів?"));
    settle();
    std::printf("wait window visible after the question: %s\n", wait.isVisible() ? "yes" : "no");
    wait.hide();

    // The settings dialog and the data-entry window, resized.
    TNastory_Form& settings = client.settingsDialog();
    settings.show();
    settle();
    allowed(settings);
    settings.hide();

    auto* list = main_form.findChild<QTreeWidget*>(QStringLiteral("ListView1"));
    list->setCurrentItem(list->topLevelItem(0));
    main_form.setClassifierId(TMain_Form::Fund, QStringLiteral("1"));   // the demo values are of the general fund
    main_form.run_modal = [](QDialog& d) {
        d.show();
        return 0;
    };
    main_form.openDataEntry();
    auto* entry = client.dataEntryForm();
    settle();
    entry->resize(1100, 700);
    settle();
    allowed(*entry);
    shoot(dir, "data_entry.png");

    entry->run_preview = [&](QPrintPreviewDialog& preview) {
        preview.show();
        settle(1500);
        shoot(dir, "print_preview.png");
    };
    entry->printPreview();
    return 0;
}
