#include "client/shell/ui/twait_form.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace client::shell {
namespace {

// A window that takes the user's answer: a dialog or anything modal. Menus and tool tips are
// windows too, but they come and go with the mouse and never hide an answer.
bool isAnsweringWindow(const QWidget* w)
{
    if (!w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen)
        return false;
    return qobject_cast<const QDialog*>(w) || w->isModal();
}

}  // namespace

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
    qApp->installEventFilter(this);
}

TWaitForm::~TWaitForm()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void TWaitForm::setVisible(bool visible)
{
    is_wanted_ = visible;
    if (!visible) {
        covering_.clear();
        if (is_parked_) {
            move(home_);
            is_parked_ = false;
        }
    }
    applyVisibility();
}

void TWaitForm::applyVisibility()
{
    covering_.removeAll(nullptr);
    if (is_wanted_ && testAttribute(Qt::WA_ShowModal) && isVisible()) {
        const bool covered = !covering_.empty();
        if (covered && !is_parked_) {
            home_ = pos();
            move(-10000 - width(), -10000 - height());
            is_parked_ = true;
        } else if (!covered && is_parked_) {
            move(home_);
            is_parked_ = false;
            raise();
        }
        return;
    }
    const bool shown = is_wanted_ && covering_.empty();
    if (shown == isVisible())
        return;
    QDialog::setVisible(shown);
    if (shown)
        raise();
}

bool TWaitForm::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && watched != this && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (type == QEvent::Show && is_wanted_ && isAnsweringWindow(w) && !covering_.contains(w)) {
            covering_.append(w);
            // A dialog deleted while shown sends no Hide; its pointer is null by the time this runs.
            connect(w, &QObject::destroyed, this, &TWaitForm::applyVisibility,
                    static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
            applyVisibility();
        } else if (type == QEvent::Hide && covering_.contains(w)) {
            covering_.removeAll(w);
            applyVisibility();
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace client::shell
