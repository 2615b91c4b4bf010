// Messages on the screen: standard boxes through QMessageBox with Ukrainian titles and button
// texts, the plain message under the program's title, and LocalizedMessageDlg.
#pragma once

#include "client/base/messages.h"

namespace client::shell {

class QtMessages : public client::base::Messages {
public:
    // Every box belongs to the active window.
    int show(client::base::DialogType type, const QString& text, client::base::Buttons buttons) override;
    void plain(const QString& text) override;
    int localized(const QString& text, const QString& title, client::base::DialogType type,
                  const client::base::TMsgDlgStyle& style, int help_context, client::base::Buttons buttons) override;
};

}  // namespace client::shell
