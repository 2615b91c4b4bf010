// The wait window the exchange shows before slow steps: borderless, green, one yellow label.
// A dialog, so it can be shown without blocking (show) and, once, modally (exec).
//
// It stays on top of the program's windows, yet a question, message or dialog opened while it
// is up must never lie under it: it steps aside (hides) while any dialog of the program is
// shown and comes back when the last one closes. It watches the application's Show and Hide
// events for this, so every box, whoever opens it, is covered. While it runs modally (exec, the
// FTP request's wait) hiding would end that run, so it is moved off the screen instead.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

namespace client::shell {

class TWaitForm : public QDialog {
    Q_OBJECT
public:
    explicit TWaitForm(QWidget* parent = nullptr);
    ~TWaitForm() override;

    void setVisible(bool visible) override;
    // True while it is wanted on the screen but a dialog stands in its place.
    bool isSteppedAside() const { return is_wanted_ && !covering_.empty(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void applyVisibility();

private:

    bool is_wanted_ = false;
    bool is_parked_ = false;   // moved off the screen while running modally
    QPoint home_;
    QList<QPointer<QWidget>> covering_;   // the dialogs shown while it is wanted
};

}  // namespace client::shell
