// LocalizedMessageDlg: the client's own message dialog with Ukrainian, Russian or English button
// captions, laid out by the rules of client/base/localized_message.h in the style's colours and
// font. Widgets carry the names "Message", "Image" and the button names ("YES", "NO", ...).
#pragma once

#include <memory>

#include <QDialog>

#include "client/base/localized_message.h"

namespace client::shell {

class LocalizedDialog : public QDialog {
    Q_OBJECT
public:
    LocalizedDialog(const QString& message, const QString& title, client::base::DialogType type,
                    const client::base::TMsgDlgStyle& style, int help_context, client::base::Buttons buttons,
                    QWidget* parent = nullptr);
    void reject() override;   // Esc and the window's close box: the escape button's result

private:
    std::optional<client::base::Button> escape_;
};

// Shows the dialog modally and returns the modal result of the button pressed. `left` and
// `top` place it when not negative; otherwise it is centred on the screen.
int LocalizedMessageDlg(const QString& message, const QString& title, client::base::DialogType type,
                        const client::base::TMsgDlgStyle& style, int help_context, client::base::Buttons buttons,
                        int left = -1, int top = -1, QWidget* parent = nullptr);

}  // namespace client::shell
