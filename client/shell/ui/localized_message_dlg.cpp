#include "client/shell/ui/localized_message_dlg.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

using client::base::Button;
using client::base::Buttons;
using client::base::CaptionLanguage;
using client::base::Colour;
using client::base::DialogButtonSpec;
using client::base::DialogLayout;
using client::base::DialogType;
using client::base::TMsgDlgStyle;
using client::base::captionLanguage;
using client::base::defaultTitle;
using client::base::dialogButtons;
using client::base::dialogLayout;
using client::base::dlgCaption;
using client::base::escapeButton;
using client::base::modalResultOf;
using client::base::mrCancel;

namespace client::shell {
namespace {

QColor toQColor(const Colour& c) { return QColor(c.red, c.green, c.blue); }

QStyle::StandardPixmap typeIcon(DialogType type)
{
    switch (type) {
    case DialogType::Warning: return QStyle::SP_MessageBoxWarning;
    case DialogType::Error: return QStyle::SP_MessageBoxCritical;
    case DialogType::Information: return QStyle::SP_MessageBoxInformation;
    default: return QStyle::SP_MessageBoxQuestion;
    }
}

QStyle::StandardPixmap buttonGlyph(Button b)
{
    switch (b) {
    case Button::Yes: return QStyle::SP_DialogYesButton;
    case Button::No: return QStyle::SP_DialogNoButton;
    case Button::Ok: return QStyle::SP_DialogOkButton;
    case Button::Cancel: return QStyle::SP_DialogCancelButton;
    case Button::Abort: return QStyle::SP_BrowserStop;
    case Button::Retry: return QStyle::SP_BrowserReload;
    case Button::Ignore: return QStyle::SP_DialogDiscardButton;
    case Button::All: return QStyle::SP_DialogApplyButton;
    case Button::NoToAll: return QStyle::SP_DialogNoButton;
    case Button::YesToAll: return QStyle::SP_DialogYesButton;
    case Button::Help: return QStyle::SP_DialogHelpButton;
    }
    return QStyle::SP_DialogOkButton;
}

QRect screenGeometry()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

LocalizedDialog::LocalizedDialog(const QString& message, const QString& title, DialogType type,
                                 const TMsgDlgStyle& style, int help_context, Buttons buttons, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      escape_(escapeButton(buttons))
{
    setObjectName(QStringLiteral("LocalizedMessageDlg"));
    const CaptionLanguage language = captionLanguage(style.language);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, toQColor(style.form_colour));
    setPalette(pal);
    setAutoFillBackground(true);
    QFont font(style.font_name);
    font.setPointSize(style.font_size);
    font.setBold(style.is_bold);
    font.setItalic(style.is_italic);
    font.setUnderline(style.is_underline);
    font.setStrikeOut(style.is_strike_out);
    setFont(font);

    const QRect wrap(0, 0, screenGeometry().width() / 2, 0);
    const QSize text = QFontMetrics(font).boundingRect(wrap, Qt::TextWordWrap, message).size();

    QLabel* image = nullptr;
    std::optional<QSize> icon;
    if (type != DialogType::Custom) {
        const QPixmap pixmap = QApplication::style()->standardIcon(typeIcon(type)).pixmap(32, 32);
        image = new QLabel(this);
        image->setObjectName(QStringLiteral("Image"));
        image->setPixmap(pixmap);
        icon = pixmap.deviceIndependentSize().toSize();
    }
    const auto buttonRows = dialogButtons(buttons);
    const DialogLayout layout = dialogLayout(text, icon, static_cast<int>(buttonRows.size()));

    auto* label = new QLabel(message, this);
    label->setObjectName(QStringLiteral("Message"));
    label->setWordWrap(true);
    QPalette text_pal = label->palette();
    text_pal.setColor(QPalette::WindowText, toQColor(style.text_colour));
    label->setPalette(text_pal);
    label->setGeometry(layout.message);
    if (image)
        image->setGeometry(*layout.icon);

    QFont button_font(QStringLiteral("Ms Sans Serif"));
    button_font.setPointSize(8);
    const Button default_button = buttons.testFlag(Button::Yes) ? Button::Yes
                                  : buttons.testFlag(Button::Ok) ? Button::Ok
                                  : buttonRows.empty()                ? Button::Ok
                                                                 : buttonRows.front().button;
    for (std::size_t i = 0; i < buttonRows.size(); ++i) {
        const DialogButtonSpec& entry = buttonRows[i];
        auto* b = new QPushButton(QApplication::style()->standardIcon(buttonGlyph(entry.button)),
                                  dlgCaption(entry.caption_key, language), this);
        b->setObjectName(QString::fromLatin1(entry.name));
        b->setFont(button_font);
        b->setGeometry(layout.buttons[i]);
        b->setDefault(entry.button == default_button);
        if (entry.button == Button::Help) {
            connect(b, &QPushButton::clicked, this, [this, language] {
                QMessageBox::information(this, dlgCaption(10, language), dlgCaption(9, language));
            });
        } else {
            const int result = modalResultOf(entry.button);
            connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        }
    }

    setWindowTitle(title.isEmpty() ? defaultTitle(type, language) : title);
    setProperty("helpContext", help_context);
    setFixedSize(layout.client);
    const QRect screen = screenGeometry();
    move(screen.center() - QPoint(width() / 2, height() / 2));
}

void LocalizedDialog::reject()
{
    done(escape_ ? modalResultOf(*escape_) : static_cast<int>(mrCancel));
}

int LocalizedMessageDlg(const QString& message, const QString& title, DialogType type, const TMsgDlgStyle& style,
                        int help_context, Buttons buttons, int left, int top, QWidget* parent)
{
    LocalizedDialog dlg(message, title, type, style, help_context, buttons, parent);
    if (left >= 0 || top >= 0)
        dlg.move(left >= 0 ? left : dlg.x(), top >= 0 ? top : dlg.y());
    return dlg.exec();
}

}  // namespace client::shell
