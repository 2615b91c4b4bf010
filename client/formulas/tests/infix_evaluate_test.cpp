#include "client/formulas/infix_evaluate.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace client::formulas {
namespace {

const double kPi = 4 * std::atan(1.0);

struct ValueCase {
    const char* text;
    double value;
};

class InfixValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(InfixValues, Computes)
{
    SCOPED_TRACE(GetParam().text);
    const InfixResult result = InfixEvaluate(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(result.error_pos, 0) << result.message.toStdString();
    EXPECT_TRUE(result.message.isEmpty());
    EXPECT_NEAR(result.value, GetParam().value, 1e-12 * std::max(1.0, std::fabs(GetParam().value)));
}

INSTANTIATE_TEST_SUITE_P(Arithmetic, InfixValues, ::testing::Values(
    ValueCase{"2+3*4", 14}, ValueCase{"(2+3)*4", 20}, ValueCase{"7/2", 3.5},
    ValueCase{"  2 * ( 3 + 4 )  ", 14},
    ValueCase{"-2*3", -6}, ValueCase{"-2+3", 1}, ValueCase{"+5", 5},
    ValueCase{"10-2-3", 5}, ValueCase{"24/4/3", 2},        // left to right
    ValueCase{"2*(-3)", -6}, ValueCase{"(100)+(40)-((15)*2)", 110}, ValueCase{"(-12.5)", -12.5}));

INSTANTIATE_TEST_SUITE_P(Numbers, InfixValues, ::testing::Values(
    ValueCase{"1.234", 1.234}, ValueCase{"12.5e2", 1250}, ValueCase{"1e+3", 1000}, ValueCase{"1.5E-6", 1.5e-6},
    ValueCase{"0.1e-37", 0},                                 // below 10^-37: zero, no error
    ValueCase{"0e5", 0},
    ValueCase{"0*1e30", 0},
    ValueCase{"1000000000000000000000000000000000000", 1e36}));

INSTANTIATE_TEST_SUITE_P(Functions, InfixValues, ::testing::Values(
    ValueCase{"abs(-2)", 2}, ValueCase{"ABS (-2)", 2}, ValueCase{"pi", kPi}, ValueCase{"Pi", kPi},
    ValueCase{"sqr(3)", 9}, ValueCase{"sqrt(16)", 4}, ValueCase{"ln(1)", 0}, ValueCase{"exp(0)", 1},
    ValueCase{"cos(0)", 1}, ValueCase{"sin(0)", 0}, ValueCase{"arctan(1)", kPi / 4},
    ValueCase{"exp(-100)", 0},                               // e^-100 is below 10^-37
    ValueCase{"sqr(1e-20)", 0}, ValueCase{"sqr(0)", 0}, ValueCase{"2*abs((-3)+1)", 4}));

struct ErrorCase {
    const char* text;
    const char* message;       // the text between "Error:  " and the final "."
    int error_pos;
    double value;              // what the interrupted levels had reached
};

class InfixErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(InfixErrors, StopAtFirstError)
{
    const ErrorCase& c = GetParam();
    SCOPED_TRACE(c.text);
    const InfixResult result = InfixEvaluate(QString::fromUtf8(c.text));
    EXPECT_EQ(result.message.toStdString(), std::string("Error:  ") + c.message + ".");
    EXPECT_EQ(result.error_pos, c.error_pos);
    EXPECT_DOUBLE_EQ(result.value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Parser, InfixErrors, ::testing::Values(
    ErrorCase{"", "end of expression encountered where simple expression expected", 1, 0},
    ErrorCase{"   ", "end of expression encountered where simple expression expected", 4, 0},
    ErrorCase{"-", "end of expression encountered where term was expected", 2, 0},
    ErrorCase{"2+", "end of expression encountered where term was expected", 3, 2},
    ErrorCase{"2*", "end of expression encountered where factor expected", 3, 2},
    ErrorCase{"(", "end of expression encountered where simple expression expected", 2, 0},
    ErrorCase{"(2", "end of expression encountered where \")\" was expected", 3, 2},
    ErrorCase{"(2;", "expression not followed by \")\"", 3, 2},
    ErrorCase{"2*-3", "function, unsigned number, or \"(\" expected", 3, 2},
    ErrorCase{"2--3", "function, unsigned number, or \"(\" expected", 3, 2},
    ErrorCase{".5", "function, unsigned number, or \"(\" expected", 1, 0},
    ErrorCase{"(2\t)", "expression not followed by \")\"", 3, 2}));

INSTANTIATE_TEST_SUITE_P(NumberReader, InfixErrors, ::testing::Values(
    ErrorCase{"2.", "end of expression encountered where decimal part expected", 3, 0},
    ErrorCase{"2.x", "decimal part of real number is missing", 3, 0},
    ErrorCase{"2e", "end of expression encountered where exponent expected", 3, 0},
    ErrorCase{"2e+", "end of expression encountered where exponent magnitude expected", 4, 0},
    ErrorCase{"2ex", "nonnumeric exponent encountered", 3, 0},
    ErrorCase{"1e38", "magnitude of exponent is too large", 5, 0},
    ErrorCase{"1e-38", "magnitude of exponent is too large", 6, 0},   // magnitude tested before sign
    ErrorCase{"10e37", "constant is too big", 6, 0},
    // 1 and 37 zeros is 10^37; the 38th zero meets a value above 10^36 and is refused.
    ErrorCase{"100000000000000000000000000000000000000", "constant is too big", 39, 0},
    ErrorCase{"7+100000000000000000000000000000000000000", "constant is too big", 41, 7}));

INSTANTIATE_TEST_SUITE_P(Operations, InfixErrors, ::testing::Values(
    ErrorCase{"5/0", "division by zero attempted", 4, 0},
    ErrorCase{"0/0", "division by zero attempted", 4, 0},
    ErrorCase{"3+5/0", "division by zero attempted", 6, 3},           // "+" with a failed operand is not applied
    ErrorCase{"2*3+1/0", "division by zero attempted", 8, 6},
    ErrorCase{"2*(3+5/0)", "division by zero attempted", 9, 2},
    ErrorCase{"-(3+5/0)", "division by zero attempted", 8, 3},        // the leading sign is not applied either
    ErrorCase{"1+5e36+6e36", "overflow detected during addition", 12, 0},  // the failing step yields 0
    ErrorCase{"(-5e36)-6e36", "overflow detected during subtraction", 13, 0},
    ErrorCase{"5e36-(-6e36)", "overflow detected during subtraction", 13, 0},
    ErrorCase{"(-5e36)+(-6e36)", "overflow detected during addition", 16, 0},
    ErrorCase{"4+1e20*1e20", "overflow detected during multiplication", 12, 4},
    ErrorCase{"1e20/1e-20", "overflow detected during division", 11, 0}));

INSTANTIATE_TEST_SUITE_P(Functions, InfixErrors, ::testing::Values(
    ErrorCase{"SQRT(4,9)", "extraneous argument supplied to function \"SQRT\"", 10, 0},
    ErrorCase{"pi(1)", "extraneous argument supplied to function \"PI\"", 6, 0},
    ErrorCase{"PI()", "function, unsigned number, or \"(\" expected", 4, 0},   // empty argument, before the lookup
    ErrorCase{"abs", "argument to \"ABS\" is missing", 4, 0},
    ErrorCase{"abs(1", "\")\" to terminate function arguments is missing", 6, 0},
    ErrorCase{"abs(1;2)", "comma missing from function arguments", 6, 0},
    ErrorCase{"foo(1)", "the function \"FOO\" is unrecognized", 7, 0},
    ErrorCase{"log2(8)", "the function \"LOG\" is unrecognized", 4, 0},    // digits end a name
    ErrorCase{"exp(100)", "overflow detected while calculating \"EXP\"", 9, 0},
    ErrorCase{"sqr(1e20)", "overflow detected during calculation of \"SQR\"", 10, 0},
    ErrorCase{"4+ln(0)", "argument to \"LN\" is other than positive", 8, 4},
    ErrorCase{"sqrt(-1)", "argument to \"SQRT\" is negative", 9, 0},
    ErrorCase{"2*abs(5/0)", "division by zero attempted", 10, 2}));

TEST(InfixEvaluate, GarbageAfterCompleteExpression)
{
    // Not a parser error: the message carries no final point.
    for (const auto& [text, pos, value] : {std::tuple{"1.5.2", 4, 1.5}, std::tuple{"2 3", 3, 2.0},
                                           std::tuple{"(1)(2)", 4, 1.0}, std::tuple{"2\t+3", 2, 2.0}}) {
        SCOPED_TRACE(text);
        const InfixResult result = InfixEvaluate(QString::fromUtf8(text));
        EXPECT_EQ(result.message, QStringLiteral("Error:  expression followed by garbage"));
        EXPECT_EQ(result.error_pos, pos);
        EXPECT_DOUBLE_EQ(result.value, value);
    }
}

TEST(InfixEvaluate, BlanksOnlyBetweenTokens)
{
    EXPECT_EQ(InfixEvaluate(QStringLiteral("1 2")).error_pos, 3);        // not inside a number
    EXPECT_EQ(InfixEvaluate(QStringLiteral("ab s(1)")).message,           // nor inside a name
              QStringLiteral("Error:  the function \"AB\" is unrecognized."));
    EXPECT_EQ(InfixEvaluate(QStringLiteral("\t1")).error_pos, 1);        // only character 32 is a blank
}

TEST(InfixEvaluate, LongTextIsEvaluatedWhole)
{
    QString text = QStringLiteral("0");
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("+(1.5)");
    ASSERT_GT(text.size(), 255);
    const InfixResult result = InfixEvaluate(text);
    EXPECT_EQ(result.error_pos, 0);
    EXPECT_DOUBLE_EQ(result.value, 300);
}

TEST(InfixEvaluate, DeepNestingEnds)
{
    // Every level consumes a character, so nesting is bounded by the text; a few thousand
    // levels stay well within the stack.
    const QString text = QString(2000, QLatin1Char('(')) + QStringLiteral("7") + QString(2000, QLatin1Char(')'));
    EXPECT_DOUBLE_EQ(InfixEvaluate(text).value, 7);
}

}  // namespace
}  // namespace client::formulas
