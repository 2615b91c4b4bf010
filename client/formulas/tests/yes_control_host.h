// A control host that answers Yes, shows nothing and never cancels: for runs whose messages do
// not matter (screenshots, benchmarks).
#pragma once

#include "client/formulas/control_flow.h"

namespace client::formulas::testing {

struct YesControlHost : ControlHost {
    bool ask(const QString&, const QString&) override { return true; }
    void showMessage(const QString&) override {}
    void inform(const QString&) override {}
    void warn(const QString&) override {}
    void openProgress(int) override {}
    bool stepProgress(int, const QString&) override { return true; }
    void closeProgress() override {}
};

}  // namespace client::formulas::testing
