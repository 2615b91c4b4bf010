#include "client/data/decimal_text.h"

#include <algorithm>
#include <cmath>

namespace client::data {
namespace {

// Bounds an exponent so that a typed "1E999999999" cannot ask for a billion zeros.
constexpr int kMaxExponent = 400;

bool is_blank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

}  // namespace

std::optional<DecimalText> DecimalText::parse(const QString& text, QChar separator)
{
    int i = 0, end = static_cast<int>(text.size());
    while (i < end && is_blank(text[i]))
        ++i;
    while (end > i && is_blank(text[end - 1]))
        --end;
    DecimalText d;
    if (i < end && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        d.is_negative = text[i] == QLatin1Char('-');
        ++i;
    }
    QString all;
    int fraction_count = 0, digit_count = 0;
    bool seen_separator = false;
    for (; i < end; ++i) {
        const QChar c = text[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            all += c;
            ++digit_count;
            if (seen_separator)
                ++fraction_count;
        } else if (c == separator && !seen_separator) {
            seen_separator = true;
        } else {
            break;
        }
    }
    if (digit_count == 0)
        return std::nullopt;
    int exponent = 0;
    if (i < end && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        bool negative_exponent = false;
        if (i < end && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
            negative_exponent = text[i++] == QLatin1Char('-');
        int exponent_digits = 0;
        for (; i < end && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i, ++exponent_digits)
            exponent = std::min(exponent * 10 + (text[i].unicode() - '0'), kMaxExponent);
        if (exponent_digits == 0)
            return std::nullopt;
        if (negative_exponent)
            exponent = -exponent;
    }
    if (i != end)
        return std::nullopt;

    int first = 0;
    while (first < all.size() && all[first] == QLatin1Char('0'))
        ++first;
    d.digits = all.mid(first);
    d.scale = fraction_count - exponent;
    // Trailing zeros carry no value; dropping them keeps the scale honest.
    while (!d.digits.isEmpty() && d.digits.endsWith(QLatin1Char('0'))) {
        d.digits.chop(1);
        --d.scale;
    }
    if (d.digits.isEmpty())
        d.scale = 0;
    return d;
}

int DecimalText::decimalPlaces() const { return std::max(scale, 0); }

DecimalText DecimalText::shifted(int power) const
{
    DecimalText d = *this;
    if (!d.isZero())
        d.scale -= power;
    return d;
}

QString DecimalText::toPointText() const
{
    if (isZero())
        return QStringLiteral("0");
    QString out;
    if (scale <= 0) {
        out = digits + QString(-scale, QLatin1Char('0'));
    } else if (scale >= digits.size()) {
        out = QStringLiteral("0.") + QString(scale - static_cast<int>(digits.size()), QLatin1Char('0')) + digits;
    } else {
        out = digits.left(digits.size() - scale) + QLatin1Char('.') + digits.right(scale);
    }
    return is_negative ? QLatin1Char('-') + out : out;
}

bool DecimalText::isFiniteDouble() const
{
    if (isZero())
        return true;
    bool ok = false;
    const double d = toPointText().toDouble(&ok);
    return ok && std::isfinite(d) && d != 0;
}

}  // namespace client::data
