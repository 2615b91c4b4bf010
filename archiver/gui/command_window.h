// The command windows: CMDWNDADD (figures of the entry and of the whole command with the
// estimate), CMDWNDEXTRACT (the same without the estimate row and overall bar), CMDWNDOTHER (one
// centred line) and CMDWNDREPAIR (the repair log). The window only shows what refresh() hands
// it, rewriting a control only when its text changed; the command runs elsewhere. Components
// carry the window's control numbers as object names ("106", "105", ...).
#pragma once

#include <cstdint>

#include <QDialog>
#include <QString>
#include <QWidget>

#include "archiver/command/front_end.h"
#include "archiver/command/string_table.h"
#include "archiver/gui/shared_progress.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace archiver::gui {

// A bar drawn into its rectangle: `done` of the whole in the first colour, and (the overall
// bar) the part that belongs to finished entries in a second one.
class ProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);
    void set_parts(unsigned finished_permille, unsigned done_permille);
    unsigned done_permille() const { return done_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override { return {260, 14}; }

private:
    unsigned finished_ = 0;
    unsigned done_ = 0;
};

class CommandWindow : public QDialog {
    Q_OBJECT
public:
    CommandWindow(const command::StringTable& strings, command::CommandShape shape,
                  QWidget* parent = nullptr);

    // Shows the figures of `state` with the command's elapsed time.
    void refresh(const ProgressSnapshot& state, std::uint64_t elapsed_ms);
    // A line of the repair log (CMDWNDREPAIR) or the centred text (CMDWNDOTHER).
    void add_log_line(const QString& line);
    void set_other_text(const QString& text);
    // A repair window stays as a finished window: its Cancel becomes 623 "关闭".
    void set_finished();

    command::CommandShape shape() const { return shape_; }

signals:
    void cancelRequested();
    void backgroundRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    static void set_if_changed(QLabel* label, const QString& text);

    const command::StringTable& strings_;
    command::CommandShape shape_;
    bool finished_ = false;
    QLabel* operation_ = nullptr;        // 106
    QLabel* name_ = nullptr;             // 105
    QLabel* entry_percent_ = nullptr;    // 103
    ProgressBar* entry_bar_ = nullptr;   // 108
    QLabel* elapsed_ = nullptr;          // 104
    QLabel* estimate_ = nullptr;         // 101
    QLabel* overall_percent_ = nullptr;  // 102
    ProgressBar* overall_bar_ = nullptr; // 107
    QLabel* other_ = nullptr;            // 109
    QListWidget* repair_log_ = nullptr;  // 101 of CMDWNDREPAIR
    QPushButton* cancel_ = nullptr;      // 2
    QPushButton* background_ = nullptr;  // 110
};

// "%4d%%", as the window writes its percentages.
QString percent_text(unsigned percent);

}  // namespace archiver::gui
