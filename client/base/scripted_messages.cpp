#include "client/base/scripted_messages.h"

namespace client::base {

int modalResultOf(Button button)
{
    switch (button) {
    case Button::Yes: return mrYes;
    case Button::No: return mrNo;
    case Button::Ok: return mrOk;
    case Button::Cancel: return mrCancel;
    case Button::Abort: return mrAbort;
    case Button::Retry: return mrRetry;
    case Button::Ignore: return mrIgnore;
    case Button::All: return mrAll;
    case Button::NoToAll: return mrNoToAll;
    case Button::YesToAll: return mrYesToAll;
    case Button::Help: return mrNone;
    }
    return mrNone;
}

int ScriptedMessages::next(Buttons buttons)
{
    if (!answers_.empty()) {
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    if (buttons.testFlag(Button::Ok))
        return mrOk;
    if (buttons.testFlag(Button::No))
        return mrNo;
    return mrCancel;
}

int ScriptedMessages::show(DialogType type, const QString& text, Buttons buttons)
{
    shown_.push_back({Kind::Box, type, text, {}, buttons});
    return next(buttons);
}

void ScriptedMessages::plain(const QString& text)
{
    shown_.push_back({Kind::Plain, DialogType::Custom, text, {}, Button::Ok});
}

int ScriptedMessages::localized(const QString& text, const QString& title, DialogType type, const TMsgDlgStyle&, int,
                                Buttons buttons)
{
    shown_.push_back({Kind::Localized, type, text, title, buttons});
    return next(buttons);
}

QStringList ScriptedMessages::texts() const
{
    QStringList out;
    for (const Shown& s : shown_)
        out << s.text;
    return out;
}

}  // namespace client::base
