#include "client/shell/ui/twait_form.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace client::shell {

TWaitForm::TWaitForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TWaitForm"));
    setFixedSize(197, 60);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 128, 0));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* label = new QLabel(QStringLiteral("ЗАЧЕКАЙТЕ ..."), this);
    label->setObjectName(QStringLiteral("Label1"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(24);
    label->setFont(font);
    QPalette text = label->palette();
    text.setColor(QPalette::WindowText, QColor(255, 255, 0));
    label->setPalette(text);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(rect());

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

}  // namespace client::shell
