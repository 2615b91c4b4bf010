#include "client/formulas/formula_expansion.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "client/formulas/infix_evaluate.h"
#include "client/formulas/number_text.h"
#include "client/formulas/tests/formula_test_support.h"

namespace client::formulas {
namespace {

using testing::commaLocale;
using testing::MapCellSums;
using testing::MapCellValues;
using testing::pointLocale;

TEST(NumberText, GeneralFormatWithFifteenDigits)
{
    struct Case {
        double value;
        const char* point;
        const char* comma;
    };
    for (const Case& c : {Case{0, "0", "0"}, Case{100, "100", "100"}, Case{1234.5, "1234.5", "1234,5"},
                          Case{-12.5, "-12.5", "-12,5"}, Case{0.1 + 0.2, "0.3", "0,3"},
                          Case{1.0 / 3, "0.333333333333333", "0,333333333333333"},
                          Case{2000.0 / 3, "666.666666666667", "666,666666666667"},
                          Case{0.00001, "0.00001", "0,00001"}, Case{0.0000099, "9.9E-6", "9,9E-6"},
                          Case{1.5e-6, "1.5E-6", "1,5E-6"}, Case{-2e-7, "-2E-7", "-2E-7"},
                          Case{123456789012345, "123456789012345", "123456789012345"},
                          Case{1234567890123456, "1.23456789012346E15", "1,23456789012346E15"},
                          Case{999999999999999.9, "1E15", "1E15"}, Case{1e20, "1E20", "1E20"}}) {
        SCOPED_TRACE(c.point);
        EXPECT_EQ(formatGeneral15(c.value, pointLocale()), QString::fromUtf8(c.point));
        EXPECT_EQ(formatGeneral15(c.value, commaLocale()), QString::fromUtf8(c.comma));
        // Whatever the notation, the evaluator reads the text back (after the separator swap).
        const InfixResult back = InfixEvaluate(toEvaluatorText(formatGeneral15(c.value, commaLocale()), commaLocale()));
        EXPECT_EQ(back.error_pos, 0);
        EXPECT_NEAR(back.value, c.value, 1e-13 * std::max(1.0, std::fabs(c.value)));
    }
}

TEST(NumberText, ReportFormats)
{
    EXPECT_EQ(formatUpToDecimals(100, 3, pointLocale()), QStringLiteral("100"));
    EXPECT_EQ(formatUpToDecimals(12.3456, 3, pointLocale()), QStringLiteral("12.346"));
    EXPECT_EQ(formatUpToDecimals(-1.5, 2, commaLocale()), QStringLiteral("-1,5"));
    EXPECT_EQ(formatUpToDecimals(-0.0001, 3, pointLocale()), QStringLiteral("0"));
    EXPECT_EQ(formatUpToDecimals(1234567.25, 2, commaLocale()), QStringLiteral("1234567,25"));
    EXPECT_EQ(formatOneDecimal(12, commaLocale()), QStringLiteral("12,0"));
    EXPECT_EQ(formatOneDecimal(-0.01, pointLocale()), QStringLiteral("0.0"));
}

TEST(NumberText, SeparatorRoundTrip)
{
    EXPECT_EQ(toEvaluatorText(QStringLiteral("(1,5)+(2)"), commaLocale()), QStringLiteral("(1.5)+(2)"));
    EXPECT_EQ(toDisplayText(QStringLiteral("(1.5)+(2)"), commaLocale()), QStringLiteral("(1,5)+(2)"));
    EXPECT_EQ(toEvaluatorText(QStringLiteral("(1.5)"), pointLocale()), QStringLiteral("(1.5)"));
    EXPECT_EQ(toDisplayText(QStringLiteral("(1.5)"), pointLocale()), QStringLiteral("(1.5)"));
}

struct InFormCase {
    const char* formula;
    int reporting_type;
    bool is_comma;
    const char* text;      // expected expansion
    double value;          // what the evaluator makes of it after the separator swap
};

class RazbExpandCases : public ::testing::TestWithParam<InFormCase> {};

TEST_P(RazbExpandCases, Expands)
{
    const InFormCase& c = GetParam();
    SCOPED_TRACE(c.formula);
    // Column 3 rows 10 and 11, column 4 row 12 of form 5; column 6 row 1 holds a negative value.
    const MapCellValues values{{{3, 10}, 100}, {{3, 11}, 40}, {{4, 12}, 15}, {{6, 1}, -12.5}, {{7, 7}, 1234}};
    const QLocale locale = c.is_comma ? commaLocale() : pointLocale();
    const Expansion e = RazbExpand(QString::fromUtf8(c.formula), values, {c.reporting_type, locale});
    ASSERT_TRUE(e.ok()) << e.error.toStdString();
    EXPECT_EQ(e.text, QString::fromUtf8(c.text));
    const InfixResult r = InfixEvaluate(toEvaluatorText(e.text, locale));
    EXPECT_NEAR(r.value, c.value, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(InForm, RazbExpandCases, ::testing::Values(
    InFormCase{"5,3,10,+5,3,11,-(5,4,12,*#2@)", 1, false, "(100)+(40)-((15)*2)", 110},
    InFormCase{"5,3,10,+5,9,9,", 1, false, "(100)+(0)", 100},                  // no stored row counts as 0
    InFormCase{"5,6,1,*#2@", 1, false, "(-12.5)*2", -25},
    InFormCase{"5,6,1,*#2@", 1, true, "(-12,5)*2", -25},
    InFormCase{"5,7,7,", 2, false, "(1.234)", 1.234},                          // thousands
    InFormCase{"5,7,7,", 2, true, "(1,234)", 1.234},
    InFormCase{"5,7,7,", 1, true, "(1234)", 1234},
    InFormCase{"(5,3,10,+5,3,11,)", 1, false, "((100)+(40))", 140},            // a closing ")" ends it
    InFormCase{"5,3,10,/#1,5@", 1, true, "(100)/1,5", 100 / 1.5},              // constant typed with a comma
    InFormCase{"any, 3 ,10,", 1, false, "(100)", 100}));                       // the form field is skipped

TEST(RazbExpand, EndsWhateverTheLastToken)
{
    const MapCellValues values{{{3, 10}, 100}};
    EXPECT_EQ(RazbExpand(QStringLiteral("5,3,10,+"), values, {}).text, QStringLiteral("(100)+"));
    EXPECT_EQ(RazbExpand(QStringLiteral("#7@"), values, {}).text, QStringLiteral("7"));
    EXPECT_EQ(RazbExpand(QString(), values, {}).text, QString());
}

TEST(RazbExpand, UnreadableFormulaIsAnErrorNotAStall)
{
    struct Case {
        const char* formula;
        int error_pos;
        const char* partial;
    };
    const MapCellValues values{{{3, 10}, 100}};
    for (const Case& c : {Case{"#2", 1, ""}, Case{"5,3,10,+#3", 9, "(100)+"}, Case{"5,x,10,", 3, ""},
                          Case{"5,3,1.5,", 5, ""}, Case{"5,3,10", 1, ""}, Case{"5,3,10,-5", 9, "(100)-"}}) {
        SCOPED_TRACE(c.formula);
        const Expansion e = RazbExpand(QString::fromUtf8(c.formula), values, {});
        EXPECT_FALSE(e.ok());
        EXPECT_EQ(e.error_pos, c.error_pos);
        EXPECT_EQ(e.text, QString::fromUtf8(c.partial));
    }
}

TEST(RazbFlagExpand, ChainOfReferences)
{
    const MapCellSums sums{{{10, 3, 5}, 12.5}, {{11, 3, 5}, 1234}, {{12, 4, 1}, -7}};
    struct Case {
        const char* formula;
        int reporting_type;
        bool is_comma;
        const char* text;
        double value;
    };
    for (const Case& c : {Case{"10,3,5,+11,3,5,", 1, false, "(12.5)+(1234)", 1246.5},
                          Case{"10,3,5,+11,3,5,", 1, true, "(12,5)+(1234)", 1246.5},
                          Case{"10,3,5,+11,3,5,", 2, true, "(0,0125)+(1,234)", 1.2465},
                          Case{"10,3,5,-99,1,1,", 1, false, "(12.5)-(0)", 12.5},     // a form without values
                          Case{"12,4,1,*10,3,5,", 1, false, "(-7)*(12.5)", -87.5},
                          Case{"10,3,5,+", 1, false, "(12.5)+", 12.5}}) {
        SCOPED_TRACE(c.formula);
        const QLocale locale = c.is_comma ? commaLocale() : pointLocale();
        const Expansion e = RazbFlagExpand(QString::fromUtf8(c.formula), sums, {c.reporting_type, locale});
        ASSERT_TRUE(e.ok()) << e.error.toStdString();
        EXPECT_EQ(e.text, QString::fromUtf8(c.text));
        EXPECT_NEAR(InfixEvaluate(toEvaluatorText(e.text, locale)).value, c.value, 1e-9);
    }
}

TEST(RazbFlagExpand, UnreadableReferenceIsAnError)
{
    const MapCellSums sums;
    for (const auto& [formula, pos] : {std::pair{"x,3,5,", 1}, std::pair{"10,3,5,+1O,3,5,", 9},
                                       std::pair{"10,3,", 1}, std::pair{"10,3,5,+11,z,5,", 12}}) {
        SCOPED_TRACE(formula);
        const Expansion e = RazbFlagExpand(QString::fromUtf8(formula), sums, {});
        EXPECT_FALSE(e.ok());
        EXPECT_EQ(e.error_pos, pos);
    }
    EXPECT_EQ(formulaErrorMessage(QStringLiteral("Рядок 010")),
              QStringLiteral("Помилка у формулі: Рядок 010\n\rВведіть формулу заново."));
}

TEST(FormulaExpansion, NonFiniteStoredValueIsAnError)
{
    // No text could carry it to the evaluator; the formula is reported instead.
    const MapCellValues values{{{3, 10}, std::numeric_limits<double>::quiet_NaN()}};
    const Expansion in_form = RazbExpand(QStringLiteral("#1@+5,3,10,"), values, {});
    EXPECT_FALSE(in_form.ok());
    EXPECT_EQ(in_form.error_pos, 5);
    const MapCellSums sums{{{10, 3, 5}, std::numeric_limits<double>::infinity()}};
    const Expansion inter_form = RazbFlagExpand(QStringLiteral("11,1,1,+10,3,5,"), sums, {});
    EXPECT_FALSE(inter_form.ok());
    EXPECT_EQ(inter_form.error_pos, 9);
}

TEST(ParseFlagReferences, FieldsAndOperators)
{
    const FlagReferences parsed = parseFlagReferences(QStringLiteral("10,3,5,+11,4,6,"));
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed.references.size(), 2u);
    EXPECT_EQ(parsed.references[0].kod_form, 10);
    EXPECT_EQ(parsed.references[0].op, QLatin1Char('+'));
    EXPECT_EQ(parsed.references[1].nomer_col, 4);
    EXPECT_EQ(parsed.references[1].nomer_row, 6);
    EXPECT_TRUE(parsed.references[1].op.isNull());
}

}  // namespace
}  // namespace client::formulas
