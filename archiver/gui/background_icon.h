// Background mode: a notification-area icon whose yellow bar (columns 5..7) grows from the
// bottom with the command's percentage, redrawn only when its height changes; the tip is the
// window title, or 760 "%d%% 已完成" once the figures move. Left click restores the command
// window, the menu offers 761 "还原" and 762 "中断操作". A desktop without a notification area
// gets a small progress window (BACKGROUNDWND) with the same two actions instead of nothing.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>

#include "archiver/command/string_table.h"

class QLabel;
class QMenu;
class QProgressBar;
class QSystemTrayIcon;

namespace archiver::gui {

// The 16 × 16 icon for `percent`.
QImage background_icon_image(unsigned percent);

class BackgroundWindow : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundWindow(const command::StringTable& strings, QWidget* parent = nullptr);
    void set_figures(const QString& tip, unsigned percent);

signals:
    void restoreRequested();
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

class BackgroundIcon : public QObject {
    Q_OBJECT
public:
    // `use_tray` false forces the small window (a desktop without a notification area).
    BackgroundIcon(const command::StringTable& strings, bool use_tray, QObject* parent = nullptr);
    ~BackgroundIcon() override;

    void show(const QString& tip);
    // Redraws when the bar's height changes; the tip follows `tip`.
    void update_figures(unsigned percent, const QString& tip);
    bool uses_tray() const { return tray_ != nullptr; }
    unsigned bar_height() const { return bar_height_; }
    int redraw_count() const { return redraws_; }
    BackgroundWindow* window() const { return window_; }
    QString tip() const { return tip_; }

signals:
    void restoreRequested();
    void cancelRequested();

private:
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    BackgroundWindow* window_ = nullptr;
    unsigned bar_height_ = 0;
    unsigned percent_ = 0;
    int redraws_ = 0;
    QString tip_;
};

}  // namespace archiver::gui
