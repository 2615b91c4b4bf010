// The tables of the reporting database and the columns the client relies on, with the types
// they are made with here. Dates are DATE columns holding ISO yyyy-MM-dd text; the data module
// reads them back as dates. Used to make an empty database folder and the demo one.
#pragma once

#include <vector>

#include <QString>
#include <QStringList>

namespace client::data {

class TDM;

struct ColumnDef {
    const char* name;
    const char* type;
};

struct TableDef {
    const char* name;
    std::vector<ColumnDef> columns;
    std::vector<const char*> indexes;   // column lists, one index each
};

const std::vector<TableDef>& reportingTables();
const TableDef* findTableDef(const QString& name);

// Creates every table of reportingTables() that the folder does not have yet, as its own file.
// Returns the tables created.
QStringList createReportingTables(TDM& dm);

}  // namespace client::data
