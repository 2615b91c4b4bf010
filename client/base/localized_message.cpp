#include "client/base/localized_message.h"

#include <algorithm>
#include <array>

namespace client::base {
namespace {

struct CaptionRow {
    int key;
    const char* uk;
    const char* ru;
    const char* en;
};

// Stored exactly as delivered: several texts mix Cyrillic with look-alike Latin letters
// ("Hi" is Latin H and i; "Iнфоpмацiя" has Latin I, p and i).
constexpr std::array<CaptionRow, kCaptionCount> kCaptions = {{
    {0, "Увага", "Внимание", "Warning"},
    {1, "Помилка", "Ошибка", "Error"},
    {2, "Iнфоpмацiя", "Инфоpмация", "Information"},
    {3, "Пiдтвеpдження", "Подтвеpждение", "Confirm"},
    {4, "Так", "Да", "&Yes"},
    {5, "Hi", "Hет", "&No"},
    {6, "Готово", "Готово", "&OK"},
    {7, "Вiдмова", "Отказ", "&Cancel"},
    {8, "Допомога", "Помощь", "&Help"},
    {9, "Допомоги немає", "Помощь не доступна", "No help available"},
    {10, "Допомога", "Помощь", "Help"},
    {11, "Зупинка", "Авост", "Abort"},
    {12, "Повтоpити", "Повтоpить", "&Retry"},
    {13, "Iгноpувати", "Игноpиpовать", "&Ignore"},
    {14, "Усе", "Все", "&All"},
    {15, "Нi для усiх", "Нет для всех", "&NotToAll"},
    {16, "Так для усiх", "Да для всех", "&YesToAll"},
    {17, "Готово", "Готово", "OK"},
    {18, "Вiдмова", "Отказ", "Cancel"},
    {19, "Так", "Да", "&Yes"},
    {20, "Hi", "Hет", "&No"},
    {21, "Допомога", "Помощь", "&Help"},
    {22, "Закpити", "Закpыть", "&Close"},
    {23, "Iгноpувати", "Игноpиpовать", "&Ignore"},
    {24, "Повтоpити", "Повтоpить", "&Retry"},
    {25, "Аварія", "Авост", "Abort"},
    {26, "Усе", "Все", "&All"},
}};

constexpr std::array<DialogButtonSpec, 11> kButtons = {{
    {Button::Yes, 4, "YES"},
    {Button::No, 5, "NO"},
    {Button::Ok, 6, "OK"},
    {Button::Cancel, 7, "CANCEL"},
    {Button::Abort, 11, "ABORT"},
    {Button::Retry, 12, "RETRY"},
    {Button::Ignore, 13, "IGNORE"},
    {Button::All, 14, "ALL"},
    {Button::NoToAll, 15, "NotToAll"},
    {Button::YesToAll, 16, "YesToAll"},
    {Button::Help, 8, "HELP"},
}};

TMsgDlgStyle preset(char letter, bool bold)
{
    TMsgDlgStyle s;
    s.language = QLatin1Char(letter);
    s.form_colour = {192, 192, 192};   // silver
    s.text_colour = {0, 0, 128};       // navy
    s.font_name = QStringLiteral("Ms Sans Serif");
    s.font_size = 8;
    s.is_bold = bold;
    return s;
}

}  // namespace

CaptionLanguage captionLanguage(QChar letter)
{
    if (letter == QLatin1Char('U') || letter == QLatin1Char('u'))
        return CaptionLanguage::Ukrainian;
    if (letter == QLatin1Char('R') || letter == QLatin1Char('r'))
        return CaptionLanguage::Russian;
    return CaptionLanguage::English;
}

QString dlgCaption(int key, CaptionLanguage language)
{
    for (const CaptionRow& row : kCaptions)
        if (row.key == key) {
            switch (language) {
            case CaptionLanguage::Ukrainian: return QString::fromUtf8(row.uk);
            case CaptionLanguage::Russian: return QString::fromUtf8(row.ru);
            case CaptionLanguage::English: return QString::fromUtf8(row.en);
            }
        }
    return {};
}

const TMsgDlgStyle& msgDlgPreset(int number)
{
    static const std::array<TMsgDlgStyle, 4> presets = {preset('U', false), preset('r', false), preset('u', true),
                                                        preset('r', true)};
    return presets[static_cast<std::size_t>(std::clamp(number, 1, 4) - 1)];
}

std::vector<DialogButtonSpec> dialogButtons(Buttons buttons)
{
    std::vector<DialogButtonSpec> out;
    for (const DialogButtonSpec& b : kButtons)
        if (buttons.testFlag(b.button))
            out.push_back(b);
    return out;
}

std::optional<Button> escapeButton(Buttons buttons)
{
    for (Button b : {Button::Cancel, Button::Ok, Button::No})
        if (buttons.testFlag(b))
            return b;
    return std::nullopt;
}

QString defaultTitle(DialogType type, CaptionLanguage language)
{
    const int key = static_cast<int>(type);
    return key <= 3 ? dlgCaption(key, language) : QString();
}

DialogLayout dialogLayout(QSize text, std::optional<QSize> icon, int button_count)
{
    DialogLayout layout;
    const int content_width = text.width() + 20 + (icon ? icon->width() + 10 : 0);
    const int content_height = icon ? std::max(icon->height() + 10, text.height() + 10) : text.height() + 10;
    const int row_width = button_count * (kButtonWidth + kButtonSpacing) + 22;
    layout.client = QSize(std::max({150, content_width, row_width}), std::max(55, content_height + 30 + 18));

    const int text_left = icon ? 10 + icon->width() + 10 : 10;
    int top_bottom = 0;   // bottom of the element placed at top 10
    if (icon && icon->height() > text.height()) {
        layout.icon = QRect(QPoint(10, 10), *icon);
        layout.message = QRect(QPoint(text_left, 10 + (icon->height() - text.height()) / 2), text);
        top_bottom = 10 + icon->height();
    } else {
        layout.message = QRect(QPoint(text_left, 10), text);
        if (icon)
            layout.icon = QRect(QPoint(10, 10 + (text.height() - icon->height()) / 2), *icon);
        top_bottom = 10 + text.height();
    }
    int left = layout.client.width() / 2 - row_width / 2 + 15;
    for (int i = 0; i < button_count; ++i) {
        layout.buttons.emplace_back(left, top_bottom + 10, kButtonWidth, kButtonHeight);
        left += kButtonWidth + kButtonSpacing;
    }
    return layout;
}

}  // namespace client::base
