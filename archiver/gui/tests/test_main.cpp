// One QApplication for the whole run on the offscreen platform (unless the caller chose one),
// set before it exists so test discovery at build time needs no display either; a settings
// folder of the archiver's own, so no user setting changes a run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "archiver/gui/run_windows.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    archiver::gui::ensure_cjk_font();
    QTemporaryDir config;
    if (config.isValid())
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qunsetenv("QZA");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
