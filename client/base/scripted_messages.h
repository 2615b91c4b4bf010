// Messages for tests: every text shown is recorded; answers come from a script, one per dialog,
// and an unscripted dialog takes its safe way out (OK when offered, else No, else Cancel). A
// plain message offers no choice and takes no answer.
#pragma once

#include <deque>
#include <vector>

#include <QStringList>

#include "client/base/messages.h"

namespace client::base {

class ScriptedMessages : public Messages {
public:
    enum class Kind { Box, Plain, Localized };
    struct Shown {
        Kind kind;
        DialogType type;
        QString text;
        QString title;
        Buttons buttons;
    };

    void script(int modal_result) { answers_.push_back(modal_result); }

    int show(DialogType type, const QString& text, Buttons buttons) override;
    void plain(const QString& text) override;
    int localized(const QString& text, const QString& title, DialogType type, const TMsgDlgStyle& style, int help_context,
                  Buttons buttons) override;

    const std::vector<Shown>& shown() const { return shown_; }
    QStringList texts() const;
    int unanswered() const { return static_cast<int>(answers_.size()); }

private:
    int next(Buttons buttons);
    std::deque<int> answers_;
    std::vector<Shown> shown_;
};

}  // namespace client::base
