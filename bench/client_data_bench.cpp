// The client's data path against what SQLite and Qt need for the same work, measured in one run:
//   Save/10000 cells       saveValues of a 100 x 100 form     BareInsert: one transaction, one
//                                                             prepared INSERT bound per row
//   LoadGrid/100x60        buildFormGrid + loadValues +       BareItemModel: the same texts put
//                          GridModel::setGrid                 into a QStandardItemModel
//   InFormControl/N        the in-form control run over       BareControlSql: the selection's
//                          10,000 stored values               rows read and N rows written to a
//                                                             table in one transaction
// Each fixture is a fresh empty database folder with one generated form; the tables' files are
// on the temporary folder's file system, so commits pay its fsync like the client does.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include "client/data/cell_values.h"
#include "client/data/form_grid.h"
#include "client/data/grid_model.h"
#include "client/data/tdm.h"
#include "client/formulas/control_flow.h"
#include "client/formulas/tdm_control_data.h"
#include "client/formulas/tests/yes_control_host.h"
#include "tools/zvitdb/demo_database.h"

namespace {

using client::data::FormGrid;
using client::data::TDM;
using client::data::ValueKeys;

constexpr qint64 kBenchForm = 500;
const ValueKeys kKeys{kBenchForm, 1205, 1, 45, 10000, 20001, 30000, 40000};
const QLocale kLocale(QLocale::Ukrainian, QLocale::Ukraine);

// Texts as a user types them on a comma workstation, every cell different.
QString cellText(int col, int row) { return QStringLiteral("%1,%2").arg(col * 1000 + row).arg(1 + row % 9); }

struct BenchDatabase {
    QTemporaryDir dir;
    std::unique_ptr<TDM> dm;
    int columns = 0, rows = 0;

    // A budget form of `columns` x `rows` value cells (no header lanes, no rules).
    BenchDatabase(int column_count, int row_count) : columns(column_count), rows(row_count)
    {
        tools::zvitdb::makeEmptyDatabase(dir.path());
        dm = std::make_unique<TDM>(dir.path(), kLocale);
        TDM::Transaction tx(*dm, {QStringLiteral("S_FORM"), QStringLiteral("S_COLUMN"), QStringLiteral("S_ROW")});
        tx.prepare(QStringLiteral("insert into S_FORM (KOD_FORM, NOMER_FORM, NAME_FORM, KOD_DANPER, KOD_TYPE_ZVITNOST, "
                                  "KOD_TYPE_FORM, ROUNDTOWHOLE, CHECK_NEGATIVE) values (500, '500', 'bench', 45, 1, 1, 0, 1)"))
            .execSql();
        TDM::Statement& col = tx.prepare(QStringLiteral("insert into S_COLUMN values (500, :N, :N, 0)"));
        for (int c = 1; c <= columns; ++c) {
            col.setParam(QStringLiteral("N"), c);
            col.execSql();
        }
        TDM::Statement& row = tx.prepare(QStringLiteral("insert into S_ROW values (500, :N, :N, 0, 0)"));
        for (int r = 1; r <= rows; ++r) {
            row.setParam(QStringLiteral("N"), r);
            row.execSql();
        }
        tx.commit();
    }

    FormGrid typedGrid()
    {
        FormGrid grid = client::data::buildFormGrid(*dm, kBenchForm);
        for (int c = 1; c <= columns; ++c)
            for (int r = 1; r <= rows; ++r)
                grid.setCell(c, r, cellText(c, r));
        return grid;
    }

    void store()
    {
        FormGrid grid = typedGrid();
        const auto out = client::data::saveValues(*dm, kKeys, 1, true, grid, QLatin1Char(','));
        if (out.problem || out.stored_count != columns * rows)
            throw std::runtime_error("the bench form did not save");
    }

    QString tablePath(const char* table) const { return dm->tableFile(QString::fromLatin1(table)); }
};

void check(benchmark::State& state, int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        state.SkipWithError(sqlite3_errmsg(db));
}

void save_bench(benchmark::State& state)
{
    BenchDatabase bench(100, 100);
    const FormGrid typed = bench.typedGrid();
    for (auto _ : state) {
        FormGrid grid = typed;
        const auto out = client::data::saveValues(*bench.dm, kKeys, 1, true, grid, QLatin1Char(','));
        if (out.problem || out.stored_count != 10000)
            state.SkipWithError("save refused");
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

// What SQLite itself needs for the same rows: delete the selection, insert the 10,000 cells with
// one prepared statement, commit.
void bare_insert_bench(benchmark::State& state)
{
    BenchDatabase bench(100, 100);
    const QString path = bench.tablePath("ZNACHENIE");
    bench.dm->releaseFiles();
    std::vector<QByteArray> texts;
    for (int c = 1; c <= 100; ++c)
        for (int r = 1; r <= 100; ++r)
            texts.push_back(cellText(c, r).replace(QLatin1Char(','), QLatin1Char('.')).toUtf8());
    sqlite3* db = nullptr;
    check(state, sqlite3_open(QFile::encodeName(path).constData(), &db), db);
    sqlite3_stmt* del = nullptr;
    sqlite3_stmt* ins = nullptr;
    check(state,
          sqlite3_prepare_v2(db,
                             "delete from ZNACHENIE where KOD_FORM=500 and KOD_OBJ=1205 and KOD_STAN=1 and KOD_DANPER=45 "
                             "and KOD_K=10000 and KOD_F=20001 and KOD_Z=30000 and KOD_G=40000",
                             -1, &del, nullptr),
          db);
    check(state,
          sqlite3_prepare_v2(db,
                             "insert into ZNACHENIE (KOD_FORM,KOD_OBJ,KOD_DANPER,NOMER_ROW,NOMER_COL,ZNACHENIE,CHECK_KONTROL,"
                             "KOD_STAN,KOD_F,KOD_K,KOD_Z,KOD_G) values (500,1205,45,?1,?2,?3,1,1,20001,10000,30000,40000)",
                             -1, &ins, nullptr),
          db);
    for (auto _ : state) {
        check(state, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        check(state, sqlite3_step(del), db);
        sqlite3_reset(del);
        std::size_t i = 0;
        for (int c = 1; c <= 100; ++c) {
            for (int r = 1; r <= 100; ++r, ++i) {
                sqlite3_bind_int(ins, 1, r);
                sqlite3_bind_int(ins, 2, c);
                sqlite3_bind_text(ins, 3, texts[i].constData(), static_cast<int>(texts[i].size()), SQLITE_STATIC);
                check(state, sqlite3_step(ins), db);
                sqlite3_reset(ins);
            }
        }
        check(state, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
    sqlite3_finalize(del);
    sqlite3_finalize(ins);
    sqlite3_close(db);
    bench.dm->takeUpFiles();
    state.SetItemsProcessed(state.iterations() * 10000);
}

void load_grid_bench(benchmark::State& state)
{
    BenchDatabase bench(100, 60);
    bench.store();
    client::data::GridModel model;
    for (auto _ : state) {
        FormGrid grid = client::data::buildFormGrid(*bench.dm, kBenchForm);
        client::data::placeOnFirstEditableCell(grid);
        client::data::loadValues(*bench.dm, kKeys, 1, grid, QLatin1Char(','));
        model.setGrid(std::move(grid));
    }
    if (model.grid().cell(100, 60) != cellText(100, 60))
        state.SkipWithError("the grid does not show the stored value");
    state.SetItemsProcessed(state.iterations() * 6000);
}

void bare_item_model_bench(benchmark::State& state)
{
    std::vector<QString> texts;
    for (int c = 1; c <= 100; ++c)
        for (int r = 1; r <= 60; ++r)
            texts.push_back(cellText(c, r));
    for (auto _ : state) {
        QStandardItemModel model(61, 101);
        std::size_t i = 0;
        for (int c = 1; c <= 100; ++c)
            for (int r = 1; r <= 60; ++r)
                model.setItem(r, c, new QStandardItem(texts[i++]));
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * 6000);
}

// `formula_count` formulas on distinct cells of the 100 x 100 form, each holding: target 1 as
// 1 + 1 - 1 of three other cells, so the run ends with no deviation.
std::unique_ptr<BenchDatabase> controlDatabase(int formula_count)
{
    auto bench = std::make_unique<BenchDatabase>(100, 100);
    {
        TDM::Transaction tx(*bench->dm, {QStringLiteral("ZNACHENIE"), QStringLiteral("FORMULA_NEW")});
        TDM::Statement& value = tx.prepare(
            QStringLiteral("insert into ZNACHENIE (KOD_FORM,KOD_OBJ,KOD_STAN,KOD_DANPER,NOMER_ROW,NOMER_COL,ZNACHENIE,"
                           "CHECK_KONTROL,KOD_K,KOD_F,KOD_Z,KOD_G) values (500,1205,1,45,:R,:C,1,1,10000,20001,30000,40000)"));
        for (int c = 1; c <= 100; ++c)
            for (int r = 1; r <= 100; ++r) {
                value.setParam(QStringLiteral("R"), r);
                value.setParam(QStringLiteral("C"), c);
                value.execSql();
            }
        TDM::Statement& formula = tx.prepare(
            QStringLiteral("insert into FORMULA_NEW (KOD_FORMULA,KOD_FORM,KOD_DANPER,NOMER_COL,NOMER_ROW,NAME,NAME_LONG,"
                           "DEPEND,IS_ABS,ZNAK) values (:K,500,45,:C,:R,:NAME,'bench','',0,'=')"));
        for (int i = 0; i < formula_count; ++i) {
            const int c = 1 + i % 100, r = 1 + i / 100;
            const int c2 = 1 + (c % 100);
            formula.setParam(QStringLiteral("K"), i + 1);
            formula.setParam(QStringLiteral("C"), c);
            formula.setParam(QStringLiteral("R"), r);
            formula.setParam(QStringLiteral("NAME"),
                             QStringLiteral("500,%1,%2,+500,%1,%3,-500,%4,%2,").arg(c2).arg(r).arg(1 + r % 100).arg(c));
            formula.execSql();
        }
        tx.commit();
    }
    return bench;
}

void in_form_control_bench(benchmark::State& state)
{
    const int formula_count = static_cast<int>(state.range(0));
    const auto bench = controlDatabase(formula_count);
    const client::formulas::ControlKeys keys{kBenchForm, 1205, 1, 45, 10000, 20001, 30000, 40000};
    client::formulas::testing::YesControlHost host;
    for (auto _ : state) {
        client::formulas::TdmInFormControlData data(*bench->dm, keys);
        const auto result = client::formulas::runInFormControlFlow(false, host, data, kLocale);
        if (result.outcome != client::formulas::ControlOutcome::NoDeviations)
            state.SkipWithError("the bench formulas should all hold");
    }
    state.SetItemsProcessed(state.iterations() * formula_count);
}

// The database work a control run cannot do without: the formulas with their target values read
// through an index, and as many rows written to a table in one transaction.
void bare_control_sql_bench(benchmark::State& state)
{
    const int formula_count = static_cast<int>(state.range(0));
    const auto bench = controlDatabase(formula_count);
    const QString values = bench->tablePath("ZNACHENIE");
    const QString formulas = bench->tablePath("FORMULA_NEW");
    const QString scratch = QDir(bench->dir.path()).filePath(QStringLiteral("bare.db"));
    bench->dm->releaseFiles();
    sqlite3* db = nullptr;
    check(state, sqlite3_open(QFile::encodeName(scratch).constData(), &db), db);
    const QByteArray attach = "attach database '" + QFile::encodeName(values) + "' as z; attach database '" +
                              QFile::encodeName(formulas) + "' as f;";
    check(state, sqlite3_exec(db, attach.constData(), nullptr, nullptr, nullptr), db);
    check(state, sqlite3_exec(db, "create table w (k, c, r, v, name)", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* sel = nullptr;
    sqlite3_stmt* ins = nullptr;
    check(state,
          sqlite3_prepare_v2(db,
                             "select f.KOD_FORMULA, f.NOMER_COL, f.NOMER_ROW, z.ZNACHENIE, f.NAME from f.FORMULA_NEW f "
                             "left join z.ZNACHENIE z on z.KOD_FORM=f.KOD_FORM and z.NOMER_COL=f.NOMER_COL and "
                             "z.NOMER_ROW=f.NOMER_ROW and z.KOD_DANPER=45 and z.KOD_OBJ=1205 and z.KOD_STAN=1 "
                             "where f.KOD_FORM=500 and f.KOD_DANPER=45 order by f.NOMER_COL, f.NOMER_ROW",
                             -1, &sel, nullptr),
          db);
    check(state, sqlite3_prepare_v2(db, "insert into w values (?1, ?2, ?3, ?4, ?5)", -1, &ins, nullptr), db);
    for (auto _ : state) {
        check(state, sqlite3_exec(db, "BEGIN IMMEDIATE; delete from w;", nullptr, nullptr, nullptr), db);
        int rows = 0;
        while (sqlite3_step(sel) == SQLITE_ROW) {
            for (int i = 0; i < 5; ++i)
                sqlite3_bind_value(ins, i + 1, sqlite3_column_value(sel, i));
            check(state, sqlite3_step(ins), db);
            sqlite3_reset(ins);
            ++rows;
        }
        sqlite3_reset(sel);
        check(state, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        if (rows != formula_count)
            state.SkipWithError("the bare selection lost formulas");
    }
    sqlite3_finalize(sel);
    sqlite3_finalize(ins);
    sqlite3_close(db);
    bench->dm->takeUpFiles();
    state.SetItemsProcessed(state.iterations() * formula_count);
}

}  // namespace

int main(int argc, char** argv)
{
    // QStandardItemModel needs a Gui application; the offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::RegisterBenchmark("Save/10000", save_bench)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BareInsert/10000", bare_insert_bench)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("LoadGrid/100x60", load_grid_bench)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BareItemModel/100x60", bare_item_model_bench)->Unit(benchmark::kMillisecond);
    for (const int n : {1000, 2000, 4000}) {
        benchmark::RegisterBenchmark("InFormControl", in_form_control_bench)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BareControlSql", bare_control_sql_bench)->Arg(n)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
}
