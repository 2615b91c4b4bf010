// Makes a database folder for the client: the empty tables, or a realistic demo of a budget
// institution that also keeps self-supporting accounts. The demo's codes are fixed, so tests
// and the settings run.sh writes can name them.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace tools::zvitdb {

inline constexpr int kDemoKodObj = 1205;
inline constexpr int kDemoKodStan = 1;
inline constexpr int kDemoKodDanper = 45;
inline const QDate kDemoPeriod{2026, 10, 1};

// Form codes of the demo.
inline constexpr int kForm7d = 101;            // debt report, budget, in-form formulas of every sign
inline constexpr int kForm2d = 102;            // general fund report, whole-number cells
inline constexpr int kFormBudgetBalance = 103; // budget balance: non-negative rows, whole hryvnias
inline constexpr int kFormBalanceAssets = 201; // self-supporting balance, two sheets of one main form
inline constexpr int kFormBalanceLiabilities = 202;
inline constexpr int kFormControlBudget = 900; // control-only forms with inter-form pairs
inline constexpr int kFormControlSelf = 901;

// Classifier codes (KLASIFIK.KOD) of the ID 0 entries "НЕ ВКАЗАНО" and of the general fund.
inline constexpr int kKodKNone = 10000;
inline constexpr int kKodFNone = 20000;
inline constexpr int kKodFGeneral = 20001;
inline constexpr int kKodZNone = 30000;
inline constexpr int kKodGNone = 40000;

// Creates the empty tables in `dir` (made when missing). Tables already there are kept.
QStringList makeEmptyDatabase(const QString& dir);
// Creates the demo in `dir`, which must hold no table yet (a DbError otherwise, nothing changed).
void makeDemoDatabase(const QString& dir);

// Grid row of a demo form's row code (the code in column 2 or 3), 0 when there is none.
int demoGridRow(int kod_form, const QString& row_code);

}  // namespace tools::zvitdb
