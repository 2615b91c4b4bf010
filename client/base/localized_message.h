// What LocalizedMessageDlg shows, apart from drawing it: the four style presets, the caption
// table in three languages, the buttons in their order with names and results, and the layout
// arithmetic (sizes in pixels at 96 dpi). The window (ui/localized_message_dlg.h) measures the
// text and the icon and places its widgets where dialogLayout() says.
#pragma once

#include <optional>
#include <vector>

#include <QRect>
#include <QSize>
#include <QString>

#include "client/base/messages.h"

namespace client::base {

enum class CaptionLanguage { Ukrainian, Russian, English };
CaptionLanguage captionLanguage(QChar letter);   // "U"/"u", "R"/"r", anything else

// Caption table lookup: an empty text for a key that is not in the table.
QString dlgCaption(int key, CaptionLanguage language);
inline constexpr int kCaptionCount = 27;

// Presets 1 to 4; preset 1 is the main window's.
const TMsgDlgStyle& msgDlgPreset(int number);

struct DialogButtonSpec {
    Button button;
    int caption_key;
    const char* name;   // objectName of the button
};
// The buttons of `buttons` in layout order.
std::vector<DialogButtonSpec> dialogButtons(Buttons buttons);
// The button Esc presses: Cancel, else OK, else No; none otherwise.
std::optional<Button> escapeButton(Buttons buttons);

QString defaultTitle(DialogType type, CaptionLanguage language);   // empty for Custom

inline constexpr int kButtonWidth = 96;
inline constexpr int kButtonHeight = 30;
inline constexpr int kButtonSpacing = 8;

struct DialogLayout {
    QSize client;
    QRect message;
    std::optional<QRect> icon;
    std::vector<QRect> buttons;
};
// `text` is the message measured word-wrapped at half the screen's width.
DialogLayout dialogLayout(QSize text, std::optional<QSize> icon, int button_count);

}  // namespace client::base
