#include "tools/zvitdb/demo_database.h"

#include <functional>
#include <map>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>

#include "client/data/schema.h"
#include "client/data/tdm.h"
#include "client/formulas/docx_package.h"
#include "client/formulas/report_layout.h"
#include "client/formulas/template_builder.h"

// The CSV files and the report layouts are resources of this static library; the linker keeps
// them only when called.
static void initDemoData() { Q_INIT_RESOURCE(demo_data); }

namespace tools::zvitdb {
namespace {

using client::data::DbError;
using client::data::TDM;
using Record = std::vector<std::pair<const char*, QVariant>>;

// Rows of a CSV file compiled into the tool: fields split on commas outside double quotes.
std::vector<QStringList> readCsv(const QString& name)
{
    initDemoData();
    QFile file(QStringLiteral(":/demo_data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("demo data missing: ") + name, {});
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::vector<QStringList> rows;
    for (int i = 1; i < lines.size(); ++i) {   // the first line names the fields
        QStringList fields;
        QString field;
        bool quoted = false;
        for (QChar c : lines[i]) {
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (c == QLatin1Char(',') && !quoted)
                fields << field, field.clear();
            else if (c != QLatin1Char('\r'))
                field += c;
        }
        fields << field;
        rows.push_back(fields);
    }
    return rows;
}

struct Inserter {
    TDM& dm;
    void operator()(const char* table, const Record& record) const
    {
        QStringList columns, values;
        std::map<QString, QVariant> params;
        for (const auto& [column, value] : record) {
            columns << QString::fromLatin1(column);
            values << QStringLiteral(":") + QString::fromLatin1(column);
            params[QString::fromLatin1(column).toUpper()] = value;
        }
        dm.run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                   .arg(QString::fromLatin1(table), columns.join(QLatin1Char(',')), values.join(QLatin1Char(','))),
               params);
    }
};

// ---- forms -------------------------------------------------------------------------------------

struct RowSpec {
    QStringList labels;   // texts of the header columns 1, 2, ...
    bool is_header = false;
    int is_pos = 0;
};

struct FormSpec {
    int kod = 0;
    QString nomer, name;
    int type_zvitnost = 1;
    int type_form = 1;
    QVariant main_form;
    QString template_file;
    int round_to_whole = 0;
    int check_negative = 0;
    int priznak_ormena = 0;
    QStringList headings;   // one per column, from column 1
    int header_columns = 2; // leading columns that are header columns
    int code_column = 2;    // column whose text is the row code demoGridRow finds
    int key_column = 2;     // the template's key column
    std::vector<RowSpec> rows;
};

constexpr int kFirstDataRow = 3;   // grid rows 1 and 2 hold the column headings and numbers

std::vector<FormSpec> buildForms()
{
    std::vector<FormSpec> forms;
    const auto kekv = readCsv(QStringLiteral("kekv-expenditure-classification.csv"));

    FormSpec f7;
    f7.kod = kForm7d;
    f7.nomer = QStringLiteral("7д");
    f7.name = QStringLiteral("Звіт про заборгованість за бюджетними коштами");
    f7.template_file = QStringLiteral("7d.docx");
    f7.header_columns = 3;
    f7.code_column = 3;
    f7.key_column = 3;
    for (const auto& c : readCsv(QStringLiteral("form7d-columns.csv")))
        f7.headings << (c[1].isEmpty() ? c[2] : c[1] + QStringLiteral(": ") + c[2]);
    for (const auto& k : kekv)
        f7.rows.push_back({{k[1], k[0], k[3]}});
    forms.push_back(f7);

    FormSpec f2;
    f2.kod = kForm2d;
    f2.nomer = QStringLiteral("2д");
    f2.name = QStringLiteral("Звіт про надходження та використання коштів загального фонду");
    f2.template_file = QStringLiteral("2d.docx");
    f2.header_columns = 3;
    f2.code_column = 3;
    f2.key_column = 3;
    for (const auto& c : readCsv(QStringLiteral("form2d-columns.csv")))
        f2.headings << c[1];
    f2.rows.push_back({{QStringLiteral("Видатки - усього"), QStringLiteral("X"), QStringLiteral("010")}});
    int code2 = 20;
    for (const auto& k : kekv) {
        static const QStringList taken = {QStringLiteral("2000"), QStringLiteral("2100"), QStringLiteral("2110"),
                                          QStringLiteral("2111"), QStringLiteral("2120"), QStringLiteral("2200"),
                                          QStringLiteral("2210"), QStringLiteral("2240"), QStringLiteral("2270"),
                                          QStringLiteral("2271"), QStringLiteral("2272"), QStringLiteral("2273"),
                                          QStringLiteral("2800"), QStringLiteral("3000"), QStringLiteral("3100"),
                                          QStringLiteral("3110")};
        if (taken.contains(k[0])) {
            f2.rows.push_back({{k[1], k[0], QStringLiteral("%1").arg(code2, 3, 10, QLatin1Char('0'))}});
            code2 += 10;
        }
    }
    forms.push_back(f2);

    FormSpec fb;
    fb.kod = kFormBudgetBalance;
    fb.nomer = QStringLiteral("1-дс");
    fb.name = QStringLiteral("Баланс бюджетної установи");
    fb.template_file = QStringLiteral("balans_bu.docx");
    fb.round_to_whole = 1;
    fb.check_negative = 1;
    fb.headings = {QStringLiteral("Актив"), QStringLiteral("Код рядка"), QStringLiteral("На початок року"),
                   QStringLiteral("На кінець звітного періоду")};
    QString section;
    for (const auto& r : readCsv(QStringLiteral("budget-balance-rows.csv"))) {
        if (r[2] != section) {
            section = r[2];
            fb.rows.push_back({{section}, true});
        }
        // Wear is entered as a positive amount and shown negative by the control (IS_POS 2).
        fb.rows.push_back({{r[1], r[0]}, false, r[1].contains(QStringLiteral("знос")) ? 2 : 1});
    }
    forms.push_back(fb);

    const auto enterprise = readCsv(QStringLiteral("enterprise-balance-rows.csv"));
    for (const bool assets : {true, false}) {
        FormSpec fe;
        fe.kod = assets ? kFormBalanceAssets : kFormBalanceLiabilities;
        fe.nomer = assets ? QStringLiteral("1-А") : QStringLiteral("1-П");
        fe.name = assets ? QStringLiteral("Баланс (Звіт про фінансовий стан). Актив")
                         : QStringLiteral("Баланс (Звіт про фінансовий стан). Пасив");
        fe.type_zvitnost = 2;
        fe.main_form = kFormBalanceAssets;
        fe.template_file = QStringLiteral("balans_1.docx");
        fe.round_to_whole = 2;
        fe.headings = {assets ? QStringLiteral("Актив") : QStringLiteral("Пасив"), QStringLiteral("Код рядка"),
                       QStringLiteral("На початок звітного року"), QStringLiteral("На кінець звітного періоду")};
        for (const auto& r : enterprise) {
            const int code = r[0].toInt();
            if ((code < 1400) != assets)
                continue;
            const bool may_be_negative = code == 1420;   // retained earnings or uncovered loss
            fe.rows.push_back({{r[1], r[0]}, false, may_be_negative ? 0 : 1});
        }
        forms.push_back(fe);
    }

    for (const bool budget : {true, false}) {
        FormSpec fc;
        fc.kod = budget ? kFormControlBudget : kFormControlSelf;
        fc.nomer = budget ? QStringLiteral("К-1") : QStringLiteral("К-2");
        fc.name = budget ? QStringLiteral("Контроль узгодженості бюджетної звітності")
                         : QStringLiteral("Контроль узгодженості фінансової звітності");
        fc.type_zvitnost = budget ? 1 : 2;
        fc.type_form = 3;
        fc.priznak_ormena = 1;
        fc.header_columns = 1;
        fc.headings = {QStringLiteral("Контрольне співвідношення"), QStringLiteral("Ліва частина"),
                       QStringLiteral("Права частина")};
        if (budget) {
            fc.rows = {{{QStringLiteral("Дебіторська заборгованість на кінець періоду: баланс = 7д")}},
                       {{QStringLiteral("Дебіторська заборгованість на початок року: баланс = 7д")}},
                       {{QStringLiteral("Касові видатки 2д = касові видатки за КЕКВ 2000 і 3000")}}};
        } else {
            fc.rows = {{{QStringLiteral("Баланс на кінець періоду: актив = пасив")}},
                       {{QStringLiteral("Баланс на початок року: актив = пасив")}}};
        }
        forms.push_back(fc);
    }
    return forms;
}

const std::vector<FormSpec>& demoForms()
{
    static const std::vector<FormSpec> forms = buildForms();
    return forms;
}

const FormSpec& formSpec(int kod)
{
    for (const FormSpec& f : demoForms())
        if (f.kod == kod)
            return f;
    throw DbError(QStringLiteral("no demo form %1").arg(kod), {});
}

int row(int kod_form, const char* code)
{
    const int r = demoGridRow(kod_form, QString::fromUtf8(code));
    if (r == 0)
        throw DbError(QStringLiteral("demo form %1 has no row %2").arg(kod_form).arg(QString::fromUtf8(code)), {});
    return r;
}

QString ref(int form, int col, int grid_row) { return QStringLiteral("%1,%2,%3,").arg(form).arg(col).arg(grid_row); }

// "a + b - c" over row codes of one form and one column, written as an in-form formula.
QString sumFormula(int form, int col, const QString& expression)
{
    QString out;
    QString sign;
    for (const QString& part : expression.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("+") || part == QLatin1String("-")) {
            sign = part;
            continue;
        }
        out += sign + ref(form, col, row(form, part.toUtf8().constData()));
    }
    return out;
}

void insertForms(TDM& dm, const Inserter& insert)
{
    TDM::Transaction tx(dm, {QStringLiteral("S_FORM"), QStringLiteral("S_COLUMN"), QStringLiteral("S_ROW"),
                             QStringLiteral("DISABLE_CELL")});
    for (const FormSpec& f : demoForms()) {
        insert("S_FORM", {{"KOD_FORM", f.kod}, {"NOMER_FORM", f.nomer}, {"NAME_FORM", f.name},
                          {"KOD_DANPER", kDemoKodDanper}, {"KOD_TYPE_ZVITNOST", f.type_zvitnost},
                          {"KOD_TYPE_FORM", f.type_form}, {"KOD_MAIN_FORM", f.main_form},
                          {"FILE_NAME2", f.template_file.isEmpty() ? QVariant() : QVariant(f.template_file)},
                          {"ROUNDTOWHOLE", f.round_to_whole}, {"CHECK_NEGATIVE", f.check_negative},
                          {"PRIZNAK_ORMENA", f.priznak_ormena}});
        auto cell = [&](int col, int grid_row, const QString& text, int prizn, int koord) {
            insert("DISABLE_CELL", {{"KOD_FORM", f.kod}, {"NOMER_COL", col}, {"NOMER_ROW", grid_row},
                                    {"NAME_CELL", text}, {"KOD_PRIZN", prizn}, {"KOD_KOORD", koord}});
        };
        for (int c = 1; c <= f.headings.size(); ++c) {
            const bool is_header = c <= f.header_columns;
            insert("S_COLUMN", {{"KOD_FORM", f.kod}, {"NOMER_COL", c}, {"NOMER_GRID", c}, {"KOD_PRIZN", is_header ? 1 : 0}});
            cell(c, 1, f.headings[c - 1], 1, 0);
            cell(c, 2, QString::number(c), 1, 0);
            if (!is_header)   // the check report's location: "рядок <code>, графа <number>"
                cell(c, 0, QString::number(c), 0, 2);
        }
        for (int r = 1; r <= 2; ++r)
            insert("S_ROW", {{"KOD_FORM", f.kod}, {"NOMER_ROW", r}, {"NOMER_GRID", r}, {"KOD_PRIZN", 1}, {"IS_POS", 0}});
        for (std::size_t i = 0; i < f.rows.size(); ++i) {
            const RowSpec& r = f.rows[i];
            const int grid_row = kFirstDataRow + static_cast<int>(i);
            insert("S_ROW", {{"KOD_FORM", f.kod}, {"NOMER_ROW", grid_row}, {"NOMER_GRID", grid_row},
                             {"KOD_PRIZN", r.is_header ? 1 : 0}, {"IS_POS", r.is_pos}});
            for (int c = 0; c < r.labels.size(); ++c)
                if (!r.labels[c].isEmpty())
                    cell(c + 1, grid_row, r.labels[c], 1, 0);
            if (!r.is_header) {
                const QString code = r.labels.value(f.code_column - 1);
                cell(0, grid_row, code.isEmpty() ? r.labels.value(0) : code, 0, 1);
            }
        }
        if (f.type_form != 3)
            cell(f.key_column, 0, QStringLiteral("Код рядка"), 0, 3);
    }

    // Cells the reports do not take: incomes have no registered obligations and no write-off.
    const int incomes = row(kForm7d, "010");
    for (int col : {7, 12, 13})
        insert("DISABLE_CELL", {{"KOD_FORM", kForm7d}, {"NOMER_COL", col}, {"NOMER_ROW", incomes},
                                {"NAME_CELL", QStringLiteral("*****")}, {"KOD_PRIZN", 1}, {"KOD_KOORD", 0}});
    // Approved appropriations are in whole hryvnias.
    for (int col : {4, 5})
        insert("DISABLE_CELL", {{"KOD_FORM", kForm2d}, {"NOMER_COL", col}, {"NOMER_ROW", row(kForm2d, "010")},
                                {"NAME_CELL", QStringLiteral("IntegerCell")}, {"KOD_PRIZN", 0}, {"KOD_KOORD", 0}});
    // A cell computed by the report itself: marked, never shown.
    insert("DISABLE_CELL", {{"KOD_FORM", kForm2d}, {"NOMER_COL", 10}, {"NOMER_ROW", row(kForm2d, "010")},
                            {"NAME_CELL", QStringLiteral("Tuvo_Formula")}, {"KOD_PRIZN", 1}, {"KOD_KOORD", 0}});
    tx.commit();
}

void insertFormulas(TDM& dm, const Inserter& insert)
{
    TDM::Transaction tx(dm, {QStringLiteral("FORMULA_NEW")});
    int kod = 0;
    auto formula = [&](int form, int col, int grid_row, const QString& text, const QString& description,
                       const QString& znak, int is_abs = 0, const QVariant& depend = {}) {
        insert("FORMULA_NEW", {{"KOD_FORMULA", ++kod}, {"KOD_FORM", form}, {"KOD_DANPER", kDemoKodDanper},
                               {"NOMER_COL", col}, {"NOMER_ROW", grid_row}, {"NAME", text}, {"NAME_LONG", description},
                               {"DEPEND", depend}, {"IS_ABS", is_abs}, {"ZNAK", znak},
                               {"USER_KOREG", QStringLiteral("demo")}, {"DATE_KOREG", QDate(2026, 9, 15)}});
        return kod;
    };

    // 7д: the total rows of the classification, every amount column.
    for (int col = 4; col <= 13; ++col) {
        formula(kForm7d, col, row(kForm7d, "020"), sumFormula(kForm7d, col, QStringLiteral("030 + 380")),
                QStringLiteral("р.020 = р.030 + р.380, гр.%1").arg(col), QStringLiteral("="));
    }
    for (const auto& t : readCsv(QStringLiteral("form7-total-formulas.csv"))) {
        if (t[0].startsWith(QStringLiteral("Видатки")))
            continue;
        // Targets and parts are classification codes; the form's rows carry them in column 2.
        QStringList parts = t[1].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QString text;
        QString sign;
        for (const QString& p : parts) {
            if (p == QLatin1String("+") || p == QLatin1String("-")) {
                sign = p;
                continue;
            }
            text += sign + QStringLiteral("%1,COL,%2,").arg(kForm7d).arg(demoGridRow(kForm7d, QStringLiteral("K") + p));
        }
        for (int col = 4; col <= 13; ++col) {
            QString per_column = text;
            per_column.replace(QStringLiteral("COL"), QString::number(col));
            formula(kForm7d, col, demoGridRow(kForm7d, QStringLiteral("K") + t[0]), per_column,
                    QStringLiteral("КЕКВ %1 = %2, гр.%3").arg(t[0], t[1]).arg(col), QStringLiteral("="));
        }
    }
    const int total = row(kForm7d, "020");
    // Overdue debt is part of the debt at the end of the period, never more.
    formula(kForm7d, 5, total, ref(kForm7d, 6, total), QStringLiteral("гр.5 >= гр.6 (дебіторська)"), QStringLiteral(">="));
    formula(kForm7d, 10, total, ref(kForm7d, 9, total), QStringLiteral("гр.10 <= гр.9 (кредиторська)"), QStringLiteral("<="));
    // Debt written off is checked by magnitude: it may be entered with either sign.
    formula(kForm7d, 7, total, QStringLiteral("(") + ref(kForm7d, 7, row(kForm7d, "030")) + QStringLiteral("+") +
                                   ref(kForm7d, 7, row(kForm7d, "380")) + QStringLiteral(")*#1@"),
            QStringLiteral("|гр.7 р.020| = |р.030 + р.380|"), QString(), 1);
    // A pair: the debts at the start of the year are checked only together.
    const int a = kod + 1, b = kod + 2;
    formula(kForm7d, 4, row(kForm7d, "370"), ref(kForm7d, 4, row(kForm7d, "370")), QStringLiteral("р.370 гр.4 (парна)"),
            QStringLiteral("="), 0, QString::number(b));
    formula(kForm7d, 8, row(kForm7d, "370"), ref(kForm7d, 8, row(kForm7d, "370")), QStringLiteral("р.370 гр.8 (парна)"),
            QStringLiteral("="), 0, QString::number(a));

    // 2д: the balance at the end is what was there plus what came in less what was spent.
    for (const RowSpec& r : formSpec(kForm2d).rows) {
        const int grid_row = row(kForm2d, r.labels[2].toUtf8().constData());
        formula(kForm2d, 10, grid_row,
                ref(kForm2d, 6, grid_row) + QStringLiteral("+") + ref(kForm2d, 7, grid_row) + QStringLiteral("-") +
                    ref(kForm2d, 8, grid_row),
                QStringLiteral("р.%1: гр.10 = гр.6 + гр.7 - гр.8").arg(r.labels[2]), QStringLiteral("="));
    }
    for (int col = 4; col <= 10; ++col)
        formula(kForm2d, col, row(kForm2d, "010"), sumFormula(kForm2d, col, QStringLiteral("020 + 150")),
                QStringLiteral("р.010 = р.020 + р.150, гр.%1").arg(col), QStringLiteral("="));

    // Budget balance: residual value is the original value less the wear.
    for (const auto& [residual, wear, original] :
         {std::tuple{"110", "111", "112"}, std::tuple{"120", "121", "122"}, std::tuple{"130", "131", "132"}})
        for (int col = 3; col <= 4; ++col)
            formula(kFormBudgetBalance, col, row(kFormBudgetBalance, residual),
                    ref(kFormBudgetBalance, col, row(kFormBudgetBalance, original)) + QStringLiteral("-") +
                        ref(kFormBudgetBalance, col, row(kFormBudgetBalance, wear)),
                    QStringLiteral("р.%1 = р.%2 - р.%3, гр.%4").arg(residual, original, wear).arg(col), QStringLiteral("="));

    // Enterprise balance, both sheets.
    const std::vector<std::tuple<int, const char*, const char*>> balance = {
        {kFormBalanceAssets, "1000", "1001 - 1002"},
        {kFormBalanceAssets, "1010", "1011 - 1012"},
        {kFormBalanceAssets, "1095", "1000 + 1005 + 1010 + 1015 + 1020 + 1030 + 1035 + 1040 + 1045 + 1050 + 1090"},
        {kFormBalanceAssets, "1195",
         "1100 + 1110 + 1120 + 1125 + 1130 + 1135 + 1140 + 1145 + 1155 + 1160 + 1165 + 1170 + 1190"},
        {kFormBalanceAssets, "1300", "1095 + 1195 + 1200"},
        {kFormBalanceLiabilities, "1495", "1400 + 1401 + 1405 + 1410 + 1415 + 1420 - 1425 - 1430 + 1435"},
        {kFormBalanceLiabilities, "1595", "1500 + 1505 + 1510 + 1515 + 1520 + 1525"},
        {kFormBalanceLiabilities, "1695",
         "1600 + 1605 + 1610 + 1615 + 1620 + 1625 + 1630 + 1635 + 1640 + 1645 + 1660 + 1665 + 1690"},
        {kFormBalanceLiabilities, "1900", "1495 + 1595 + 1695 + 1700 + 1800"},
    };
    for (const auto& [form, target, expression] : balance)
        for (int col = 3; col <= 4; ++col)
            formula(form, col, row(form, target), sumFormula(form, col, QString::fromUtf8(expression)),
                    QStringLiteral("р.%1 = %2, гр.%3").arg(QString::fromUtf8(target), QString::fromUtf8(expression)).arg(col),
                    QStringLiteral("="));
    for (int col = 3; col <= 4; ++col) {
        formula(kFormBalanceAssets, col, row(kFormBalanceAssets, "1100"), ref(kFormBalanceAssets, col, row(kFormBalanceAssets, "1101")),
                QStringLiteral("р.1100 >= р.1101, гр.%1").arg(col), QStringLiteral(">="));
        formula(kFormBalanceAssets, col, row(kFormBalanceAssets, "1136"), ref(kFormBalanceAssets, col, row(kFormBalanceAssets, "1135")),
                QStringLiteral("р.1136 <= р.1135, гр.%1").arg(col), QStringLiteral("<="));
    }

    // Inter-form pairs: left side in column 2, right side in column 3 of one control row.
    auto pair = [&](int control, int control_row, const QString& left, const QString& right, const QString& l_text,
                    const QString& r_text, int is_abs = 0) {
        formula(control, 2, control_row, left, l_text, QStringLiteral("="), is_abs);
        formula(control, 3, control_row, right, r_text, QStringLiteral("="), is_abs);
    };
    const int debtors = row(kFormBudgetBalance, "180");
    pair(kFormControlBudget, kFirstDataRow, ref(kFormBudgetBalance, 4, debtors), ref(kForm7d, 5, total),
         QStringLiteral("Баланс, р.180 гр.4"), QStringLiteral("7д, р.020 гр.5"));
    pair(kFormControlBudget, kFirstDataRow + 1, ref(kFormBudgetBalance, 3, debtors), ref(kForm7d, 4, total),
         QStringLiteral("Баланс, р.180 гр.3"), QStringLiteral("7д, р.020 гр.4"));
    pair(kFormControlBudget, kFirstDataRow + 2, ref(kForm2d, 8, row(kForm2d, "010")),
         ref(kForm2d, 8, row(kForm2d, "020")) + QStringLiteral("+") + ref(kForm2d, 8, row(kForm2d, "150")),
         QStringLiteral("2д, р.010 гр.8"), QStringLiteral("2д, р.020 + р.150 гр.8"), 1);
    for (int col = 4; col >= 3; --col)
        pair(kFormControlSelf, kFirstDataRow + (4 - col), ref(kFormBalanceAssets, col, row(kFormBalanceAssets, "1300")),
             ref(kFormBalanceLiabilities, col, row(kFormBalanceLiabilities, "1900")),
             QStringLiteral("1-А, р.1300 гр.%1").arg(col), QStringLiteral("1-П, р.1900 гр.%1").arg(col));
    tx.commit();
}

void insertClassifiers(TDM& dm, const Inserter& insert)
{
    TDM::Transaction tx(dm, {QStringLiteral("KLASIFIK"), QStringLiteral("TYPE_ZVITNOST"), QStringLiteral("DANPER"),
                             QStringLiteral("LOCDANPER"), QStringLiteral("PRE_KLASIFIK")});
    const QDate from2012(2012, 1, 1), open_end(2099, 12, 31);
    auto klasifik = [&](int family, int id, int kod, const QString& name, const QVariant& parent2, QDate from, QDate to) {
        insert("KLASIFIK", {{"ID", id}, {"KOD", kod}, {"NAME", name}, {"KOD_PARENT", family},
                            {"KOD_PARENT_2", parent2}, {"DT_POCHATOK", from}, {"DT_ZAKIN", to}});
    };
    const QString none = QStringLiteral("НЕ ВКАЗАНО");
    klasifik(1, 0, kKodKNone, none, {}, QDate(2000, 1, 1), open_end);
    int kod = kKodKNone;
    for (const auto& k : readCsv(QStringLiteral("kekv-expenditure-classification.csv"))) {
        if (k[0].isEmpty())
            continue;
        // Energy service contracts came into the classification in 2017.
        const QDate from = k[0] == QLatin1String("2276") ? QDate(2017, 1, 1) : from2012;
        klasifik(1, k[0].toInt(), ++kod, k[1], k[2].isEmpty() ? QVariant() : QVariant(k[2].toInt()), from, open_end);
    }
    // Codes of the classification in force until 2011: they exist but are valid at no current period.
    klasifik(1, 1110, ++kod, QStringLiteral("Оплата праці працівників бюджетних установ"), 1100, QDate(2002, 1, 1), QDate(2011, 12, 31));
    klasifik(1, 1120, ++kod, QStringLiteral("Нарахування на заробітну плату"), 1100, QDate(2002, 1, 1), QDate(2011, 12, 31));
    klasifik(1, 1130, ++kod, QStringLiteral("Придбання предметів постачання і матеріалів, оплата послуг та інші видатки"), 1100,
             QDate(2002, 1, 1), QDate(2011, 12, 31));

    klasifik(2, 0, kKodFNone, none, {}, QDate(2000, 1, 1), open_end);
    klasifik(2, 1, kKodFGeneral, QStringLiteral("Загальний фонд"), {}, QDate(2000, 1, 1), open_end);
    klasifik(2, 2, kKodFNone + 2, QStringLiteral("Спеціальний фонд"), {}, QDate(2000, 1, 1), open_end);
    int fund_id = 20;
    for (const auto& f : readCsv(QStringLiteral("fund-kinds.csv")))
        if (f[0] == QLatin1String("Спеціальний фонд")) {
            ++fund_id;
            klasifik(2, fund_id, kKodFNone + fund_id, QStringLiteral("Спеціальний фонд: ") + f[1], 2, QDate(2000, 1, 1), open_end);
        }

    klasifik(3, 0, kKodZNone, none, {}, QDate(2000, 1, 1), open_end);
    klasifik(3, 1, kKodZNone + 1, QStringLiteral("Державне замовлення"), {}, QDate(2000, 1, 1), open_end);
    klasifik(3, 2, kKodZNone + 2, QStringLiteral("Регіональне замовлення"), {}, QDate(2000, 1, 1), open_end);
    klasifik(3, 3, kKodZNone + 3, QStringLiteral("Місцеве замовлення"), {}, QDate(2000, 1, 1), open_end);

    klasifik(1000, 0, kKodGNone, none, {}, QDate(2000, 1, 1), open_end);
    klasifik(1000, 1, kKodGNone + 1, QStringLiteral("Кошти державного бюджету"), {}, QDate(2000, 1, 1), open_end);
    klasifik(1000, 2, kKodGNone + 2, QStringLiteral("Кошти місцевого бюджету"), {}, QDate(2000, 1, 1), open_end);
    klasifik(1000, 3, kKodGNone + 3, QStringLiteral("Власні надходження"), {}, QDate(2000, 1, 1), open_end);

    insert("TYPE_ZVITNOST", {{"KOD_TYPE_ZVITNOST", 1}, {"NAME", QStringLiteral("Бюджетна")}});
    insert("TYPE_ZVITNOST", {{"KOD_TYPE_ZVITNOST", 2}, {"NAME", QStringLiteral("Госпрозрахункова")}});

    insert("DANPER", {{"KOD_DANPER", kDemoKodDanper}, {"NACHALO", kDemoPeriod}});
    const char* quarters[] = {"I квартал", "II квартал", "III квартал", "IV квартал"};
    for (int q = 0; q < 4; ++q)
        insert("LOCDANPER", {{"NACHALO", QDate(2026, 1 + 3 * q, 1)}, {"PERIOD", QString::fromUtf8(quarters[q])}});

    insert("PRE_KLASIFIK", {{"KOD_KLASIFIK", 1}, {"NAME", QStringLiteral("Загальний фонд")}, {"KOD_K", kKodKNone},
                            {"KOD_F", kKodFGeneral}, {"KOD_Z", kKodZNone}, {"KOD_G", kKodGNone}});
    insert("PRE_KLASIFIK", {{"KOD_KLASIFIK", 2}, {"NAME", QStringLiteral("Госпрозрахункова діяльність")},
                            {"KOD_K", kKodKNone}, {"KOD_F", kKodFNone}, {"KOD_Z", kKodZNone}, {"KOD_G", kKodGNone}});
    tx.commit();
}

void insertSorg(TDM& dm, const Inserter& insert)
{
    TDM::Transaction tx(dm, {QStringLiteral("SORG")});
    auto sorg = [&](const QString& sys, const QString& soft, const QString& kod_name, const QString& soft_kod) {
        insert("SORG", {{"SYS_NAME", sys}, {"SOFT_NAME", soft}, {"KOD_NAME", kod_name}, {"SOFT_KOD", soft_kod}});
    };
    sorg(QStringLiteral("Kod_Obj"), QString::number(kDemoKodObj), {}, {});
    sorg(QStringLiteral("Kod_Stan"), QString::number(kDemoKodStan), {}, {});
    sorg(QStringLiteral("Назва організації"), QStringLiteral("Загальноосвітня школа I-III ступенів № 17"),
         QStringLiteral("за ЄДРПОУ"), QStringLiteral("02145678"));
    sorg(QStringLiteral("Форма фінансування"), QStringLiteral("Бюджетна"), {}, {});
    sorg(QStringLiteral("E-Mail (обов`язкове заповнення)"), QStringLiteral("buh.school17@example.org"),
         QStringLiteral("EMail"), {});
    sorg(QStringLiteral("Вид економічної діяльності"), QStringLiteral("Загальна середня освіта"),
         QStringLiteral("за КВЕД"), QStringLiteral("85.31"));
    sorg(QStringLiteral("Орг.-правова форма госп."), QStringLiteral("Комунальна організація (установа, заклад)"),
         QStringLiteral("за КОПФГ"), QStringLiteral("430"));
    sorg(QStringLiteral("Територія"), QStringLiteral("м. Полтава"), QStringLiteral("за КОАТУУ"), QStringLiteral("5310100000"));
    sorg(QStringLiteral("Середня кількість працівників"), QStringLiteral("64"), {}, {});
    sorg(QStringLiteral("ПІБ керівника (для виводу в шаблон)"), QStringLiteral("Директор І. І. Іваненко"), {}, {});
    sorg(QStringLiteral("ПІБ бухгалтера (для виводу в шаблон)"), QStringLiteral("Головний бухгалтер П. П. Петренко"), {}, {});
    sorg(QStringLiteral("Адреса, телефон"), QStringLiteral("36000, м. Полтава, вул. Шкільна, 17, тел. (0532) 00-00-17"), {}, {});
    tx.commit();
}

void insertValues(TDM& dm, const Inserter& insert)
{
    TDM::Transaction tx(dm, {QStringLiteral("ZNACHENIE")});
    auto value = [&](int form, int col, int grid_row, double v, int kod_f, int klasifik) {
        insert("ZNACHENIE", {{"KOD_FORM", form}, {"KOD_OBJ", kDemoKodObj}, {"KOD_STAN", kDemoKodStan},
                             {"KOD_DANPER", kDemoKodDanper}, {"NOMER_ROW", grid_row}, {"NOMER_COL", col},
                             {"ZNACHENIE", v}, {"CHECK_KONTROL", 1}, {"KOD_K", kKodKNone}, {"KOD_F", kod_f},
                             {"KOD_Z", kKodZNone}, {"KOD_G", kKodGNone}, {"KOD_KLASIFIK", klasifik}});
    };
    // Budget balance in whole hryvnias; every residual agrees with its original value and wear.
    const std::vector<std::tuple<const char*, double, double>> budget = {
        {"110", 18400, 16100}, {"111", 4600, 6900}, {"112", 23000, 23000},
        {"120", 2854300, 2790150}, {"121", 1325700, 1450850}, {"122", 4180000, 4241000},
        {"130", 96500, 91200}, {"131", 48500, 53800}, {"132", 145000, 145000},
        {"150", 41230, 38760}, {"160", 12800, 14350}, {"180", 6420, 5180}};
    for (const auto& [code, start, end] : budget) {
        value(kFormBudgetBalance, 3, row(kFormBudgetBalance, code), start, kKodFGeneral, 1);
        value(kFormBudgetBalance, 4, row(kFormBudgetBalance, code), end, kKodFGeneral, 1);
    }
    // 7д: receivables that agree with the balance, payables for utilities.
    const int r2270 = row(kForm7d, "160"), r2273 = row(kForm7d, "190"), r2210 = row(kForm7d, "100");
    for (const auto& [grid_row, col, v] : std::vector<std::tuple<int, int, double>>{
             {row(kForm7d, "020"), 4, 6420}, {row(kForm7d, "030"), 4, 6420}, {row(kForm7d, "090"), 4, 6420},
             {r2210, 4, 6420}, {row(kForm7d, "020"), 5, 5180}, {row(kForm7d, "030"), 5, 5180},
             {row(kForm7d, "090"), 5, 5180}, {r2210, 5, 5180}, {row(kForm7d, "020"), 9, 21345.67},
             {row(kForm7d, "030"), 9, 21345.67}, {row(kForm7d, "090"), 9, 21345.67}, {r2270, 9, 21345.67},
             {r2273, 9, 21345.67}, {row(kForm7d, "020"), 10, 0}})
        value(kForm7d, col, grid_row, v, kKodFGeneral, 1);

    // Enterprise balance in hryvnias (shown in thousands): totals computed from the lines.
    std::map<QString, std::pair<double, double>> lines = {
        {QStringLiteral("1001"), {812400, 845900}}, {QStringLiteral("1002"), {236500, 251300}},
        {QStringLiteral("1011"), {5420800, 5516200}}, {QStringLiteral("1012"), {2104600, 2239100}},
        {QStringLiteral("1101"), {318700, 296400}}, {QStringLiteral("1103"), {145300, 171800}},
        {QStringLiteral("1125"), {402600, 455100}}, {QStringLiteral("1135"), {23400, 19800}},
        {QStringLiteral("1136"), {12100, 8700}}, {QStringLiteral("1165"), {286900, 341700}},
        {QStringLiteral("1167"), {286900, 341700}}, {QStringLiteral("1400"), {2500000, 2500000}},
        {QStringLiteral("1415"), {125000, 125000}}, {QStringLiteral("1510"), {600000, 540000}},
        {QStringLiteral("1615"), {311400, 348200}}, {QStringLiteral("1620"), {41300, 46900}},
        {QStringLiteral("1630"), {96800, 104300}}};
    auto sum = [&](std::initializer_list<const char*> codes) {
        std::pair<double, double> s{0, 0};
        for (const char* c : codes) {
            const auto& v = lines[QString::fromUtf8(c)];
            s.first += v.first, s.second += v.second;
        }
        return s;
    };
    lines[QStringLiteral("1000")] = {lines[QStringLiteral("1001")].first - lines[QStringLiteral("1002")].first,
                                     lines[QStringLiteral("1001")].second - lines[QStringLiteral("1002")].second};
    lines[QStringLiteral("1010")] = {lines[QStringLiteral("1011")].first - lines[QStringLiteral("1012")].first,
                                     lines[QStringLiteral("1011")].second - lines[QStringLiteral("1012")].second};
    lines[QStringLiteral("1100")] = sum({"1101", "1103"});
    lines[QStringLiteral("1095")] = sum({"1000", "1010"});
    lines[QStringLiteral("1195")] = sum({"1100", "1125", "1135", "1165"});
    lines[QStringLiteral("1300")] = sum({"1095", "1195"});
    lines[QStringLiteral("1595")] = sum({"1510"});
    lines[QStringLiteral("1695")] = sum({"1615", "1620", "1630"});
    const auto before_equity = sum({"1400", "1415", "1595", "1695"});
    // Retained earnings balance the sheet.
    lines[QStringLiteral("1420")] = {lines[QStringLiteral("1300")].first - before_equity.first,
                                     lines[QStringLiteral("1300")].second - before_equity.second};
    lines[QStringLiteral("1495")] = sum({"1400", "1415", "1420"});
    lines[QStringLiteral("1900")] = sum({"1495", "1595", "1695"});
    for (const auto& [code, v] : lines) {
        const int form = code.toInt() < 1400 ? kFormBalanceAssets : kFormBalanceLiabilities;
        const int grid_row = row(form, code.toUtf8().constData());
        value(form, 3, grid_row, v.first, kKodFNone, 2);
        value(form, 4, grid_row, v.second, kKodFNone, 2);
    }
    tx.commit();
}
// The instruction the main window's "Інструкція" opens: a short DOCX (the desktop picks its
// viewer by content, the name keeps the ".doc" users and the media exchange know).
void writeDemoInstruction(const QString& dir)
{
    static const char* const steps[] = {
        "Інструкція з роботи з програмою",
        "1. У головному вікні виберіть організацію, період і вид звітності.",
        "2. Виберіть форму у списку форм і натисніть Enter, щоб відкрити її для введення даних.",
        "3. Введіть значення у клітинки, натисніть \"Зберегти\" і перевірте форму.",
        "4. Кнопка \"Шаблон\" заповнює документ форми для друку.",
        "5. Передайте звітність кнопками обміну з диском або сервером.",
    };
    QByteArray body;
    for (const char* step : steps)
        body += QByteArray("<w:p><w:r><w:t xml:space=\"preserve\">") + QString::fromUtf8(step).toHtmlEscaped().toUtf8() +
                "</w:t></w:r></w:p>";
    const std::vector<client::formulas::DocxPart> parts{
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
         "</Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml",
         QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>") +
             body + "</w:body></w:document>"},
    };
    const QString file = QStringLiteral("Instrukcia_ROBOTA.doc");
    const auto status = client::formulas::writeDocxParts(QDir(dir).filePath(file).toStdString(), parts, true);
    if (!status.ok())
        throw DbError(QStringLiteral("cannot write the instruction ") + file + QStringLiteral(": ") + status.error, dir);
}


// The word-processor template of every data form, made from the form's structure, so the
// template output has a document to fill: sheets of one main form share one template, their
// rows one after the other. Rows entered as positive amounts but shown negative print in
// parentheses.
void writeDemoTemplates(const QString& dir)
{
    using client::formulas::TemplateBuilder;
    using client::formulas::TemplateLayout;
    std::map<QString, TemplateLayout> layouts;
    std::vector<QString> order;
    for (const FormSpec& f : demoForms()) {
        if (f.template_file.isEmpty() || f.type_form == 3)
            continue;
        const bool is_new = !layouts.count(f.template_file);
        TemplateLayout& layout = layouts[f.template_file];
        if (is_new) {
            order.push_back(f.template_file);
            layout.formNumber = f.nomer;
            layout.formName = f.name;
            for (int c = f.key_column + 1; c <= f.headings.size(); ++c)
                layout.columns.push_back({QString::number(c), f.headings[c - 1]});
        } else {
            layout.formNumber += QStringLiteral(", ") + f.nomer;
            layout.formName = f.name.section(QLatin1Char('.'), 0, 0);
        }
        for (std::size_t i = 0; i < f.rows.size(); ++i) {
            const RowSpec& r = f.rows[i];
            client::formulas::TemplateRowLayout row;
            row.caption = r.labels.value(0);
            if (!r.is_header)
                row.code = r.labels.value(f.key_column - 1);
            row.isBracketed = r.is_pos == 2;
            if (f.kod == kForm7d && row.code == QLatin1String("010"))
                for (int col : {7, 12, 13})
                    row.disabledColumns.push_back(col - f.key_column - 1);
            layout.rows.push_back(row);
        }
    }
    for (const QString& file : order) {
        const auto status = TemplateBuilder(layouts[file]).save(QDir(dir).filePath(file).toStdString());
        if (!status.ok())
            throw DbError(QStringLiteral("cannot write the template ") + file + QStringLiteral(": ") + status.error, dir);
    }
}

// The check report layouts the reporting structure delivers beside the tables: the client's
// built-in ones, which are the shipped files.
void writeDemoLayouts(const QString& dir)
{
    for (const QString& name : {client::formulas::kInFormLayoutFile, client::formulas::kInterFormLayoutFile}) {
        QFile target(QDir(dir).filePath(name));
        const QByteArray text = client::formulas::defaultLayoutText(name).toUtf8();
        if (!target.open(QIODevice::WriteOnly) || target.write(text) != text.size())
            throw DbError(QStringLiteral("cannot write the layout ") + name, dir);
    }
}

}  // namespace

int demoGridRow(int kod_form, const QString& row_code)
{
    // "K2110" finds a row by its classification code (column 2), anything else by the form's
    // own code column.
    for (const FormSpec& f : demoForms()) {
        if (f.kod != kod_form)
            continue;
        const bool by_kekv = row_code.startsWith(QLatin1Char('K'));
        const QString code = by_kekv ? row_code.mid(1) : row_code;
        const int column = by_kekv ? 2 : f.code_column;
        for (std::size_t i = 0; i < f.rows.size(); ++i)
            if (!f.rows[i].is_header && f.rows[i].labels.value(column - 1) == code)
                return kFirstDataRow + static_cast<int>(i);
    }
    return 0;
}

QStringList makeEmptyDatabase(const QString& dir)
{
    if (!QDir().mkpath(dir))
        throw DbError(QStringLiteral("cannot create the folder ") + dir, {});
    TDM dm(dir);
    return client::data::createReportingTables(dm);
}

void makeDemoDatabase(const QString& dir)
{
    if (!QDir().mkpath(dir))
        throw DbError(QStringLiteral("cannot create the folder ") + dir, {});
    const QDir target(dir);
    if (!target.entryList({QStringLiteral("*.db")}, QDir::Files).isEmpty())
        throw DbError(QStringLiteral("the folder already holds tables; the demo goes into a folder without tables"), dir);
    // Built aside and moved in whole, so a failure leaves the folder as it was.
    QTemporaryDir work(target.filePath(QStringLiteral(".zvitdb-XXXXXX")));
    if (!work.isValid())
        throw DbError(QStringLiteral("cannot create a work folder in ") + dir, {});
    {
        TDM dm(work.path());
        client::data::createReportingTables(dm);
        const Inserter insert{dm};
        insertForms(dm, insert);
        insertFormulas(dm, insert);
        insertClassifiers(dm, insert);
        insertSorg(dm, insert);
        insertValues(dm, insert);
    }
    writeDemoTemplates(work.path());
    writeDemoInstruction(work.path());
    writeDemoLayouts(work.path());
    const QDir built(work.path());
    for (const QString& file : built.entryList(QDir::Files))
        if (!QFile::rename(built.filePath(file), target.filePath(file)))
            throw DbError(QStringLiteral("cannot move %1 into the folder").arg(file), dir);
}

}  // namespace tools::zvitdb
