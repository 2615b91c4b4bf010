#include "client/data/locale_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QRegularExpression>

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

// Built in fixed buffers from std::to_chars, which rounds exactly as printf's "%.14e" did: the
// grid load formats every stored value, and the string juggling of QString cost more than the
// database read.
QString formatGeneral(double value, QChar separator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0");
    char buf[64];
    const char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14).ptr;   // "-d.dddde+XX"
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    const char* e = std::find(p, end, 'e');
    int exponent = 0;
    const char* x = e + 1;
    const bool negative_exponent = *x == '-';
    if (*x == '-' || *x == '+')
        ++x;
    for (; x < end; ++x)
        exponent = exponent * 10 + (*x - '0');
    if (negative_exponent)
        exponent = -exponent;
    char digits[24];
    int digit_count = 0;
    for (const char* q = p; q < e; ++q)
        if (*q != '.')
            digits[digit_count++] = *q;
    while (digit_count > 1 && digits[digit_count - 1] == '0')
        --digit_count;

    QChar out[48];
    int n = 0;
    if (negative)
        out[n++] = QLatin1Char('-');
    const auto put_digits = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            out[n++] = QLatin1Char(digits[i]);
    };
    if (exponent < -5 || exponent >= 15) {
        put_digits(0, 1);
        if (digit_count > 1) {
            out[n++] = separator;
            put_digits(1, digit_count);
        }
        out[n++] = QLatin1Char('E');
        char exp_text[8];
        const char* exp_end = std::to_chars(exp_text, exp_text + sizeof exp_text, exponent).ptr;
        for (const char* q = exp_text; q < exp_end; ++q)
            out[n++] = QLatin1Char(*q);
    } else if (exponent >= 0) {
        put_digits(0, std::min(digit_count, exponent + 1));
        for (int i = digit_count; i < exponent + 1; ++i)
            out[n++] = QLatin1Char('0');
        if (digit_count > exponent + 1) {
            out[n++] = separator;
            put_digits(exponent + 1, digit_count);
        }
    } else {
        out[n++] = QLatin1Char('0');
        out[n++] = separator;
        for (int i = 0; i < -exponent - 1; ++i)
            out[n++] = QLatin1Char('0');
        put_digits(0, digit_count);
    }
    return QString(out, n);
}

QString groupDigits(const QString& text)
{
    static const QRegularExpression kPlainNumber(QStringLiteral("^([-+]?)(\\d+)([.,]\\d*)?$"));
    const QRegularExpressionMatch m = kPlainNumber.match(text.trimmed());
    if (!m.hasMatch())
        return text;
    const QString whole = m.captured(2);
    QString grouped;
    grouped.reserve(whole.size() + whole.size() / 3);
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += QChar(0x00A0);
        grouped += whole[i];
    }
    return m.captured(1) + grouped + m.captured(3);
}

}  // namespace client::data
