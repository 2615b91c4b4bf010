// The statements of the client, as the windows write them, against the demo database.
#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "client/data/locale_format.h"
#include "client/data/tdm.h"
#include "tools/zvitdb/demo_database.h"

using namespace client::data;
using namespace tools::zvitdb;

namespace {

class NamedQueries : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<QTemporaryDir>();
        makeDemoDatabase(folder->path());
    }
    static void TearDownTestSuite() { folder.reset(); }
    void SetUp() override
    {
        // Each test works on its own copy: some of them write.
        ASSERT_TRUE(copy.isValid());
        for (const QString& f : QDir(folder->path()).entryList(QDir::Files))
            QFile::copy(QDir(folder->path()).filePath(f), QDir(copy.path()).filePath(f));
        dm = std::make_unique<TDM>(copy.path(), QLocale(QLocale::Ukrainian, QLocale::Ukraine));
    }
    // Sets the context parameters the control runs set.
    static void setContext(Query& q, int form)
    {
        q.setParam(QStringLiteral("Kod_Form"), form);
        q.setParam(QStringLiteral("KOD_DANPER"), kDemoKodDanper);
        q.setParam(QStringLiteral("KOD_OBJ"), kDemoKodObj);
        q.setParam(QStringLiteral("KOD_STAN"), kDemoKodStan);
    }
    static QStringList column(Query& q, const QString& field)
    {
        QStringList out;
        for (q.first(); !q.eof(); q.next())
            out << q.text(field);
        return out;
    }

    static std::unique_ptr<QTemporaryDir> folder;   // the demo, made once for the suite
    QTemporaryDir copy;
    std::unique_ptr<TDM> dm;
};
std::unique_ptr<QTemporaryDir> NamedQueries::folder;

}  // namespace

TEST_F(NamedQueries, ProbeAndShowStepStatements)
{
    EXPECT_TRUE(dm->probe());
    Query& q = dm->Q1;
    q.setSql(QStringLiteral("Select * From Danper"));
    q.open();
    EXPECT_EQ(q.integer(QStringLiteral("KOD_DANPER")), kDemoKodDanper);
    EXPECT_EQ(q.text(QStringLiteral("NACHALO")), QStringLiteral("01.10.2026"));

    q.setSql(QStringLiteral("Select * From LocDanper"));
    q.open();
    EXPECT_EQ(column(q, QStringLiteral("NACHALO")),
              (QStringList{QStringLiteral("01.01.2026"), QStringLiteral("01.04.2026"), QStringLiteral("01.07.2026"),
                           QStringLiteral("01.10.2026")}));
    q.setSql(QStringLiteral("Select * From TYPE_ZVITNOST"));
    q.open();
    EXPECT_EQ(column(q, QStringLiteral("NAME")), (QStringList{QStringLiteral("Бюджетна"), QStringLiteral("Госпрозрахункова")}));

    q.setSql(QStringLiteral("Select * From SORG"));
    q.open();
    ASSERT_TRUE(q.locate(QStringLiteral("Sys_Name"), QStringLiteral("Kod_Obj")));
    EXPECT_EQ(q.text(QStringLiteral("SOFT_NAME")).toInt(), kDemoKodObj);
    ASSERT_TRUE(q.locate(QStringLiteral("Sys_Name"), QStringLiteral("Kod_Stan")));
    EXPECT_EQ(q.text(QStringLiteral("SOFT_NAME")).toInt(), kDemoKodStan);
    ASSERT_TRUE(q.locate(QStringLiteral("Sys_Name"), QStringLiteral("Форма фінансування")));
    EXPECT_EQ(q.text(QStringLiteral("SOFT_NAME")), QStringLiteral("Бюджетна"));
    // Every attribute the template and the reports read is there.
    for (const char* name : {"Назва організації", "Вид економічної діяльності", "Орг.-правова форма госп.", "Територія",
                             "Середня кількість працівників", "ПІБ керівника (для виводу в шаблон)",
                             "ПІБ бухгалтера (для виводу в шаблон)", "Адреса, телефон", "E-Mail (обов`язкове заповнення)"})
        EXPECT_TRUE(q.locate(QStringLiteral("Sys_Name"), QString::fromUtf8(name))) << name;
    EXPECT_TRUE(q.locate(QStringLiteral("Kod_Name"), QStringLiteral("за ЄДРПОУ")));
    EXPECT_TRUE(q.locate(QStringLiteral("Kod_Name"), QStringLiteral("EMail")));

    // The form list of a reporting type leaves out the control-only forms itself.
    q.setSql(QStringLiteral("Select * From S_Form WHERE Kod_Danper = 45 and Kod_Type_Zvitnost = 1 Order by Nomer_Form"));
    q.open();
    EXPECT_EQ(q.recordCount(), 4);
    QStringList entered;
    for (q.first(); !q.eof(); q.next())
        if (q.integer(QStringLiteral("kod_type_form")) != 3)
            entered << q.text(QStringLiteral("Nomer_Form"));
    EXPECT_EQ(entered, (QStringList{QStringLiteral("1-дс"), QStringLiteral("2д"), QStringLiteral("7д")}));
}

TEST_F(NamedQueries, ClassifierLookupsHonourValidity)
{
    Query& q = dm->qRow;
    const QString period = QStringLiteral("01.10.2026");
    for (int family : {1, 2, 3, 1000}) {
        SCOPED_TRACE(family);
        q.setSql(QStringLiteral("Select * From Klasifik Where Kod_Parent = %1 and Id = 0").arg(family));
        q.open();
        ASSERT_EQ(q.recordCount(), 1);
        EXPECT_EQ(q.text(QStringLiteral("NAME")), QStringLiteral("НЕ ВКАЗАНО"));
    }
    auto valid = [&](int id) {
        q.setSql(QStringLiteral("Select * From Klasifik Where Kod_Parent = 1 and Id = :id and '") + period +
                 QStringLiteral("' BETWEEN DT_Pochatok AND DT_Zakin"));
        q.setParam(QStringLiteral("id"), id);
        q.open();
        return q.recordCount() == 1;
    };
    EXPECT_TRUE(valid(2111));
    EXPECT_TRUE(valid(2276));
    EXPECT_FALSE(valid(1110));   // exists, but only until 2011
    q.setSql(QStringLiteral("Select * From Klasifik Where Kod_Parent = 1 and Id = 2111"));
    q.open();
    EXPECT_EQ(q.integer(QStringLiteral("KOD_PARENT_2")), 2110);

    q.setSql(QStringLiteral("Select * From Klasifik Where Kod_Parent = 1 and '") + period +
             QStringLiteral("' BETWEEN DT_Pochatok AND DT_Zakin Order By Name"));
    q.open();
    EXPECT_EQ(q.recordCount(), 56);   // ID 0 and the 55 codes in force
    q.setSql(QStringLiteral("Select K.Id From Klasifik K Where K.Kod = %1").arg(kKodFGeneral));
    q.open();
    EXPECT_EQ(q.integer(QStringLiteral("Id")), 1);
}

TEST_F(NamedQueries, FilledFormsStatementRunsWithItsSharedColumns)
{
    Query& q = dm->qForms;
    q.setSql(QStringLiteral("Select Distinct Nomer_Form,Name_Form,Kod_Form,kod_K,Kod_F,Kod_Z,Kod_G From Znachenie Z,S_Form F "
                            "Where  Z.Kod_Form = F.Kod_Form and Z.Kod_Obj = %1 and Z.kod_Stan = %2 and Z.Kod_DanPer = %3 "
                            "Order By F.Nomer_Form")
                 .arg(kDemoKodObj)
                 .arg(kDemoKodStan)
                 .arg(kDemoKodDanper));
    q.open();
    EXPECT_EQ(column(q, QStringLiteral("Nomer_Form")),
              (QStringList{QStringLiteral("1-А"), QStringLiteral("1-П"), QStringLiteral("1-дс"), QStringLiteral("7д")}));
    q.first();
    EXPECT_EQ(q.integer(QStringLiteral("Kod_Form")), kFormBalanceAssets);
    EXPECT_EQ(q.integer(QStringLiteral("Kod_F")), kKodFNone);
}

TEST_F(NamedQueries, GridBuildStatements)
{
    Query& q = dm->qForms;
    q.setSql(QStringLiteral("Select Count(*) as C1 From S_Column Where Kod_Form = 101"));
    q.open();
    EXPECT_EQ(q.integer(QStringLiteral("C1")), 13);
    q.setSql(QStringLiteral("Select * From S_Row Where Kod_Prizn = 1 and Kod_Form = 103"));
    q.open();
    EXPECT_EQ(q.recordCount(), 4);   // headings, numbers, two section titles
    q.setSql(QStringLiteral("Select D.Name_Cell,C.Nomer_Grid as nCol,R.Nomer_Grid as nRow From Disable_Cell D join S_Column C on "
                            "(D.Nomer_Col = C.Nomer_Col) and (D.Kod_Form = C.Kod_Form) join S_Row R on (D.Nomer_Row = R.Nomer_Row) and "
                            "(D.Kod_Form = R.Kod_Form) Where D.Kod_Prizn = 1 and D.Kod_Form = 101"));
    q.open();
    int disabled = 0;
    for (q.first(); !q.eof(); q.next())
        disabled += q.text(QStringLiteral("Name_Cell")) == QLatin1String("*****");
    EXPECT_EQ(disabled, 3);
    ASSERT_TRUE(q.locate(QStringLiteral("Name_Cell"), QStringLiteral("Оплата праці")));
    EXPECT_EQ(q.integer(QStringLiteral("nCol")), 1);
    EXPECT_EQ(q.integer(QStringLiteral("nRow")), demoGridRow(kForm7d, QStringLiteral("050")));

    // The sheets of one report share their main form.
    dm->quTemp.setSql(QStringLiteral("Select * From S_Form Where Kod_Main_Form = 201 and Kod_Danper = 45 order by Nomer_Form"));
    dm->quTemp.open();
    EXPECT_EQ(column(dm->quTemp, QStringLiteral("KOD_FORM")), (QStringList{QStringLiteral("201"), QStringLiteral("202")}));
    EXPECT_TRUE(dm->quTemp.locate(QStringLiteral("KOD_FORM"), 202));
    EXPECT_EQ(dm->quTemp.text(QStringLiteral("NOMER_FORM")), QStringLiteral("1-П"));
}

TEST_F(NamedQueries, SaveStatementsAndRules)
{
    Query& q = dm->qRow;
    q.setSql(QStringLiteral("select f.roundtowhole from s_form f where f.kod_form = 201"));
    q.open();
    EXPECT_EQ(q.integer(QStringLiteral("roundtowhole")), 2);
    q.setSql(QStringLiteral("select r.nomer_row from s_row r where r.kod_form=103 and r.is_pos in(1,2) order by r.nomer_row"));
    q.open();
    EXPECT_EQ(q.recordCount(), 14);

    dm->quIntegerCell.setParam(QStringLiteral("kod_form"), kForm2d);
    dm->quIntegerCell.open();
    ASSERT_EQ(dm->quIntegerCell.recordCount(), 2);
    EXPECT_EQ(dm->quIntegerCell.value(QStringLiteral("nomer_col")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(dm->quIntegerCell.integer(QStringLiteral("nomer_row")), demoGridRow(kForm2d, QStringLiteral("010")));
    // The template's own spelling of the same question.
    q.setSql(QStringLiteral("select d.nomer_col, d.nomer_row from disable_cell d where d.name_cell = \"IntegerCell\" and d.kod_form = 102"));
    q.open();
    EXPECT_EQ(q.recordCount(), 2);

    const int r = demoGridRow(kForm2d, QStringLiteral("020"));
    {
        TDM::Transaction tx(*dm, {QStringLiteral("Znachenie")});
        q.setSql(QStringLiteral("Delete From Znachenie Where Kod_Form = 102 and Kod_Obj = 1205 and Kod_Stan = 1 and Kod_DanPer = 45 "
                                "and Kod_K = 10000 and Kod_F = 20001 and Kod_Z = 30000 and Kod_G = 40000"));
        q.execSql();
        q.setSql(QStringLiteral("Insert Into Znachenie(Kod_Form,Kod_Obj,Kod_DanPer,Nomer_Row,Nomer_Col,Znachenie,Check_Kontrol,Kod_Stan,"
                                "Kod_F,Kod_K,Kod_Z,Kod_G) Values(102,1205,45,%1,8,\"12.5\",1,1,20001,10000,30000,40000)")
                     .arg(r));
        q.execSql();
        tx.commit();
    }
    dm->quRazrah.setParam(QStringLiteral("Nomer_Col"), 8);
    dm->quRazrah.setParam(QStringLiteral("Nomer_Row"), r);
    dm->quRazrah.setParam(QStringLiteral("KOD_K"), kKodKNone);
    dm->quRazrah.setParam(QStringLiteral("KOD_F"), kKodFGeneral);
    dm->quRazrah.setParam(QStringLiteral("KOD_Z"), kKodZNone);
    dm->quRazrah.setParam(QStringLiteral("KOD_G"), kKodGNone);
    setContext(dm->quRazrah, kForm2d);
    dm->quRazrah.open();
    ASSERT_EQ(dm->quRazrah.recordCount(), 1);
    EXPECT_DOUBLE_EQ(dm->quRazrah.number(QStringLiteral("ZNACHENIE")), 12.5);
    EXPECT_EQ(dm->quRazrah.text(QStringLiteral("ZNACHENIE")), QStringLiteral("12,5"));
}

TEST_F(NamedQueries, ControlQueries)
{
    Query& zn = dm->quZnKontr;
    setContext(zn, kFormBudgetBalance);
    zn.setParam(QStringLiteral("KOD_K"), kKodKNone);
    zn.setParam(QStringLiteral("KOD_F"), kKodFGeneral);
    zn.setParam(QStringLiteral("KOD_Z"), kKodZNone);
    zn.setParam(QStringLiteral("KOD_G"), kKodGNone);
    zn.open();
    EXPECT_EQ(zn.recordCount(), 24);
    EXPECT_EQ(zn.fieldNames(), (QStringList{QStringLiteral("NOMER_COL"), QStringLiteral("NOMER_ROW"), QStringLiteral("ZNACHENIE")}));

    Query& flag = dm->quRazrah_Flag;
    flag.setParam(QStringLiteral("Kod_Form"), kFormBalanceAssets);
    flag.setParam(QStringLiteral("Nomer_Col"), 4);
    flag.setParam(QStringLiteral("Nomer_Row"), demoGridRow(kFormBalanceAssets, QStringLiteral("1300")));
    flag.setParam(QStringLiteral("KOD_DANPER"), kDemoKodDanper);
    flag.setParam(QStringLiteral("KOD_OBJ"), kDemoKodObj);
    flag.open();
    ASSERT_EQ(flag.recordCount(), 1);
    const double assets = flag.number(QStringLiteral("SUM OF ZNACHENIE"));
    flag.setParam(QStringLiteral("Kod_Form"), kFormBalanceLiabilities);
    flag.setParam(QStringLiteral("Nomer_Row"), demoGridRow(kFormBalanceLiabilities, QStringLiteral("1900")));
    flag.open();
    EXPECT_DOUBLE_EQ(flag.number(QStringLiteral("SUM OF ZNACHENIE")), assets);   // the balance balances
    EXPECT_GT(assets, 0);

    Query& exist = dm->quFormExist_Flag;
    exist.setParam(QStringLiteral("Kod_Form"), kForm2d);
    exist.setParam(QStringLiteral("KOD_DANPER"), kDemoKodDanper);
    exist.setParam(QStringLiteral("KOD_OBJ"), kDemoKodObj);
    exist.open();
    EXPECT_TRUE(exist.isEmpty());
    exist.setParam(QStringLiteral("Kod_Form"), kForm7d);
    exist.open();
    EXPECT_FALSE(exist.isEmpty());

    Query& dist = dm->quDistKlasifik;
    setContext(dist, kFormBalanceAssets);
    dist.open();
    ASSERT_EQ(dist.recordCount(), 1);
    EXPECT_EQ(dist.integer(QStringLiteral("KOD_KLASIFIK")), 2);

    Query& view = dm->quViewKontr;
    view.setParam(QStringLiteral("KOD_DANPER"), kDemoKodDanper);
    view.setParam(QStringLiteral("KOD_TYPE_ZVITNOST"), 1);
    view.open();
    EXPECT_EQ(view.recordCount(), 3);
    for (const char* f : {"KOD_FORM", "KOD_DANPER", "NAME_LONG", "NAME_LONG_1", "NAME", "NAME_1", "KOD_TYPE_ZVITNOST",
                          "PRIZNAK_ORMENA", "is_abs", "is_abs_1"})
        EXPECT_TRUE(view.hasField(QString::fromLatin1(f))) << f;
    view.first();
    EXPECT_EQ(view.text(QStringLiteral("NAME_LONG")), QStringLiteral("Баланс, р.180 гр.4"));
    EXPECT_EQ(view.text(QStringLiteral("NAME_LONG_1")), QStringLiteral("7д, р.020 гр.5"));
    view.setParam(QStringLiteral("KOD_TYPE_ZVITNOST"), 2);
    view.open();
    EXPECT_EQ(view.recordCount(), 2);
    EXPECT_EQ(view.integer(QStringLiteral("KOD_FORM")), kFormControlSelf);
}

TEST_F(NamedQueries, InFormControlSelectionAndWorkTable)
{
    const QString ctx = QStringLiteral("and f.NOMER_COL=z.NOMER_COL and f.NOMER_ROW=z.NOMER_ROW and z.KOD_OBJ=1205\nand z.KOD_STAN=1\n"
                                       "and KOD_F=20001 and KOD_K=10000 and KOD_Z=30000 and KOD_G=40000");
    Query& sel = dm->quFKontr;
    sel.setSql(QStringList{
        QStringLiteral("select f.KOD_FORMULA, f.NOMER_COL, f.NOMER_ROW, f.DEPEND, z.ZNACHENIE, f.NAME, f.NAME_LONG, f.is_abs, f.znak"),
        QStringLiteral("from FORMULA_NEW f join ZNACHENIE z on f.KOD_FORM=z.KOD_FORM and f.KOD_DANPER=z.KOD_DANPER"), ctx,
        QStringLiteral("where f.KOD_FORM=101 and f.KOD_DANPER=45"), QStringLiteral("union"),
        QStringLiteral("select f.KOD_FORMULA, f.NOMER_COL, f.NOMER_ROW, f.DEPEND, 0, f.NAME, f.NAME_LONG, f.is_abs, f.znak"),
        QStringLiteral("from FORMULA_NEW f"),
        QStringLiteral("where f.KOD_FORM=101 and f.KOD_DANPER=45 and not exists (select * from ZNACHENIE z"),
        QStringLiteral("where f.KOD_FORM=z.KOD_FORM and f.KOD_DANPER=z.KOD_DANPER"), ctx + QStringLiteral(")"),
        QStringLiteral("order by f.NOMER_COL, f.NOMER_ROW")});
    sel.open();
    EXPECT_EQ(sel.recordCount(), 65);   // 60 totals, one of each other sign, the pair
    QStringList signs;
    int paired = 0;
    for (sel.first(); !sel.eof(); sel.next()) {
        const QString z = sel.text(QStringLiteral("znak"));
        if (!signs.contains(z))
            signs << z;
        paired += !sel.text(QStringLiteral("DEPEND")).isEmpty();
    }
    signs.sort();
    EXPECT_EQ(signs, (QStringList{QString(), QStringLiteral("<="), QStringLiteral("="), QStringLiteral(">=")}));
    EXPECT_EQ(paired, 2);

    Query& cap = dm->qFind;
    cap.setSql(QStringLiteral("SELECT KOD_FORM, NOMER_ROW, NAME_CELL from DISABLE_CELL where KOD_KOORD=1 and KOD_FORM=101 and NOMER_ROW=%1")
                   .arg(demoGridRow(kForm7d, QStringLiteral("020"))));
    cap.open();
    EXPECT_EQ(cap.text(QStringLiteral("NAME_CELL")), QStringLiteral("020"));
    cap.setSql(QStringLiteral("SELECT KOD_FORM, NOMER_COL, NAME_CELL from DISABLE_CELL where KOD_KOORD=2 and KOD_FORM=101 and NOMER_COL=5"));
    cap.open();
    EXPECT_EQ(cap.text(QStringLiteral("NAME_CELL")), QStringLiteral("графа 5"));
    cap.setSql(QStringLiteral("Select * From Disable_Cell Where Kod_Form = 101 and Kod_Koord = 3"));
    cap.open();
    EXPECT_EQ(cap.integer(QStringLiteral("NOMER_COL")), 3);

    // The work table, recreated and filled from the selection in its order.
    dm->quTempK.close();
    dm->deleteTableFiles(QStringLiteral("Temp"));
    dm->quTempK.setSql(QStringList{QStringLiteral("CREATE TABLE \"Temp.DB\""), QStringLiteral("("), QStringLiteral("KOD_FORMULA  INTEGER,"),
                                   QStringLiteral("NOMER_COL INTEGER,"), QStringLiteral("NOMER_ROW INTEGER,"),
                                   QStringLiteral("DEPEND VARCHAR(15),"), QStringLiteral("ZNACHENIE NUMERIC(15, 2),"),
                                   QStringLiteral("NAME BLOB,"), QStringLiteral("NAME_LONG BLOB,"), QStringLiteral("IS_ABS INTEGER,"),
                                   QStringLiteral("ZNAK VARCHAR(2)"), QStringLiteral(")")});
    dm->quTempK.execSql();
    dm->quTempK.setSql(QStringLiteral("select * from Temp"));
    dm->quTempK.open();
    for (sel.first(); !sel.eof(); sel.next()) {
        dm->quTempK.append();
        for (const char* f : {"KOD_FORMULA", "NOMER_COL", "NOMER_ROW", "DEPEND", "ZNACHENIE", "NAME", "NAME_LONG", "IS_ABS", "ZNAK"})
            dm->quTempK.setValue(QString::fromLatin1(f), sel.value(QString::fromLatin1(f)));
        dm->quTempK.post();
    }
    dm->quTempK.open();
    EXPECT_EQ(dm->quTempK.recordCount(), 65);
    sel.first();
    dm->quTempK.first();
    EXPECT_EQ(dm->quTempK.text(QStringLiteral("NAME")), sel.text(QStringLiteral("NAME")));
}

TEST_F(NamedQueries, TemplateAndUpdateStatements)
{
    Query& q = dm->quDanper;
    q.setSql(QStringLiteral("select PERIOD from LocDANPER where NACHALO = :nachalo"));
    q.setParam(QStringLiteral("nachalo"), parseDate(QStringLiteral("01.10.2026"), dm->locale()));
    q.open();
    EXPECT_EQ(q.text(QStringLiteral("PERIOD")), QStringLiteral("IV квартал"));
    dm->Q1.setSql(QStringLiteral("select sys_name, soft_name from sorg"));
    dm->Q1.open();
    EXPECT_EQ(dm->Q1.recordCount(), 12);
    dm->quSave.setSql(QStringLiteral("select NOMER_FORM from S_FORM where KOD_FORM=900"));
    dm->quSave.open();
    EXPECT_EQ(dm->quSave.text(QStringLiteral("NOMER_FORM")), QStringLiteral("К-1"));
}

TEST_F(NamedQueries, PeriodChangeDeletesValuesOnly)
{
    dm->Q1.setSql(QStringLiteral("Delete from Znachenie"));
    dm->Q1.execSql();
    dm->Q1.setSql(QStringLiteral("select count(*) as N from Znachenie"));
    dm->Q1.open();
    EXPECT_EQ(dm->Q1.integer(QStringLiteral("N")), 0);
    dm->Q1.setSql(QStringLiteral("select count(*) as N from S_Form"));
    dm->Q1.open();
    EXPECT_EQ(dm->Q1.integer(QStringLiteral("N")), 7);
    dm->quSorg.open();
    EXPECT_EQ(dm->quSorg.recordCount(), 10);
}

TEST_F(NamedQueries, ControlOnlyFormsTakeNoValues)
{
    dm->Q1.setSql(QStringLiteral("select count(*) as N from Znachenie z join S_Form f on z.kod_form = f.kod_form where f.kod_type_form = 3"));
    dm->Q1.open();
    EXPECT_EQ(dm->Q1.integer(QStringLiteral("N")), 0);
}
