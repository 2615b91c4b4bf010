#include "client/base/localized_message.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace client::base;

TEST(LocalizedMessage, PresetsShareColoursAndFont)
{
    const char letters[] = {'U', 'r', 'u', 'r'};
    const bool bold[] = {false, false, true, true};
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const TMsgDlgStyle& s = msgDlgPreset(n);
        EXPECT_EQ(s.language, QLatin1Char(letters[n - 1]));
        EXPECT_EQ(s.form_colour, (Colour{192, 192, 192}));
        EXPECT_EQ(s.text_colour, (Colour{0, 0, 128}));
        EXPECT_EQ(s.font_name, QStringLiteral("Ms Sans Serif"));
        EXPECT_EQ(s.font_size, 8);
        EXPECT_EQ(s.is_bold, bold[n - 1]);
        EXPECT_FALSE(s.is_italic || s.is_underline || s.is_strike_out);
    }
}

TEST(LocalizedMessage, CaptionTableByLanguageLetter)
{
    EXPECT_EQ(captionLanguage(QLatin1Char('U')), CaptionLanguage::Ukrainian);
    EXPECT_EQ(captionLanguage(QLatin1Char('u')), CaptionLanguage::Ukrainian);
    EXPECT_EQ(captionLanguage(QLatin1Char('R')), CaptionLanguage::Russian);
    EXPECT_EQ(captionLanguage(QLatin1Char('r')), CaptionLanguage::Russian);
    EXPECT_EQ(captionLanguage(QLatin1Char('E')), CaptionLanguage::English);
    EXPECT_EQ(captionLanguage(QLatin1Char('x')), CaptionLanguage::English);

    // Texts stay exactly as stored, Latin look-alikes included.
    EXPECT_EQ(dlgCaption(5, CaptionLanguage::Ukrainian), QStringLiteral("Hi"));
    EXPECT_EQ(dlgCaption(5, CaptionLanguage::Ukrainian).at(0).unicode(), u'H');
    EXPECT_EQ(dlgCaption(2, CaptionLanguage::Ukrainian), QString::fromUtf8("Iнфоpмацiя"));
    EXPECT_EQ(dlgCaption(5, CaptionLanguage::Russian), QString::fromUtf8("Hет"));
    EXPECT_EQ(dlgCaption(25, CaptionLanguage::Ukrainian), QString::fromUtf8("Аварія"));
    EXPECT_EQ(dlgCaption(22, CaptionLanguage::English), QStringLiteral("&Close"));
    EXPECT_EQ(dlgCaption(27, CaptionLanguage::Ukrainian), QString());
    EXPECT_EQ(dlgCaption(-1, CaptionLanguage::English), QString());
    for (int key = 0; key < kCaptionCount; ++key)
        EXPECT_FALSE(dlgCaption(key, CaptionLanguage::Russian).isEmpty()) << key;

    EXPECT_EQ(defaultTitle(DialogType::Warning, CaptionLanguage::Ukrainian), QString::fromUtf8("Увага"));
    EXPECT_EQ(defaultTitle(DialogType::Confirmation, CaptionLanguage::English), QStringLiteral("Confirm"));
    EXPECT_EQ(defaultTitle(DialogType::Custom, CaptionLanguage::Ukrainian), QString());
}

TEST(LocalizedMessage, ButtonsInTableOrderWithNamesAndResults)
{
    const auto all = dialogButtons(Buttons(0x7FF));
    ASSERT_EQ(all.size(), 11u);
    QStringList names;
    for (const auto& b : all)
        names << QString::fromLatin1(b.name);
    EXPECT_EQ(names.join(QLatin1Char(',')), QStringLiteral("YES,NO,OK,CANCEL,ABORT,RETRY,IGNORE,ALL,NotToAll,YesToAll,HELP"));
    const auto help_yes = dialogButtons(Button::Help | Button::Yes);
    EXPECT_EQ(help_yes[0].button, Button::Yes);
    EXPECT_EQ(help_yes[1].caption_key, 8);
    EXPECT_EQ(modalResultOf(Button::Yes), 6);
    EXPECT_EQ(modalResultOf(Button::No), 7);
    EXPECT_EQ(modalResultOf(Button::Ok), 1);
    EXPECT_EQ(modalResultOf(Button::Cancel), 2);

    EXPECT_EQ(escapeButton(Button::No | Button::Cancel), Button::Cancel);
    EXPECT_EQ(escapeButton(Button::Ok), Button::Ok);
    EXPECT_EQ(escapeButton(Button::Yes | Button::No), Button::No);
    EXPECT_EQ(escapeButton(Button::Yes), std::nullopt);
}

struct LayoutCase {
    QSize text;
    std::optional<QSize> icon;
    int buttons;
    QSize client;
    QPoint message, icon_at, first_button;
};
class DialogLayoutSums : public ::testing::TestWithParam<LayoutCase> {};
TEST_P(DialogLayoutSums, FollowTheRules)
{
    const LayoutCase& c = GetParam();
    const DialogLayout l = dialogLayout(c.text, c.icon, c.buttons);
    EXPECT_EQ(l.client, c.client);
    EXPECT_EQ(l.message.topLeft(), c.message);
    EXPECT_EQ(l.message.size(), c.text);
    if (c.icon)
        EXPECT_EQ(l.icon->topLeft(), c.icon_at);
    else
        EXPECT_FALSE(l.icon.has_value());
    ASSERT_EQ(static_cast<int>(l.buttons.size()), c.buttons);
    EXPECT_EQ(l.buttons[0].topLeft(), c.first_button);
    for (std::size_t i = 1; i < l.buttons.size(); ++i) {
        EXPECT_EQ(l.buttons[i].left(), l.buttons[i - 1].left() + 96 + 8);
        EXPECT_EQ(l.buttons[i].size(), QSize(96, 30));
    }
}
INSTANTIATE_TEST_SUITE_P(
    Cases, DialogLayoutSums,
    ::testing::Values(
        // Icon taller than one line of text: icon at top 10, text centred on it.
        // width = max(150, 200+20+32+10=262, 2*104+22=230); height = max(55, max(42, 23)+48 = 90)
        LayoutCase{QSize(200, 13), QSize(32, 32), 2, QSize(262, 90), QPoint(52, 19), QPoint(10, 10), QPoint(131 - 115 + 15, 52)},
        // Text taller than the icon: text at top 10, icon centred on the text.
        LayoutCase{QSize(300, 65), QSize(32, 32), 1, QSize(362, 123), QPoint(52, 10), QPoint(10, 26), QPoint(181 - 63 + 15, 85)},
        // No icon, short text: the minimum size and the button row decide.
        LayoutCase{QSize(40, 13), std::nullopt, 1, QSize(150, 71), QPoint(10, 10), QPoint(), QPoint(75 - 63 + 15, 33)},
        // Many buttons: the row is the widest part.
        LayoutCase{QSize(100, 13), std::nullopt, 4, QSize(438, 71), QPoint(10, 10), QPoint(), QPoint(219 - 219 + 15, 33)}));
