// QCoreApplication for the whole run (QProcess, QDir and QLocale want one), and a settings
// folder of the archiver's own inside a temporary folder, so no user setting changes a run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir config;
    if (config.isValid())
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qunsetenv("QZA");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
