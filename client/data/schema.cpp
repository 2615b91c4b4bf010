#include "client/data/schema.h"

#include "client/data/tdm.h"

namespace client::data {

const std::vector<TableDef>& reportingTables()
{
    static const std::vector<TableDef> tables = {
        {"ZNACHENIE",
         {{"KOD_FORM", "INTEGER"}, {"KOD_OBJ", "INTEGER"}, {"KOD_STAN", "INTEGER"}, {"KOD_DANPER", "INTEGER"},
          {"NOMER_ROW", "INTEGER"}, {"NOMER_COL", "INTEGER"}, {"ZNACHENIE", "REAL"}, {"CHECK_KONTROL", "INTEGER"},
          {"KOD_K", "INTEGER"}, {"KOD_F", "INTEGER"}, {"KOD_Z", "INTEGER"}, {"KOD_G", "INTEGER"},
          {"KOD_KLASIFIK", "INTEGER"}},
         {"KOD_FORM, KOD_DANPER, KOD_OBJ, KOD_STAN", "KOD_FORM, NOMER_COL, NOMER_ROW"}},
        {"S_FORM",
         {{"KOD_FORM", "INTEGER"}, {"NOMER_FORM", "VARCHAR(20)"}, {"NAME_FORM", "VARCHAR(255)"},
          {"KOD_DANPER", "INTEGER"}, {"KOD_TYPE_ZVITNOST", "INTEGER"}, {"KOD_TYPE_FORM", "INTEGER"},
          {"KOD_MAIN_FORM", "INTEGER"}, {"FILE_NAME2", "VARCHAR(100)"}, {"ROUNDTOWHOLE", "INTEGER"},
          {"CHECK_NEGATIVE", "INTEGER"}, {"PRIZNAK_ORMENA", "INTEGER"}},
         {"KOD_FORM"}},
        {"S_COLUMN",
         {{"KOD_FORM", "INTEGER"}, {"NOMER_COL", "INTEGER"}, {"NOMER_GRID", "INTEGER"}, {"KOD_PRIZN", "INTEGER"}},
         {"KOD_FORM"}},
        {"S_ROW",
         {{"KOD_FORM", "INTEGER"}, {"NOMER_ROW", "INTEGER"}, {"NOMER_GRID", "INTEGER"}, {"KOD_PRIZN", "INTEGER"},
          {"IS_POS", "INTEGER"}},
         {"KOD_FORM"}},
        {"DISABLE_CELL",
         {{"KOD_FORM", "INTEGER"}, {"NOMER_COL", "INTEGER"}, {"NOMER_ROW", "INTEGER"}, {"NAME_CELL", "VARCHAR(255)"},
          {"KOD_PRIZN", "INTEGER"}, {"KOD_KOORD", "INTEGER"}},
         {"KOD_FORM"}},
        {"FORMULA_NEW",
         {{"KOD_FORMULA", "INTEGER"}, {"KOD_FORM", "INTEGER"}, {"KOD_DANPER", "INTEGER"}, {"NOMER_COL", "INTEGER"},
          {"NOMER_ROW", "INTEGER"}, {"NAME", "TEXT"}, {"NAME_LONG", "TEXT"}, {"DEPEND", "VARCHAR(15)"},
          {"IS_ABS", "INTEGER"}, {"ZNAK", "VARCHAR(2)"}, {"USER_KOREG", "VARCHAR(30)"}, {"DATE_KOREG", "DATE"}},
         {"KOD_FORM, KOD_DANPER"}},
        {"SORG",
         {{"SYS_NAME", "VARCHAR(100)"}, {"SOFT_NAME", "VARCHAR(255)"}, {"KOD_NAME", "VARCHAR(50)"},
          {"SOFT_KOD", "VARCHAR(50)"}},
         {}},
        {"KLASIFIK",
         {{"ID", "INTEGER"}, {"KOD", "INTEGER"}, {"NAME", "VARCHAR(255)"}, {"KOD_PARENT", "INTEGER"},
          {"KOD_PARENT_2", "INTEGER"}, {"DT_POCHATOK", "DATE"}, {"DT_ZAKIN", "DATE"}},
         {"KOD_PARENT, ID", "KOD"}},
        {"DANPER", {{"KOD_DANPER", "INTEGER"}, {"NACHALO", "DATE"}}, {}},
        {"LOCDANPER", {{"NACHALO", "DATE"}, {"PERIOD", "VARCHAR(50)"}}, {}},
        {"TYPE_ZVITNOST", {{"KOD_TYPE_ZVITNOST", "INTEGER"}, {"NAME", "VARCHAR(100)"}}, {}},
        {"PRE_KLASIFIK",
         {{"KOD_KLASIFIK", "INTEGER"}, {"NAME", "VARCHAR(255)"}, {"KOD_K", "INTEGER"}, {"KOD_F", "INTEGER"},
          {"KOD_Z", "INTEGER"}, {"KOD_G", "INTEGER"}},
         {}},
    };
    return tables;
}

const TableDef* findTableDef(const QString& name)
{
    for (const TableDef& t : reportingTables())
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

QStringList createReportingTables(TDM& dm)
{
    QStringList created;
    for (const TableDef& t : reportingTables()) {
        const QString name = QString::fromLatin1(t.name);
        if (!dm.tableFile(name).isEmpty())
            continue;
        QStringList columns;
        for (const ColumnDef& c : t.columns)
            columns << QString::fromLatin1(c.name) + QLatin1Char(' ') + QString::fromLatin1(c.type);
        dm.run(QStringLiteral("CREATE TABLE \"%1.DB\" (%2)").arg(name, columns.join(QStringLiteral(", "))));
        int n = 0;
        for (const char* index : t.indexes)
            dm.run(QStringLiteral("CREATE INDEX %1.IX_%1_%2 ON %1 (%3)").arg(name).arg(++n).arg(QString::fromLatin1(index)));
        created << name;
    }
    return created;
}

}  // namespace client::data
