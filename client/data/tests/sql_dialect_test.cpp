#include "client/data/sql_dialect.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace client::data;

namespace {
QString rewritten(const QString& sql, const QLocale& locale = QLocale(QLocale::Ukrainian, QLocale::Ukraine))
{
    return dialect::join(dialect::rewrite(sql, locale).tokens);
}
}  // namespace

TEST(SqlDialect, DoubleQuotedTextsAreLiteralsExceptWhereATableStands)
{
    EXPECT_EQ(rewritten(QStringLiteral("select * from disable_cell d where d.name_cell = \"IntegerCell\"")),
              QStringLiteral("select * from disable_cell d where d.name_cell = 'IntegerCell'"));
    EXPECT_EQ(rewritten(QStringLiteral("Values(1,\"12.5\",\"it's\")")), QStringLiteral("Values(1,'12.5','it''s')"));
    EXPECT_EQ(rewritten(QStringLiteral("CREATE TABLE \"Temp.DB\" (A INTEGER)")), QStringLiteral("CREATE TABLE Temp (A INTEGER)"));
    EXPECT_EQ(rewritten(QStringLiteral("select * from \"Sorg.db\"")), QStringLiteral("select * from Sorg"));
    // Nothing inside a single-quoted literal changes.
    EXPECT_EQ(rewritten(QStringLiteral("select 'a \"b\" -- c' from x")), QStringLiteral("select 'a \"b\" -- c' from x"));
}

TEST(SqlDialect, DateLiteralsInTheWorkstationsFormatBecomeIso)
{
    const QString sql = QStringLiteral("Select * From Klasifik Where Kod_Parent = 1 and '01.10.2026' BETWEEN DT_Pochatok AND DT_Zakin");
    EXPECT_EQ(rewritten(sql), QStringLiteral("Select * From Klasifik Where Kod_Parent = 1 and '2026-10-01' BETWEEN DT_Pochatok AND DT_Zakin"));
    EXPECT_EQ(rewritten(QStringLiteral("where d = '10/1/2026'"), QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("where d = '2026-10-01'"));
    // Other texts stay texts.
    EXPECT_EQ(rewritten(QStringLiteral("where n = '01.10'")), QStringLiteral("where n = '01.10'"));
    EXPECT_EQ(rewritten(QStringLiteral("where n = 'Kod_Obj'")), QStringLiteral("where n = 'Kod_Obj'"));
}

TEST(SqlDialect, NamesCollectedAreTheUnqualifiedWords)
{
    const auto st = dialect::rewrite(QStringLiteral("select z.KOD_FORM from ZNACHENIE z, S_Form F where z.x = :Kod_Form"), QLocale::c());
    EXPECT_TRUE(st.names.contains(QStringLiteral("ZNACHENIE")));
    EXPECT_TRUE(st.names.contains(QStringLiteral("S_Form")));
    EXPECT_FALSE(st.names.contains(QStringLiteral("KOD_FORM")));   // qualified: a column
    EXPECT_FALSE(st.names.contains(QStringLiteral("Kod_Form")));   // a parameter
}

TEST(SqlDialect, AmbiguousColumnIsTakenFromTheFirstTable)
{
    const QString sql = QStringLiteral(
        "Select Distinct Nomer_Form,Kod_Form From Znachenie Z,S_Form F Where  Z.Kod_Form = F.Kod_Form Order By F.Nomer_Form");
    EXPECT_EQ(dialect::qualifyColumn(sql, QStringLiteral("kod_form")),
              QStringLiteral("Select Distinct Nomer_Form,Z.Kod_Form From Znachenie Z,S_Form F Where  Z.Kod_Form = F.Kod_Form "
                             "Order By F.Nomer_Form"));
    EXPECT_EQ(dialect::qualifyColumn(QStringLiteral("select A from T1 join T2 on T1.A=T2.A"), QStringLiteral("A")),
              QStringLiteral("select T1.A from T1 join T2 on T1.A=T2.A"));
}

TEST(SqlDialect, ResultNamesFollowTheOriginalEngine)
{
    EXPECT_EQ(dialect::resultNames({QStringLiteral("SUM(ZNACHENIE)"), QStringLiteral("count( * )")}),
              (QStringList{QStringLiteral("SUM OF ZNACHENIE"), QStringLiteral("COUNT OF *")}));
    EXPECT_EQ(dialect::resultNames({QStringLiteral("NAME_LONG"), QStringLiteral("NAME_LONG"), QStringLiteral("is_abs"),
                                    QStringLiteral("IS_ABS"), QStringLiteral("name_long")}),
              (QStringList{QStringLiteral("NAME_LONG"), QStringLiteral("NAME_LONG_1"), QStringLiteral("is_abs"),
                           QStringLiteral("IS_ABS_1"), QStringLiteral("name_long_2")}));
}

TEST(SqlDialect, LiveSelectGetsTheRowId)
{
    QString table;
    EXPECT_EQ(dialect::withRowId(QStringLiteral("Select * From SORG\nwhere Sys_Name<>'Kod_Obj'"), &table),
              QStringLiteral("Select SORG.rowid AS __rowid__, * From SORG\nwhere Sys_Name<>'Kod_Obj'"));
    EXPECT_EQ(table, QStringLiteral("SORG"));
    EXPECT_EQ(dialect::withRowId(QStringLiteral("select * from S_Form f where f.x=1"), &table),
              QStringLiteral("select f.rowid AS __rowid__, * from S_Form f where f.x=1"));
    EXPECT_FALSE(dialect::withRowId(QStringLiteral("delete from SORG"), &table).has_value());
}

TEST(SqlDialect, TokensJoinBackAndMalformedTextEnds)
{
    for (const char* sql : {"select a, b from T where x <> 'it''s' and y >= 1.5e3 and z = :Kod_Form",
                            "Insert Into Znachenie(Kod_Form) Values(7)", "select \"a\"\"b\" from t"}) {
        SCOPED_TRACE(sql);
        const QString text = QString::fromUtf8(sql);
        EXPECT_EQ(dialect::join(dialect::tokenize(text)), text);
    }
    // Unclosed quotes and stray characters end the text instead of stalling it.
    for (const char* sql : {"'abc", "\"abc", "[abc", ":", "1e", "", "select ; -- ", "a.\"b"}) {
        SCOPED_TRACE(sql);
        const auto st = dialect::rewrite(QString::fromUtf8(sql), QLocale::c());
        EXPECT_LE(dialect::join(st.tokens).size(), static_cast<int>(std::strlen(sql)) + 2);
    }
}
