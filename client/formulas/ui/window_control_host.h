#pragma once

// The control runs' host on the screen: questions and messages through the message interface
// (a question keeps its caption), and a progress window made anew for each run and destroyed
// when it ends. Between items the window's events are processed, so the clock runs and Esc
// reaches it.

#include <memory>

#include "client/base/messages.h"
#include "client/formulas/control_flow.h"

class QWidget;

namespace client::formulas::ui {

class TfmProgress;

class WindowControlHost : public ControlHost {
public:
    WindowControlHost(client::base::Messages& messages, QWidget* parent);
    ~WindowControlHost() override;

    bool ask(const QString& text, const QString& caption) override;
    void showMessage(const QString& text) override;
    void inform(const QString& text) override;
    void warn(const QString& text) override;
    void openProgress(int last_index) override;
    bool stepProgress(int index, const QString& elapsed) override;
    void closeProgress() override;

    // The open progress window, for tests; null between runs.
    TfmProgress* progress() const { return progress_.get(); }

private:
    client::base::Messages& messages_;
    QWidget* parent_;
    std::unique_ptr<TfmProgress> progress_;
};

}  // namespace client::formulas::ui
