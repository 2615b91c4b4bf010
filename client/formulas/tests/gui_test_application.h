#pragma once

// QTextDocument lays text out with fonts, which need a QGuiApplication. Tests that render
// call ensureGuiApplication() first; it makes one on the offscreen platform unless the
// executable already has an application object. It is never destroyed: tearing Qt's
// platform plugin down after main() returns is not worth the risk in a test run.

#include <QCoreApplication>
#include <QGuiApplication>

namespace client::formulas::testing {

inline bool ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "client_formulas_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    return true;
}

}  // namespace client::formulas::testing
