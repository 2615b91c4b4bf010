#include "client/shell/ui/qt_messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "client/shell/ui/localized_message_dlg.h"

using client::base::Button;
using client::base::Buttons;
using client::base::DialogType;
using client::base::TMsgDlgStyle;
using client::base::modalResultOf;
using client::base::mrCancel;
using client::base::mrNo;
using client::base::mrOk;

namespace client::shell {
namespace {

struct BoxButton {
    Button button;
    QMessageBox::StandardButton standard;
    const char* text;
};
constexpr BoxButton kBoxButtons[] = {
    {Button::Yes, QMessageBox::Yes, "Так"},
    {Button::No, QMessageBox::No, "Ні"},
    {Button::Ok, QMessageBox::Ok, "OK"},
    {Button::Cancel, QMessageBox::Cancel, "Скасувати"},
    {Button::Abort, QMessageBox::Abort, "Перервати"},
    {Button::Retry, QMessageBox::Retry, "Повторити"},
    {Button::Ignore, QMessageBox::Ignore, "Пропустити"},
    {Button::All, QMessageBox::YesToAll, "Усі"},
    {Button::NoToAll, QMessageBox::NoToAll, "Ні для всіх"},
    {Button::YesToAll, QMessageBox::SaveAll, "Так для всіх"},
    {Button::Help, QMessageBox::Help, "Довідка"},
};

}  // namespace

int QtMessages::show(DialogType type, const QString& text, Buttons buttons)
{
    QMessageBox box(QApplication::activeWindow());
    switch (type) {
    case DialogType::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("Увага"));
        break;
    case DialogType::Error:
        box.setIcon(QMessageBox::Critical);
        box.setWindowTitle(QStringLiteral("Помилка"));
        break;
    case DialogType::Information:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QStringLiteral("Інформація"));
        break;
    case DialogType::Confirmation:
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(QStringLiteral("Підтвердження"));
        break;
    case DialogType::Custom:
        box.setWindowTitle(QApplication::applicationDisplayName());
        break;
    }
    box.setText(text);
    for (const BoxButton& b : kBoxButtons)
        if (buttons.testFlag(b.button))
            box.addButton(b.standard)->setText(QString::fromUtf8(b.text));
    box.exec();
    const auto* clicked = box.clickedButton();
    for (const BoxButton& b : kBoxButtons)
        if (clicked && box.standardButton(const_cast<QAbstractButton*>(clicked)) == b.standard)
            return modalResultOf(b.button);
    return buttons.testFlag(Button::Cancel) ? mrCancel : buttons.testFlag(Button::No) ? mrNo : mrOk;
}

void QtMessages::plain(const QString& text)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setText(text);
    box.addButton(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

int QtMessages::localized(const QString& text, const QString& title, DialogType type, const TMsgDlgStyle& style,
                          int help_context, Buttons buttons)
{
    return LocalizedMessageDlg(text, title, type, style, help_context, buttons, -1, -1, QApplication::activeWindow());
}

}  // namespace client::shell
