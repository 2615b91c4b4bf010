// Messages on the screen: standard boxes through QMessageBox with Ukrainian titles and button
// texts, the plain message under the program's title, and LocalizedMessageDlg.
#pragma once

#include "client/shell/messages.h"

namespace client::shell {

class QtMessages : public Messages {
public:
    // Every box belongs to the active window.
    int show(DialogType type, const QString& text, Buttons buttons) override;
    void plain(const QString& text) override;
    int localized(const QString& text, const QString& title, DialogType type, const TMsgDlgStyle& style, int help_context,
                  Buttons buttons) override;
};

}  // namespace client::shell
