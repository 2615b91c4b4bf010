#pragma once

// Number texts between the tables, the evaluator and the check reports. Expansion writes stored
// values in general format with 15 significant digits and the workstation's decimal separator;
// the evaluator reads only points, so the control runs swap the separator on the way in and back
// for display. Reports show values in fixed formats with at most a few decimals.

#include <QLocale>
#include <QString>

namespace client::formulas {

// General format, 15 significant digits: trailing zeros dropped, scientific notation ("1.5E-6",
// "1.23456789012346E15") below 0.00001 or with more than 15 digits before the separator.
// Non-finite values have no text the evaluator could read and are rejected by the callers.
QString formatGeneral15(double value, const QLocale& locale);

// Fixed format with at most max_decimals decimals, trailing zeros dropped ("0.###" is 3, "0.##"
// is 2), no group separators, never "-0".
QString formatUpToDecimals(double value, int max_decimals, const QLocale& locale);

// Fixed format with exactly one decimal ("0.0").
QString formatOneDecimal(double value, const QLocale& locale);

// The workstation's separator to points, for the evaluator, and back for display. Only a
// workstation whose separator is not a point changes anything.
QString toEvaluatorText(const QString& expression, const QLocale& locale);
QString toDisplayText(const QString& expression, const QLocale& locale);

}  // namespace client::formulas
