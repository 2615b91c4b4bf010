#include "client/data/locale_format.h"

#include <utility>

#include <gtest/gtest.h>

using namespace client::data;

TEST(LocaleFormat, DatesUseTheLocalesOrderWithFourDigitYears)
{
    const QLocale uk(QLocale::Ukrainian, QLocale::Ukraine);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(formatDate(QDate(2026, 10, 1), uk), QStringLiteral("01.10.2026"));
    EXPECT_EQ(formatDate(QDate(2026, 10, 1), us), QStringLiteral("10/1/2026"));
    EXPECT_EQ(parseDate(QStringLiteral("01.10.2026"), uk), QDate(2026, 10, 1));
    EXPECT_EQ(parseDate(QStringLiteral("01.10.26"), uk), QDate(2026, 10, 1));
    // A period stored under another locale still reads.
    EXPECT_EQ(parseDate(QStringLiteral("2026-10-01"), uk), QDate(2026, 10, 1));
    EXPECT_EQ(parseDate(QStringLiteral("2026-10-01"), us), QDate(2026, 10, 1));
    EXPECT_FALSE(parseDate(QStringLiteral("32.13.2026"), uk).isValid());
    EXPECT_FALSE(parseLocaleDate(QStringLiteral("2026-10-01"), uk).isValid());
}

struct GeneralCase {
    double value;
    const char* text;
};
class GeneralFormat : public ::testing::TestWithParam<GeneralCase> {};
TEST_P(GeneralFormat, Writes15SignificantDigits)
{
    EXPECT_EQ(formatGeneral(GetParam().value), QString::fromLatin1(GetParam().text));
}
INSTANTIATE_TEST_SUITE_P(Values, GeneralFormat,
                         ::testing::Values(GeneralCase{0, "0"}, GeneralCase{12.5, "12.5"}, GeneralCase{-1.5, "-1.5"},
                                           GeneralCase{1234, "1234"}, GeneralCase{1.234, "1.234"},
                                           GeneralCase{0.1 + 0.2, "0.3"}, GeneralCase{0.00001, "0.00001"},
                                           GeneralCase{0.0000015, "1.5E-6"}, GeneralCase{1e15, "1E15"},
                                           GeneralCase{123456789012345, "123456789012345"},
                                           GeneralCase{21345.67, "21345.67"}));

TEST(LocaleFormat, GeneralFormatTakesTheSeparator)
{
    EXPECT_EQ(formatGeneral(12.5, QLatin1Char(',')), QStringLiteral("12,5"));
    EXPECT_EQ(formatGeneral(0.0000015, QLatin1Char(',')), QStringLiteral("1,5E-6"));
}

TEST(LocaleFormat, GroupDigitsGroupsOnlyPlainNumbers)
{
    const QString nb(QChar(0x00A0));
    const std::pair<const char*, QString> cases[] = {
        {"1234567,5", "1" + nb + "234" + nb + "567,5"},
        {"-1234", "-1" + nb + "234"},
        {"123", "123"},
        {"100000.25", "100" + nb + "000.25"},
        {"0,12345", "0,12345"},   // the fraction is never grouped
        {"1E15", "1E15"},
        {"1 234", "1 234"},
        {"abc", "abc"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(groupDigits(QString::fromUtf8(text)), shown) << text;
}
