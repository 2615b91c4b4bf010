#include "client/exchange/ui/exchange_commands.h"

#include <exception>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include "client/base/messages.h"
#include "client/exchange/ui/tdrive_form.h"

namespace client::exchange {

void paintingPause(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
        QThread::msleep(20);
    }
}

void WidgetWaitWindow::show()
{
    if (!widget_)
        return;
    widget_->show();
    widget_->raise();
    widget_->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WidgetWaitWindow::close()
{
    if (!widget_)
        return;
    widget_->hide();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

ExchangeCommands::ExchangeCommands(client::data::TDM& dm, client::base::ClientState& state,
                                   client::base::Messages& messages, QWidget* wait_form, std::function<void()> show_step,
                                   QWidget* parent)
    : dm_(dm),
      state_(state),
      messages_(messages),
      show_step_(std::move(show_step)),
      wait_(std::make_unique<WidgetWaitWindow>(wait_form)),
      drive_form_(std::make_unique<TDrive_Form>(messages, parent)),
      dialog_chooser_(std::make_unique<DialogDriveChooser>(*drive_form_)),
      chooser_(dialog_chooser_.get()),
      pause_(paintingPause)
{
}

ExchangeCommands::~ExchangeCommands() = default;

void ExchangeCommands::setWaitForm(QWidget* wait_form)
{
    wait_ = std::make_unique<WidgetWaitWindow>(wait_form);
}

ExchangeEnvironment ExchangeCommands::environment()
{
    const IdleCallback idle = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    return ExchangeEnvironment{dm_, state_, messages_, *wait_, *chooser_, show_step_, pause_, idle, sorg_closing_, sorg_reopened_};
}

template <class Fn> ExchangeResult ExchangeCommands::guarded(Fn&& fn)
{
    ExchangeResult result;
    try {
        MediaExchange exchange(environment());
        result = fn(exchange);
    } catch (const std::exception& e) {
        messages_.error(QString::fromUtf8(e.what()));
    }
    // Let the screen repaint where the wait window stood.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return result;
}

ExchangeResult ExchangeCommands::transfer()
{
    return guarded([](MediaExchange& e) { return e.transfer(); });
}

ExchangeResult ExchangeCommands::returnReporting()
{
    return guarded([](MediaExchange& e) { return e.returnReporting(); });
}

ExchangeResult ExchangeCommands::updateStructures(qint64 KodObj, qint64 KodStan)
{
    return guarded([&](MediaExchange& e) { return e.updateStructures(KodObj, KodStan); });
}

}  // namespace client::exchange
