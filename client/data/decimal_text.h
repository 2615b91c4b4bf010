// A number as the user typed it, kept as its decimal digits, so the whole-number and
// one-decimal rules are decided from the text itself: "12.0" is whole and "0.3" has one decimal
// although 0.3 * 10 is not a whole binary number. Reading follows the workstation's usual float
// syntax: blanks around, a sign, digits with one decimal separator (either side may be empty but
// not both), and an exponent ("1,5E3").
#pragma once

#include <optional>

#include <QChar>
#include <QString>

namespace client::data {

struct DecimalText {
    bool is_negative = false;
    QString digits;   // without leading zeros; empty for zero
    int scale = 0;    // value = digits * 10^-scale (negative scale: trailing zeros)

    // Only `separator` counts as the decimal separator.
    static std::optional<DecimalText> parse(const QString& text, QChar separator);

    bool isZero() const { return digits.isEmpty(); }
    bool isBelowZero() const { return is_negative && !isZero(); }
    // Number of significant decimal places (trailing zeros after the point do not count).
    int decimalPlaces() const;
    bool hasFraction() const { return decimalPlaces() > 0; }
    // The value times 10^power, exactly.
    DecimalText shifted(int power) const;
    // Plain text with a point, no exponent ("-12.5", "1234", "0.001").
    QString toPointText() const;
    // Whether the table can hold the value as the number it is: "1E999" would be stored as an
    // infinity and "1E-400" as 0, both without a word.
    bool isFiniteDouble() const;
};

}  // namespace client::data
