// Seeded random texts over the alphabets of the evaluator and of both reference dialects: every
// text must end, with an error position inside the text (or just past it) and a finite value.

#include <random>

#include <gtest/gtest.h>

#include "client/formulas/formula_expansion.h"
#include "client/formulas/infix_evaluate.h"
#include "client/formulas/tests/formula_test_support.h"

namespace client::formulas {
namespace {

QString randomText(std::mt19937& rng, const QString& alphabet, int max_length)
{
    std::uniform_int_distribution<int> length(0, max_length);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    QString text;
    for (int n = length(rng); n > 0; --n)
        text += alphabet.at(pick(rng));
    return text;
}

TEST(FormulaRobustness, EvaluatorEndsOnAnyText)
{
    std::mt19937 rng(20261224);
    const QString alphabet = QStringLiteral("0123456789.eE+-*/(),  absqrtlnpixyz#@\t");
    for (int i = 0; i < 20000; ++i) {
        const QString text = randomText(rng, alphabet, 40);
        const InfixResult r = InfixEvaluate(text);
        ASSERT_GE(r.error_pos, 0) << text.toStdString();
        ASSERT_LE(r.error_pos, text.size() + 1) << text.toStdString();
        ASSERT_EQ(r.error_pos == 0, r.message.isEmpty()) << text.toStdString();
        ASSERT_TRUE(std::isfinite(r.value)) << text.toStdString();
    }
}

TEST(FormulaRobustness, ExpansionEndsOnAnyText)
{
    std::mt19937 rng(7);
    const QString alphabet = QStringLiteral("0123456789,,,,+-*/()#@x ");
    const testing::MapCellValues values{{{3, 1}, 1.5}, {{1, 2}, -2}};
    const testing::MapCellSums sums{{{1, 3, 1}, 4}};
    for (int i = 0; i < 20000; ++i) {
        const QString text = randomText(rng, alphabet, 30);
        for (const Expansion& e : {RazbExpand(text, values, {}), RazbFlagExpand(text, sums, {})}) {
            ASSERT_EQ(e.ok(), e.error_pos == 0) << text.toStdString();
            ASSERT_LE(e.error_pos, text.size()) << text.toStdString();
            ASSERT_TRUE(std::isfinite(InfixEvaluate(e.text).value)) << text.toStdString();
        }
    }
}

}  // namespace
}  // namespace client::formulas
