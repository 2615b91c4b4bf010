#include "archiver/gui/command_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "archiver/command/progress_figures.h"
#include "archiver/command/window_texts.h"
#include "archiver/gui/gui_text.h"

namespace archiver::gui {

namespace wnd = command::wnd;
using command::CommandWindowKind;

QString percent_text(unsigned percent) { return QString::asprintf("%4u%%", percent); }

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(200, 14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressBar::set_parts(unsigned finished_permille, unsigned done_permille)
{
    done_permille = std::min(done_permille, 1000u);
    finished_permille = std::min(finished_permille, done_permille);
    if (finished_permille == finished_ && done_permille == done_)
        return;
    finished_ = finished_permille;
    done_ = done_permille;
    update();
}

void ProgressBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    p.fillRect(rect(), palette().base());
    const QRect inner = frame.adjusted(1, 1, 0, 0);
    const int done_width = inner.width() * static_cast<int>(done_) / 1000;
    const int finished_width = inner.width() * static_cast<int>(finished_) / 1000;
    p.fillRect(QRect(inner.left(), inner.top(), done_width, inner.height()), QColor(0x33, 0x66, 0xcc));
    p.fillRect(QRect(inner.left(), inner.top(), finished_width, inner.height()), QColor(0x1a, 0x33, 0x80));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(frame);
}

CommandWindow::CommandWindow(const command::StringTable& strings, command::CommandShape shape,
                             QWidget* parent)
    : QDialog(parent), strings_(strings), shape_(shape)
{
    // A top-level window of its own with a system menu and a minimise box; no maximise, no
    // resizing.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto label = [this](const char* object_name, const QString& text = {}) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(object_name));
        return l;
    };
    switch (shape_.kind) {
    case CommandWindowKind::kAdd:
    case CommandWindowKind::kExtract: {
        const bool full = shape_.kind == CommandWindowKind::kAdd;
        setObjectName(full ? QStringLiteral("CMDWNDADD") : QStringLiteral("CMDWNDEXTRACT"));
        setWindowTitle(qtext(strings_, wnd::kPreparing));
        auto* grid = new QGridLayout;
        operation_ = label("106");
        name_ = label("105");
        name_->setMinimumWidth(260);
        name_->setTextFormat(Qt::PlainText);
        grid->addWidget(operation_, 0, 0);
        grid->addWidget(name_, 0, 1, 1, 2);
        entry_percent_ = label("103", percent_text(0));
        entry_bar_ = new ProgressBar(this);
        entry_bar_->setObjectName(QStringLiteral("108"));
        grid->addWidget(entry_percent_, 1, 0);
        grid->addWidget(entry_bar_, 1, 1, 1, 2);
        grid->addWidget(label("elapsedLabel", qtext(strings_, wnd::kElapsed)), 2, 0);
        elapsed_ = label("104", QString::fromStdString(command::clock_text(0)));
        grid->addWidget(elapsed_, 2, 1);
        int row = 3;
        if (full) {
            grid->addWidget(label("estimateLabel", qtext(strings_, wnd::kEstimated)), row, 0);
            estimate_ = label("101", QString::fromStdString(command::clock_text(0)));
            grid->addWidget(estimate_, row, 1);
            ++row;
        }
        overall_percent_ = label("102", percent_text(0));
        grid->addWidget(overall_percent_, row, 0);
        if (full) {
            overall_bar_ = new ProgressBar(this);
            overall_bar_->setObjectName(QStringLiteral("107"));
            grid->addWidget(overall_bar_, row, 1, 1, 2);
        }
        grid->setColumnStretch(2, 1);
        layout->addLayout(grid);
        break;
    }
    case CommandWindowKind::kOther:
        setObjectName(QStringLiteral("CMDWNDOTHER"));
        other_ = label("109");
        other_->setAlignment(Qt::AlignCenter);
        other_->setMinimumWidth(320);
        layout->addWidget(other_);
        break;
    case CommandWindowKind::kRepair:
        setObjectName(QStringLiteral("CMDWNDREPAIR"));
        repair_log_ = new QListWidget(this);
        repair_log_->setObjectName(QStringLiteral("101"));
        repair_log_->setMinimumSize(420, 200);
        layout->addWidget(repair_log_);
        break;
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(qtext(strings_, wnd::kCancel), this);
    cancel_->setObjectName(QStringLiteral("2"));
    buttons->addWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (finished_)
            close();
        else
            emit cancelRequested();
    });
    if (shape_.kind == CommandWindowKind::kAdd || shape_.kind == CommandWindowKind::kExtract) {
        background_ = new QPushButton(qtext(strings_, wnd::kBackground), this);
        background_->setObjectName(QStringLiteral("110"));
        buttons->addWidget(background_);
        connect(background_, &QPushButton::clicked, this, &CommandWindow::backgroundRequested);
    }
    // No help topics are written for the command windows: the button is there, inactive.
    auto* help = new QPushButton(qtext(strings_, wnd::kHelp), this);
    help->setObjectName(QStringLiteral("9"));
    help->setEnabled(false);
    buttons->addWidget(help);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CommandWindow::set_if_changed(QLabel* label, const QString& text)
{
    if (label != nullptr && label->text() != text)
        label->setText(text);
}

void CommandWindow::refresh(const ProgressSnapshot& state, std::uint64_t elapsed_ms)
{
    if (!state.title.empty() && windowTitle() != qstr(state.title))
        setWindowTitle(qstr(state.title));
    if (operation_ == nullptr) {
        if (other_ != nullptr && !state.operation.empty())
            set_if_changed(other_, qstr(state.operation + (state.name.empty() ? "" : " " + state.name)));
        return;
    }
    set_if_changed(operation_, qstr(state.operation));
    set_if_changed(name_, qstr(state.name));
    const unsigned entry = command::progress_percent(state.entry_done, state.entry_total);
    set_if_changed(entry_percent_, percent_text(state.entry_total == 0 ? 0 : entry));
    entry_bar_->set_parts(0, state.entry_total == 0 ? 0 : entry * 10);
    const unsigned overall = command::progress_percent(state.overall_done, state.overall_total);
    set_if_changed(overall_percent_, percent_text(state.overall_total == 0 ? 0 : overall));
    if (overall_bar_ != nullptr && state.overall_total != 0) {
        const std::uint64_t finished =
            state.overall_done > state.entry_done ? state.overall_done - state.entry_done : 0;
        overall_bar_->set_parts(command::progress_percent(finished, state.overall_total) * 10,
                                overall * 10);
    }
    set_if_changed(elapsed_, qstr(command::clock_text(elapsed_ms / 1000)));
    if (estimate_ != nullptr)
        set_if_changed(estimate_, qstr(command::clock_text(command::estimated_seconds(
                                      state.overall_done, state.overall_total, elapsed_ms))));
}

void CommandWindow::add_log_line(const QString& line)
{
    if (repair_log_ != nullptr) {
        repair_log_->addItem(line);
        repair_log_->scrollToBottom();
    } else if (other_ != nullptr) {
        set_if_changed(other_, line);
    }
}

void CommandWindow::set_other_text(const QString& text) { set_if_changed(other_, text); }

void CommandWindow::set_finished()
{
    finished_ = true;
    cancel_->setText(qtext(strings_, wnd::kRepairClose));
}

void CommandWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window is a cancel request while the command runs; the window goes when the
    // command has ended.
    if (!finished_) {
        emit cancelRequested();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CommandWindow::reject()
{
    if (finished_)
        QDialog::reject();
    else
        emit cancelRequested();
}

}  // namespace archiver::gui
