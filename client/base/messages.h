// The one way the client speaks to the user: every question and message goes through a
// Messages object. The windows get the Qt implementation (ui/qt_messages.h); tests get
// ScriptedMessages, which answers from a script and records every text. This library has no
// dependencies of its own, so every layer of the client can take a Messages&.
#pragma once

#include <QFlags>
#include <QString>

namespace client::base {

// The standard dialog kinds, numbered as the caption table's default titles are keyed.
enum class DialogType { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };

enum class Button : unsigned {
    Yes = 1u << 0,
    No = 1u << 1,
    Ok = 1u << 2,
    Cancel = 1u << 3,
    Abort = 1u << 4,
    Retry = 1u << 5,
    Ignore = 1u << 6,
    All = 1u << 7,
    NoToAll = 1u << 8,
    YesToAll = 1u << 9,
    Help = 1u << 10,
};
Q_DECLARE_FLAGS(Buttons, Button)
Q_DECLARE_OPERATORS_FOR_FLAGS(Buttons)

// Modal results as the callers compare them (Yes 6, No 7, OK 1, Cancel 2).
enum ModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};
int modalResultOf(Button button);

// Style record of LocalizedMessageDlg: language letter, form and text colour, font.
struct Colour {
    int red = 0, green = 0, blue = 0;
    bool operator==(const Colour&) const = default;
};
struct TMsgDlgStyle {
    QChar language;
    Colour form_colour;
    Colour text_colour;
    QString font_name;
    int font_size = 8;   // points
    bool is_bold = false, is_italic = false, is_underline = false, is_strike_out = false;
};

class Messages {
public:
    virtual ~Messages() = default;
    // A standard box of `type` with its icon and title; returns the modal result.
    virtual int show(DialogType type, const QString& text, Buttons buttons) = 0;
    // The plain message: the program's title and an OK button.
    virtual void plain(const QString& text) = 0;
    // LocalizedMessageDlg: an empty title means the type's default title in the style's language.
    virtual int localized(const QString& text, const QString& title, DialogType type, const TMsgDlgStyle& style,
                          int help_context, Buttons buttons) = 0;

    bool ask(const QString& text) { return show(DialogType::Confirmation, text, Button::Yes | Button::No) == mrYes; }
    void inform(const QString& text) { show(DialogType::Information, text, Button::Ok); }
    void warn(const QString& text) { show(DialogType::Warning, text, Button::Ok); }
    void error(const QString& text) { show(DialogType::Error, text, Button::Ok); }
};

}  // namespace client::base
