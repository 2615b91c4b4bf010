// The entry point of the main window's exchange buttons: "Передача даних", "Повернення
// звітності" and "Оновлення структур". It owns the drive-choice dialog and shows the given wait
// window; the main window hands in what it holds (data module, settings, messages, its show
// step) once, and its current codes with each structure update. Errors end the command with a
// message; none reaches Qt.
#pragma once

#include <functional>
#include <memory>

#include <QtGlobal>

#include "client/exchange/media_exchange.h"

class QWidget;

namespace client::exchange {

class TDrive_Form;

class ExchangeCommands {
public:
    // `wait_form` is the wait window TWaitForm (may be null: nothing is shown then);
    // `show_step` reruns the main window's show step.
    ExchangeCommands(client::data::TDM& dm, client::base::ClientState& state, client::base::Messages& messages,
                     QWidget* wait_form, std::function<void()> show_step, QWidget* parent = nullptr);
    ~ExchangeCommands();

    ExchangeResult transfer();
    ExchangeResult returnReporting();
    ExchangeResult updateStructures(qint64 KodObj, qint64 KodStan);

    TDrive_Form& driveForm() { return *drive_form_; }
    // The wait window is made after the drive dialog at start-up; it is handed in once it exists.
    void setWaitForm(QWidget* wait_form);
    // Tests pass another drive choice, and no pause.
    void setDriveChooser(DriveChooser* chooser) { chooser_ = chooser; }
    void setPause(std::function<void(int)> pause) { pause_ = std::move(pause); }
    // The organisation grid's model closes and reopens quSorg, so the grid is told (optional).
    void setSorgHooks(std::function<void()> closing, std::function<void()> reopened)
    {
        sorg_closing_ = std::move(closing);
        sorg_reopened_ = std::move(reopened);
    }

private:
    template <class Fn> ExchangeResult guarded(Fn&& fn);
    ExchangeEnvironment environment();

    client::data::TDM& dm_;
    client::base::ClientState& state_;
    client::base::Messages& messages_;
    std::function<void()> show_step_;
    std::unique_ptr<WaitWindow> wait_;
    std::unique_ptr<TDrive_Form> drive_form_;
    std::unique_ptr<DriveChooser> dialog_chooser_;
    DriveChooser* chooser_ = nullptr;
    std::function<void(int)> pause_;
    std::function<void()> sorg_closing_, sorg_reopened_;
};

// The wait window as the commands see it: shown at once and painted before the next step.
class WidgetWaitWindow : public WaitWindow {
public:
    explicit WidgetWaitWindow(QWidget* widget) : widget_(widget) {}
    void show() override;
    void close() override;

private:
    QWidget* widget_;
};

// Waits `ms` while windows keep painting; user input waits until the command ends.
void paintingPause(int ms);

}  // namespace client::exchange
