#include "client/data/sorg_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "client/data/tdm.h"
#include "tools/zvitdb/demo_database.h"

using namespace client::data;

namespace {

class SorgGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        tools::zvitdb::makeDemoDatabase(dir.path());
        dm = std::make_unique<TDM>(dir.path(), QLocale(QLocale::Ukrainian, QLocale::Ukraine));
        dm->dsSorg.setErrorHandler([this](const QString& e) { errors << e; });
        tester = std::make_unique<QAbstractItemModelTester>(&dm->dsSorg, QAbstractItemModelTester::FailureReportingMode::Fatal);
        dm->dsSorg.refresh();
    }
    // What SORG holds, read through a fresh data module.
    QString stored(const QString& sys_name, const char* field)
    {
        TDM other(dir.path());
        other.Q1.setSql(QStringLiteral("select * from SORG where SYS_NAME = :n"));
        other.Q1.setParam(QStringLiteral("n"), sys_name);
        other.Q1.open();
        return other.Q1.isEmpty() ? QStringLiteral("<none>") : other.Q1.text(QString::fromLatin1(field));
    }
    int row(const QString& sys_name)
    {
        for (int r = 0; r < dm->dsSorg.rowCount(); ++r)
            if (dm->dsSorg.index(r, SorgModel::SysName).data().toString() == sys_name)
                return r;
        return -1;
    }

    QTemporaryDir dir;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QStringList errors;
};

}  // namespace

TEST_F(SorgGrid, ShowsAttributesButNotTheCodes)
{
    SorgModel& m = dm->dsSorg;
    EXPECT_EQ(m.rowCount(), 10);
    EXPECT_EQ(m.columnCount(), 4);
    EXPECT_EQ(row(QStringLiteral("Kod_Obj")), -1);
    EXPECT_EQ(row(QStringLiteral("Kod_Stan")), -1);
    const int name = row(QStringLiteral("Назва організації"));
    ASSERT_GE(name, 0);
    EXPECT_EQ(m.index(name, SorgModel::SoftKod).data().toString(), QStringLiteral("02145678"));
    EXPECT_FALSE(m.flags(m.index(name, SorgModel::SysName)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m.flags(m.index(name, SorgModel::KodName)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m.flags(m.index(name, SorgModel::SoftName)) & Qt::ItemIsEditable);
}

TEST_F(SorgGrid, EditsInsertsAndDeletesGoStraightToSorg)
{
    SorgModel& m = dm->dsSorg;
    const int email = row(QStringLiteral("E-Mail (обов`язкове заповнення)"));
    ASSERT_TRUE(m.setData(m.index(email, SorgModel::SoftName), QStringLiteral("new@example.org")));
    EXPECT_EQ(stored(QStringLiteral("E-Mail (обов`язкове заповнення)"), "SOFT_NAME"), QStringLiteral("new@example.org"));
    EXPECT_FALSE(m.setData(m.index(email, SorgModel::SysName), QStringLiteral("renamed")));

    ASSERT_TRUE(m.insertRows(m.rowCount(), 1));
    const int added = m.rowCount() - 1;
    EXPECT_TRUE(m.flags(m.index(added, SorgModel::SysName)) & Qt::ItemIsEditable);
    ASSERT_TRUE(m.setData(m.index(added, SorgModel::SysName), QStringLiteral("Телефон бухгалтерії")));
    ASSERT_TRUE(m.setData(m.index(added, SorgModel::SoftName), QStringLiteral("(0532) 00-00-18")));
    EXPECT_EQ(stored(QStringLiteral("Телефон бухгалтерії"), "SOFT_NAME"), QStringLiteral("(0532) 00-00-18"));

    ASSERT_TRUE(m.removeRows(row(QStringLiteral("Територія")), 1));
    EXPECT_EQ(stored(QStringLiteral("Територія"), "SOFT_NAME"), QStringLiteral("<none>"));
    m.refresh();
    EXPECT_EQ(m.rowCount(), 10);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SorgGrid, ADatabaseErrorIsReportedNotThrown)
{
    SorgModel& m = dm->dsSorg;
    {
        TDM::ReleaseGuard released(*dm);   // statements are refused meanwhile
        EXPECT_FALSE(m.setData(m.index(0, SorgModel::SoftName), QStringLiteral("x")));
    }
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("released")));
    m.clear();
    EXPECT_EQ(m.rowCount(), 0);
}
