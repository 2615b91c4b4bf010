#include "client/formulas/number_text.h"

#include <cmath>

namespace client::formulas {
namespace {

constexpr int kSignificantDigits = 15;
constexpr int kSmallestFixedExponent = -5;     // 0.00001 is still written in fixed notation

QString separatorOf(const QLocale& locale) { return locale.decimalPoint(); }

QString stripTrailingZeros(QString fixed)
{
    if (!fixed.contains(QLatin1Char('.')))
        return fixed;
    while (fixed.endsWith(QLatin1Char('0')))
        fixed.chop(1);
    if (fixed.endsWith(QLatin1Char('.')))
        fixed.chop(1);
    return fixed;
}

QString withSeparator(QString point_text, const QLocale& locale)
{
    if (point_text == QLatin1String("-0"))
        point_text = QStringLiteral("0");
    return point_text.replace(QLatin1Char('.'), separatorOf(locale));
}

}  // namespace

QString formatGeneral15(double value, const QLocale& locale)
{
    if (value == 0 || !std::isfinite(value))
        return QStringLiteral("0");
    // Rounding to 15 significant digits first decides the exponent: 999999999999999.9 becomes 1E15.
    const QString scientific = QString::number(value, 'e', kSignificantDigits - 1);   // "-1.23400000000000e+05"
    const qsizetype e_at = scientific.indexOf(QLatin1Char('e'));
    const bool is_negative = scientific.startsWith(QLatin1Char('-'));
    QString digits = scientific.left(e_at).remove(QLatin1Char('-')).remove(QLatin1Char('.'));
    const int exponent = scientific.mid(e_at + 1).toInt();
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    const QString separator = separatorOf(locale);
    QString text;
    if (exponent < kSmallestFixedExponent || exponent >= kSignificantDigits) {
        text = digits.left(1);
        if (digits.size() > 1)
            text += separator + digits.mid(1);
        text += QLatin1Char('E') + QString::number(exponent);
    } else if (exponent >= 0) {
        const int integer_digits = exponent + 1;
        if (digits.size() <= integer_digits) {
            text = digits + QString(integer_digits - digits.size(), QLatin1Char('0'));
        } else {
            text = digits.left(integer_digits) + separator + digits.mid(integer_digits);
        }
    } else {
        text = QStringLiteral("0") + separator + QString(-exponent - 1, QLatin1Char('0')) + digits;
    }
    return is_negative ? QLatin1Char('-') + text : text;
}

QString formatUpToDecimals(double value, int max_decimals, const QLocale& locale)
{
    return withSeparator(stripTrailingZeros(QString::number(value, 'f', max_decimals)), locale);
}

QString formatOneDecimal(double value, const QLocale& locale)
{
    QString text = QString::number(value, 'f', 1);
    if (text == QLatin1String("-0.0"))
        text = QStringLiteral("0.0");
    return text.replace(QLatin1Char('.'), separatorOf(locale));
}

QString toEvaluatorText(const QString& expression, const QLocale& locale)
{
    const QString separator = separatorOf(locale);
    if (separator == QLatin1String("."))
        return expression;
    return QString(expression).replace(separator, QStringLiteral("."));
}

QString toDisplayText(const QString& expression, const QLocale& locale)
{
    const QString separator = separatorOf(locale);
    if (separator == QLatin1String("."))
        return expression;
    return QString(expression).replace(QLatin1Char('.'), separator);
}

}  // namespace client::formulas
