#include "archiver/gui/background_icon.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "archiver/command/progress_figures.h"
#include "archiver/command/window_texts.h"
#include "archiver/gui/gui_text.h"

namespace archiver::gui {

namespace wnd = command::wnd;

QImage background_icon_image(unsigned percent)
{
    constexpr int size = static_cast<int>(command::kTrayIconSize);
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // The program's small icon: a box with a band, drawn rather than shipped.
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(QColor(0x6a, 0x8c, 0xc8));
    p.drawRect(1, 2, 12, 12);
    p.fillRect(2, 7, 11, 2, QColor(0xe0, 0xe0, 0xe0));
    p.end();
    const int height = static_cast<int>(command::tray_bar_height(percent));
    for (int y = size - height; y < size; ++y)
        for (int x = 5; x <= 7; ++x)
            image.setPixelColor(x, y, QColor(0xff, 0xff, 0x00));
    return image;
}

BackgroundWindow::BackgroundWindow(const command::StringTable& strings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("BACKGROUNDWND"));
    setWindowTitle(QStringLiteral("Kelpak"));
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("tip"));
    text_->setTextFormat(Qt::PlainText);
    text_->setMinimumWidth(240);
    layout->addWidget(text_);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("percent"));
    bar_->setRange(0, 100);
    layout->addWidget(bar_);
    auto* buttons = new QHBoxLayout;
    auto* restore = new QPushButton(qtext(strings, wnd::kTrayRestore), this);
    restore->setObjectName(QStringLiteral("124"));
    auto* cancel = new QPushButton(qtext(strings, wnd::kTrayCancel), this);
    cancel->setObjectName(QStringLiteral("125"));
    buttons->addStretch(1);
    buttons->addWidget(restore);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(restore, &QPushButton::clicked, this, &BackgroundWindow::restoreRequested);
    connect(cancel, &QPushButton::clicked, this, &BackgroundWindow::cancelRequested);
    setWindowIcon(QIcon(QPixmap::fromImage(background_icon_image(0))));
}

void BackgroundWindow::set_figures(const QString& tip, unsigned percent)
{
    if (text_->text() != tip)
        text_->setText(tip);
    if (bar_->value() != static_cast<int>(percent))
        bar_->setValue(static_cast<int>(percent));
}

void BackgroundWindow::closeEvent(QCloseEvent* event)
{
    // Closing the small window brings the command window back, as clicking the icon would.
    event->ignore();
    emit restoreRequested();
}

BackgroundIcon::BackgroundIcon(const command::StringTable& strings, bool use_tray, QObject* parent)
    : QObject(parent)
{
    if (use_tray) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setObjectName(QStringLiteral("123"));
        menu_ = new QMenu;
        QAction* restore = menu_->addAction(qtext(strings, wnd::kTrayRestore));
        restore->setObjectName(QStringLiteral("124"));
        QAction* cancel = menu_->addAction(qtext(strings, wnd::kTrayCancel));
        cancel->setObjectName(QStringLiteral("125"));
        connect(restore, &QAction::triggered, this, &BackgroundIcon::restoreRequested);
        connect(cancel, &QAction::triggered, this, &BackgroundIcon::cancelRequested);
        tray_->setContextMenu(menu_);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger)
                emit restoreRequested();
        });
        tray_->setIcon(QIcon(QPixmap::fromImage(background_icon_image(0))));
    } else {
        window_ = new BackgroundWindow(strings);
        connect(window_, &BackgroundWindow::restoreRequested, this, &BackgroundIcon::restoreRequested);
        connect(window_, &BackgroundWindow::cancelRequested, this, &BackgroundIcon::cancelRequested);
    }
}

BackgroundIcon::~BackgroundIcon()
{
    delete menu_;            // a context menu has no parent to own it
    delete window_;          // a top-level window likewise
}

void BackgroundIcon::show(const QString& tip)
{
    tip_ = tip;
    if (tray_ != nullptr) {
        tray_->setToolTip(tip);
        tray_->show();
        return;
    }
    window_->set_figures(tip, percent_);
    // Bottom right of the screen, where the notification area would be.
    window_->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window_->move(area.right() - window_->width() - 24, area.bottom() - window_->height() - 48);
    }
    window_->show();
}

void BackgroundIcon::update_figures(unsigned percent, const QString& tip)
{
    percent_ = percent;
    const unsigned height = command::tray_bar_height(percent);
    if (tray_ != nullptr) {
        if (height != bar_height_ || redraws_ == 0) {
            tray_->setIcon(QIcon(QPixmap::fromImage(background_icon_image(percent))));
            ++redraws_;
        }
        if (tip != tip_)
            tray_->setToolTip(tip);
    } else {
        if (height != bar_height_ || redraws_ == 0) {
            window_->setWindowIcon(QIcon(QPixmap::fromImage(background_icon_image(percent))));
            ++redraws_;
        }
        window_->set_figures(tip, percent);
    }
    bar_height_ = height;
    tip_ = tip;
}

}  // namespace archiver::gui
