#include "client/formulas/infix_evaluate.h"

// Recursive descent over
//   simple   = [ "+" | "-" ] term { ( "+" | "-" ) term }
//   term     = factor { ( "*" | "/" ) factor }
//   factor   = "(" simple ")" | unsigned-number | letters [ "(" simple { "," simple } ")" ]
// computing while it parses. Blanks (character 32 only) are skipped before every token, never
// inside a number or a name, so "2*-3" is refused: a negative operand stands in parentheses.
//
// Invariants: after the first error nothing more is read; every level returns at once with the
// value it had accumulated before the failing step, and the failing step itself yields 0. Every
// loop consumes at least one character per turn, so any text ends.

#include <cmath>
#include <vector>

#include <QStringList>

namespace client::formulas {
namespace {

constexpr double kOverflowLimit = 1e37;          // |result| above this is an overflow
constexpr double kExponentLimit = 37;            // decimal exponents beyond +-37
constexpr double kDigitGuard = 1e36;             // no further digit once a number passes this
const QChar kQuote = QLatin1Char('"');

QString quoted(const QString& s) { return kQuote + s + kQuote; }

class Parser {
public:
    explicit Parser(const QString& text) : text_(text), length_(static_cast<int>(text.size())) {}

    InfixResult run()
    {
        const double value = simpleExpression();
        if (!failed_) {
            skipBlanks();
            if (!atEnd())
                return {value, pos_, QStringLiteral("Error:  expression followed by garbage")};
            return {value, 0, {}};
        }
        return {value, error_pos_, message_};
    }

private:
    bool atEnd() const { return pos_ > length_; }
    QChar current() const { return text_.at(pos_ - 1); }
    bool currentIs(char c) const { return !atEnd() && current() == QLatin1Char(c); }
    static bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
    static bool isLetter(QChar c)
    {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
    }
    bool atDigit() const { return !atEnd() && isDigit(current()); }

    void skipBlanks()
    {
        while (!atEnd() && current() == QLatin1Char(' '))
            ++pos_;
    }

    // Only the first error counts; its position is where the parser stands now.
    void raise(const QString& message)
    {
        if (failed_)
            return;
        failed_ = true;
        error_pos_ = pos_;
        message_ = QStringLiteral("Error:  ") + message + QLatin1Char('.');
    }

    double simpleExpression()
    {
        skipBlanks();
        if (atEnd()) {
            raise(QStringLiteral("end of expression encountered where simple expression expected"));
            return 0;
        }
        bool negate = false;
        if (currentIs('+') || currentIs('-')) {
            negate = currentIs('-');
            ++pos_;
        }
        double value = term();
        if (failed_)
            return value;
        if (negate)
            value = -value;
        for (;;) {
            skipBlanks();
            if (!currentIs('+') && !currentIs('-'))
                return value;
            const bool is_add = currentIs('+');
            ++pos_;
            const double right = term();
            if (failed_)
                return value;
            value = is_add ? add(value, right) : subtract(value, right);
            if (failed_)
                return value;
        }
    }

    double term()
    {
        skipBlanks();
        if (atEnd()) {
            raise(QStringLiteral("end of expression encountered where term was expected"));
            return 0;
        }
        double value = factor();
        if (failed_)
            return value;
        for (;;) {
            skipBlanks();
            if (!currentIs('*') && !currentIs('/'))
                return value;
            const bool is_multiply = currentIs('*');
            ++pos_;
            const double right = factor();
            if (failed_)
                return value;
            value = is_multiply ? multiply(value, right) : divide(value, right);
            if (failed_)
                return value;
        }
    }

    double factor()
    {
        skipBlanks();
        if (atEnd()) {
            raise(QStringLiteral("end of expression encountered where factor expected"));
            return 0;
        }
        if (currentIs('(')) {
            ++pos_;
            const double value = simpleExpression();
            if (failed_)
                return value;
            skipBlanks();
            if (atEnd())
                raise(QStringLiteral("end of expression encountered where ") + quoted(QStringLiteral(")"))
                      + QStringLiteral(" was expected"));
            else if (!currentIs(')'))
                raise(QStringLiteral("expression not followed by ") + quoted(QStringLiteral(")")));
            else
                ++pos_;
            return value;
        }
        if (isDigit(current()))
            return unsignedNumber();
        if (isLetter(current()))
            return functionCall();
        raise(QStringLiteral("function, unsigned number, or ") + quoted(QStringLiteral("(")) + QStringLiteral(" expected"));
        return 0;
    }

    // Digits accumulated as value * 10 + digit; a digit is refused once the value passed 10^36.
    double digits()
    {
        double value = 0;
        while (atDigit()) {
            if (value > kDigitGuard) {
                raise(QStringLiteral("constant is too big"));
                return 0;
            }
            value = value * 10 + (current().unicode() - '0');
            ++pos_;
        }
        return value;
    }

    double unsignedNumber()
    {
        double value = digits();
        if (failed_)
            return 0;
        if (currentIs('.')) {
            ++pos_;
            if (atEnd()) {
                raise(QStringLiteral("end of expression encountered where decimal part expected"));
                return 0;
            }
            if (!atDigit()) {
                raise(QStringLiteral("decimal part of real number is missing"));
                return 0;
            }
            double divisor = 1;
            while (atDigit()) {
                divisor *= 10;
                value += (current().unicode() - '0') / divisor;
                ++pos_;
            }
        }
        if (!currentIs('e') && !currentIs('E'))
            return value;
        ++pos_;
        if (atEnd()) {
            raise(QStringLiteral("end of expression encountered where exponent expected"));
            return 0;
        }
        bool is_negative_exponent = false;
        if (currentIs('+') || currentIs('-')) {
            is_negative_exponent = currentIs('-');
            ++pos_;
            if (atEnd()) {
                raise(QStringLiteral("end of expression encountered where exponent magnitude expected"));
                return 0;
            }
        }
        if (!atDigit()) {
            raise(QStringLiteral("nonnumeric exponent encountered"));
            return 0;
        }
        const double exponent = digits();
        if (failed_)
            return 0;
        // The magnitude is tested before the sign applies, so 1e-38 fails like 1e38.
        if (exponent > kExponentLimit) {
            raise(QStringLiteral("magnitude of exponent is too large"));
            return 0;
        }
        double scale = 1;
        for (int i = 0; i < static_cast<int>(exponent); ++i)
            scale *= 10;
        if (is_negative_exponent)
            scale = 1 / scale;
        if (value == 0)
            return 0;
        const double magnitude = (std::log(scale) + std::log(std::fabs(value))) / std::log(10.0);
        if (magnitude < -kExponentLimit)
            return 0;
        if (magnitude > kExponentLimit) {
            raise(QStringLiteral("constant is too big"));
            return 0;
        }
        return value * scale;
    }

    // A call that fails, in its arguments or its own checks, yields 0.
    double functionCall()
    {
        QString name;
        while (!atEnd() && isLetter(current())) {
            name += current().toUpper();
            ++pos_;
        }
        skipBlanks();
        std::vector<double> arguments;
        if (currentIs('(')) {
            ++pos_;
            for (;;) {
                const double argument = simpleExpression();
                if (failed_)
                    return 0;
                arguments.push_back(argument);
                skipBlanks();
                if (atEnd()) {
                    raise(quoted(QStringLiteral(")")) + QStringLiteral(" to terminate function arguments is missing"));
                    return 0;
                }
                if (currentIs(',')) {
                    ++pos_;
                    continue;
                }
                if (currentIs(')')) {
                    ++pos_;
                    break;
                }
                raise(QStringLiteral("comma missing from function arguments"));
                return 0;
            }
        }
        return applyFunction(name, arguments);
    }

    double applyFunction(const QString& name, const std::vector<double>& arguments)
    {
        static const QStringList known = {QStringLiteral("ABS"), QStringLiteral("ARCTAN"), QStringLiteral("COS"),
                                          QStringLiteral("EXP"), QStringLiteral("LN"),     QStringLiteral("PI"),
                                          QStringLiteral("SIN"), QStringLiteral("SQR"),    QStringLiteral("SQRT")};
        if (!known.contains(name)) {
            raise(QStringLiteral("the function ") + quoted(name) + QStringLiteral(" is unrecognized"));
            return 0;
        }
        if (name == QLatin1String("PI")) {
            if (!arguments.empty()) {
                raise(QStringLiteral("extraneous argument supplied to function ") + quoted(name));
                return 0;
            }
            return 4 * std::atan(1.0);
        }
        if (arguments.empty()) {
            raise(QStringLiteral("argument to ") + quoted(name) + QStringLiteral(" is missing"));
            return 0;
        }
        if (arguments.size() > 1) {
            raise(QStringLiteral("extraneous argument supplied to function ") + quoted(name));
            return 0;
        }
        const double x = arguments.front();
        const double ln10 = std::log(10.0);
        if (name == QLatin1String("ABS"))
            return std::fabs(x);
        if (name == QLatin1String("ARCTAN"))
            return std::atan(x);
        if (name == QLatin1String("COS"))
            return std::cos(x);
        if (name == QLatin1String("SIN"))
            return std::sin(x);
        if (name == QLatin1String("EXP")) {
            const double t = x / ln10;
            if (t < -kExponentLimit)
                return 0;
            if (t > kExponentLimit) {
                raise(QStringLiteral("overflow detected while calculating ") + quoted(name));
                return 0;
            }
            return std::exp(x);
        }
        if (name == QLatin1String("LN")) {
            if (x <= 0) {
                raise(QStringLiteral("argument to ") + quoted(name) + QStringLiteral(" is other than positive"));
                return 0;
            }
            return std::log(x);
        }
        if (name == QLatin1String("SQR")) {
            if (x == 0)
                return 0;
            const double t = 2 * std::log(std::fabs(x)) / ln10;
            if (t < -kExponentLimit)
                return 0;
            if (t > kExponentLimit) {
                raise(QStringLiteral("overflow detected during calculation of ") + quoted(name));
                return 0;
            }
            return x * x;
        }
        // SQRT
        if (x < 0) {
            raise(QStringLiteral("argument to ") + quoted(name) + QStringLiteral(" is negative"));
            return 0;
        }
        return std::sqrt(x);
    }

    double add(double a, double b)
    {
        if ((a > 0 && b > 0 && a > kOverflowLimit - b) || (a < 0 && b < 0 && a < -b - kOverflowLimit)) {
            raise(QStringLiteral("overflow detected during addition"));
            return 0;
        }
        return a + b;
    }

    double subtract(double a, double b)
    {
        if ((a < 0 && b > 0 && a < b - kOverflowLimit) || (a > 0 && b < 0 && a > b + kOverflowLimit)) {
            raise(QStringLiteral("overflow detected during subtraction"));
            return 0;
        }
        return a - b;
    }

    double multiply(double a, double b)
    {
        if (a == 0 || b == 0)
            return 0;
        const double magnitude = (std::log(std::fabs(a)) + std::log(std::fabs(b))) / std::log(10.0);
        if (magnitude < -kExponentLimit)
            return 0;
        if (magnitude > kExponentLimit) {
            raise(QStringLiteral("overflow detected during multiplication"));
            return 0;
        }
        return a * b;
    }

    double divide(double a, double b)
    {
        if (b == 0) {
            raise(QStringLiteral("division by zero attempted"));
            return 0;
        }
        if (a == 0)
            return 0;
        const double magnitude = (std::log(std::fabs(a)) - std::log(std::fabs(b))) / std::log(10.0);
        if (magnitude < -kExponentLimit)
            return 0;
        if (magnitude > kExponentLimit) {
            raise(QStringLiteral("overflow detected during division"));
            return 0;
        }
        return a / b;
    }

    const QString& text_;
    const int length_;
    int pos_ = 1;              // 1-based index of the next character; used up when pos_ > length_
    bool failed_ = false;      // set by the first error; every level returns when it sees it
    int error_pos_ = 0;        // where the first error arose
    QString message_;          // "Error:  " + message + "."
};

}  // namespace

InfixResult InfixEvaluate(const QString& text)
{
    return Parser(text).run();
}

}  // namespace client::formulas
