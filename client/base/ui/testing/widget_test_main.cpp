// The main of every client widget test: the offscreen platform unless a display is asked for
// (set before QApplication exists, so test discovery at build time needs no display either),
// and the Ukrainian locale the client's texts and separators are written for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
