#include "client/shell/ui/tzastavka_form.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace client::shell {
namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text, const QColor& colour, const QFont& font)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

}  // namespace

TZastavka_Form::TZastavka_Form(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TZastavka_Form"));
    setFixedSize(546, 203);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(153, 204, 204));   // colour value 13421721
    setPalette(pal);
    setAutoFillBackground(true);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Bevel1"));
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);
    frame->setGeometry(rect());

    QFont heading_font = font();
    heading_font.setPixelSize(13);
    heading_font.setBold(true);
    auto* heading = label(this, "Label1",
                          QStringLiteral(" Інформаційно-комп'ютерна система аналізу \n"
                                         "фінансово- господарської діяльності підприємств \"Ормена\""),
                          QColor(0, 0, 128), heading_font);
    heading->setGeometry(8, 8, 530, 38);

    QFont title_font(QStringLiteral("Arial"));
    title_font.setPixelSize(21);
    title_font.setBold(true);
    auto* title = label(this, "Label2",
                        QStringLiteral("ПРОГРАМНИЙ МОДУЛЬ\nПІДГОТОВКИ ТА ПЕРЕДАЧІ ІНФОРМАЦІЇ \nНА МАШИННИХ НОСІЯХ"),
                        QColor(128, 0, 0), title_font);
    title->setGeometry(8, 52, 530, 96);

    auto* version = label(this, "Label3", QStringLiteral("Версія 6.5"), QColor(0, 0, 0), font());
    version->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    version->setGeometry(16, 166, 200, 24);

    auto* ok = new QPushButton(QStringLiteral("ОК"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    ok->setGeometry(446, 162, 84, 30);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

}  // namespace client::shell
