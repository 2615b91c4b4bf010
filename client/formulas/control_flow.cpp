#include "client/formulas/control_flow.h"

#include <algorithm>
#include <chrono>

#include <QStringList>

#include "client/formulas/control_messages.h"

namespace client::formulas {
namespace {

namespace text = control_messages;   // the texts are shown exactly as they stand

// Closes the progress window on every way out of a run, exceptions included.
class ProgressWindow {
public:
    ProgressWindow(ControlHost& host, int item_count) : host_(host) { host_.openProgress(std::max(0, item_count - 1)); }
    ~ProgressWindow() { close(); }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    bool step(int index)
    {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_);
        return host_.stepProgress(index, elapsedTimeText(elapsed));
    }
    void close()
    {
        if (is_open_)
            host_.closeProgress();
        is_open_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    ControlHost& host_;
    Clock::time_point start_ = Clock::now();
    bool is_open_ = true;
};

}  // namespace

InFormFlowResult runInFormControlFlow(bool has_unsaved_changes, ControlHost& host, InFormControlData& data,
                                      const QLocale& locale)
{
    InFormFlowResult result;
    if (has_unsaved_changes) {
        host.showMessage(text::kDataNotSaved);
        result.outcome = ControlOutcome::Unsaved;
        return result;
    }
    if (!host.ask(text::kInFormQuestion, text::kInFormQuestionCaption)) {
        result.outcome = ControlOutcome::Declined;
        return result;
    }
    const InFormSettings settings = data.formSettings();
    result.reporting_type = settings.reporting_type;
    const std::vector<ControlFormula> selected = data.selectFormulas();
    if (selected.empty()) {
        host.showMessage(text::kNoFormulas);
        result.outcome = ControlOutcome::NoFormulas;
        return result;
    }
    InFormRunInput input{settings.reporting_type, settings.is_negative_check, settings.negative_rows,
                         selectWorkRows(selected), locale};
    data.prepareRun(input.work_rows);

    ProgressWindow progress(host, static_cast<int>(input.work_rows.size()));
    result.run = runInFormControl(input, data.cellValues(), data.captions(),
                                  [&](int index) { return progress.step(index); });
    progress.close();
    if (result.run.is_cancelled) {
        result.outcome = ControlOutcome::Cancelled;
        return result;
    }
    if (!result.run.faults.empty()) {
        QStringList messages;
        for (const FormulaFault& fault : result.run.faults)
            messages << fault.message;
        host.warn(messages.join(QStringLiteral("\n\n")));
    }
    if (!result.run.deviations.empty()) {
        result.outcome = ControlOutcome::Report;
    } else {
        if (result.run.faults.empty())
            host.inform(text::kNoErrors);
        result.outcome = ControlOutcome::NoDeviations;
    }
    return result;
}

InterFormFlowResult runInterFormControlFlow(int reporting_type, ControlHost& host, InterFormControlData& data,
                                            const QLocale& locale)
{
    InterFormFlowResult result;
    if (!host.ask(text::kInterFormQuestion, text::kInterFormQuestionCaption)) {
        result.outcome = ControlOutcome::Declined;
        return result;
    }
    const std::vector<FormulaPair> pairs = data.selectPairs();
    if (pairs.empty()) {
        host.showMessage(text::kNoPairs);
        result.outcome = ControlOutcome::NoFormulas;
        return result;
    }
    ProgressWindow progress(host, static_cast<int>(pairs.size()));
    result.run = runInterFormControl(pairs, reporting_type, locale, data.values(),
                                     [&](int index) { return progress.step(index); });
    progress.close();
    if (result.run.is_cancelled) {
        result.outcome = ControlOutcome::Cancelled;
    } else if (!result.run.error_message.isEmpty()) {
        host.showMessage(result.run.error_message);
        result.outcome = ControlOutcome::Failed;
    } else if (result.run.deviations.empty()) {
        host.showMessage(text::kNoDeviations);
        result.outcome = ControlOutcome::NoDeviations;
    } else {
        result.outcome = ControlOutcome::Report;
    }
    return result;
}

}  // namespace client::formulas
