// How the workstation writes dates and numbers: the locale's short date format (always with a
// four-digit year, so no century is guessed) and its decimal separator. Dates typed by the user
// or read back from the settings file are parsed in that format, and ISO dates are accepted too,
// so a change of locale never strands a stored period.
#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

namespace client::data {

QString dateFormat(const QLocale& locale);
QString formatDate(const QDate& date, const QLocale& locale);
// The locale's format or ISO yyyy-MM-dd; an invalid QDate when neither reads.
QDate parseDate(const QString& text, const QLocale& locale);
// Only the locale's format (with a two- or four-digit year); used to spot date literals in SQL.
QDate parseLocaleDate(const QString& text, const QLocale& locale);

// General format with 15 significant digits: trailing zeros dropped, scientific notation
// ("1.5E-6") below 0.00001 and from 10^15 on, `separator` as the decimal separator.
QString formatGeneral(double value, QChar separator = QLatin1Char('.'));

// A plain number as shown with its thousands grouped by a no-break space ("-1234567,5" shows
// "-1 234 567,5"). Any other text (letters, an exponent, blanks already in it) stays as it is.
QString groupDigits(const QString& text);

}  // namespace client::data
