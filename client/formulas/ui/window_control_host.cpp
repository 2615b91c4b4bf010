#include "client/formulas/ui/window_control_host.h"

#include <QApplication>

#include "client/base/localized_message.h"
#include "client/formulas/ui/tfm_progress.h"

namespace client::formulas::ui {

using client::base::Button;
using client::base::DialogType;

WindowControlHost::WindowControlHost(client::base::Messages& messages, QWidget* parent)
    : messages_(messages), parent_(parent)
{
}

WindowControlHost::~WindowControlHost() = default;

bool WindowControlHost::ask(const QString& text, const QString& caption)
{
    // The standard box has no caption of its own; the localized dialog carries one.
    return messages_.localized(text, caption, DialogType::Confirmation, client::base::msgDlgPreset(1), 0,
                               Button::Yes | Button::No) == client::base::mrYes;
}

void WindowControlHost::showMessage(const QString& text) { messages_.plain(text); }
void WindowControlHost::inform(const QString& text) { messages_.inform(text); }
void WindowControlHost::warn(const QString& text) { messages_.warn(text); }

void WindowControlHost::openProgress(int last_index)
{
    progress_ = std::make_unique<TfmProgress>(parent_);
    progress_->setRange(last_index);
    progress_->show();
    progress_->activateWindow();
    QApplication::processEvents();
}

bool WindowControlHost::stepProgress(int index, const QString& elapsed)
{
    if (!progress_)
        return true;
    QApplication::processEvents();
    if (!progress_->isContinuing())
        return false;
    progress_->setElapsed(elapsed);
    progress_->setPosition(index + 1);
    return true;
}

void WindowControlHost::closeProgress()
{
    if (progress_)
        progress_->close();
    progress_.reset();
}

}  // namespace client::formulas::ui
