#include "client/data/locale_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace client::data {

QString dateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QString formatDate(const QDate& date, const QLocale& locale)
{
    return date.isValid() ? locale.toString(date, dateFormat(locale)) : QString();
}

QDate parseLocaleDate(const QString& text, const QLocale& locale)
{
    const QString trimmed = text.trimmed();
    QDate date = locale.toDate(trimmed, dateFormat(locale));
    if (!date.isValid()) {
        date = locale.toDate(trimmed, locale.dateFormat(QLocale::ShortFormat));
        // A two-digit year means this century, as the workstation's own dialogs read it.
        if (date.isValid() && date.year() < 2000)
            date = date.addYears(100);
    }
    return date;
}

QDate parseDate(const QString& text, const QLocale& locale)
{
    QDate date = parseLocaleDate(text, locale);
    if (!date.isValid())
        date = QDate::fromString(text.trimmed(), Qt::ISODate);
    return date;
}

QString formatGeneral(double value, QChar separator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", value);   // "-d.dddddddddddddde+XX"
    QString text = QString::fromLatin1(buf);
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text.remove(0, 1);
    const int e_pos = text.indexOf(QLatin1Char('e'));
    const int exponent = text.mid(e_pos + 1).toInt();
    QString digits = text.left(e_pos).remove(QLatin1Char('.'));
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    QString out;
    if (exponent < -5 || exponent >= 15) {
        out = digits.left(1);
        if (digits.size() > 1)
            out += separator + digits.mid(1);
        out += QStringLiteral("E") + QString::number(exponent);
    } else if (exponent >= 0) {
        QString whole = digits.left(exponent + 1);
        while (whole.size() < exponent + 1)
            whole += QLatin1Char('0');
        out = whole;
        if (digits.size() > exponent + 1)
            out += separator + digits.mid(exponent + 1);
    } else {
        out = QStringLiteral("0") + separator + QString(-exponent - 1, QLatin1Char('0')) + digits;
    }
    return negative ? QStringLiteral("-") + out : out;
}

}  // namespace client::data
