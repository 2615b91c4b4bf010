// The real zvitdb binary in fresh temporary folders.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "client/data/schema.h"
#include "client/formulas/docx_document.h"
#include "client/data/tdm.h"

namespace {

struct ToolRun {
    int exit_code;
    QString out, err;
};

ToolRun zvitdb(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(ZVIT_BIN_DIR "/zvitdb"), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

TEST(Zvitdb, InitMakesEveryTableWithItsColumns)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("new folder"));
    const ToolRun r = zvitdb({QStringLiteral("init"), db});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    client::data::TDM dm(db);
    EXPECT_TRUE(dm.probe());
    for (const auto& t : client::data::reportingTables()) {
        SCOPED_TRACE(t.name);
        ASSERT_FALSE(dm.tableFile(QString::fromLatin1(t.name)).isEmpty());
        dm.Q1.setSql(QStringLiteral("select * from ") + QString::fromLatin1(t.name));
        dm.Q1.open();
        EXPECT_TRUE(dm.Q1.isEmpty());
        EXPECT_EQ(dm.Q1.fieldNames().size(), static_cast<int>(t.columns.size()));
    }
    // A second init keeps what is there.
    EXPECT_EQ(zvitdb({QStringLiteral("init"), db}).exit_code, 0);
}

TEST(Zvitdb, DemoGoesOnlyIntoAFolderWithoutTables)
{
    QTemporaryDir dir;
    ASSERT_EQ(zvitdb({QStringLiteral("demo"), dir.path()}).exit_code, 0);
    client::data::TDM dm(dir.path());
    EXPECT_TRUE(dm.probe());
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.DB")}, QDir::Files).size(), 12);
    // Beside the tables: a template for each data form's S_FORM.FILE_NAME2 and both report layouts.
    for (const char* file : {"7d.docx", "2d.docx", "balans_bu.docx", "balans_1.docx", "SaveInt.frf", "SaveExtAll.frf"})
        EXPECT_TRUE(before.contains(QString::fromLatin1(file))) << file;
    EXPECT_EQ(before.size(), 19);
    // The instruction "Інструкція" opens is a real document on a fresh machine.
    const auto instruction =
        client::formulas::DocxDocument::open(QDir(dir.path()).filePath(QStringLiteral("Instrukcia_ROBOTA.doc")).toStdString());
    ASSERT_TRUE(instruction.document) << instruction.error.toStdString();
    EXPECT_TRUE(instruction.document->text().contains(QStringLiteral("Інструкція з роботи")));
    EXPECT_TRUE(instruction.document->text().contains(QStringLiteral("\"Зберегти\"")));

    const ToolRun again = zvitdb({QStringLiteral("demo"), dir.path()});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("already holds tables")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

TEST(Zvitdb, UsageErrors)
{
    EXPECT_EQ(zvitdb({}).exit_code, 2);
    EXPECT_EQ(zvitdb({QStringLiteral("drop"), QStringLiteral("/tmp")}).exit_code, 2);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
