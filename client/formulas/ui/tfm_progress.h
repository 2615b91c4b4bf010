#pragma once

// The progress window of both control runs: a gauge over the run's items, the current time, the
// time the run has taken so far, and Esc to stop. Shown without blocking; the run polls
// isContinuing() after each item, having let the window process its events.

#include <QDialog>

class QLabel;
class QProgressBar;
class QTimer;

namespace client::formulas::ui {

class TfmProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfmProgress(QWidget* parent = nullptr);

    void setRange(int last_index);
    void setPosition(int index);
    void setElapsed(const QString& text);   // laTime
    bool isContinuing() const { return is_continuing_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;   // the clock runs while the window is shown
    void hideEvent(QHideEvent* event) override;
    void reject() override;   // Esc stops the run; the run closes the window

private:
    QProgressBar* gauge_;     // Progress
    QLabel* clock_;           // the running clock
    QLabel* elapsed_;         // laTime
    QTimer* clock_timer_;
    bool is_continuing_ = true;
};

}  // namespace client::formulas::ui
