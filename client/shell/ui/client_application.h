// The client's start-up: the splash window, the application title, every window created once in
// its fixed order (the main window first, then the data module, ...), and the settings dialog
// that the failure paths bring up. Everything lives until the program ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QStringList>
#include <QTranslator>

#include "client/shell/startup.h"

namespace client::data {
class TDM;
namespace ui {
class TInput_Znach_Form;
}
}

namespace client::formulas::ui {
class TfmProgress;
class TfmReportKontr;
}

namespace client::exchange {
class ExchangeCommands;
class FtpSession;
class FtpExchange;
class FtpRequests;
class TFTP_Main_Form;
class TFTP_Zapros_Form;
class DialogModalWait;
}

namespace client::shell {

class TMain_Form;
class TZastavka_Form;
class TNastory_Form;
class TWaitForm;
class PlaceholderWindow;
class TVidatki_List_Form;
class TVidatki_Find_Form;

// Loads Qt's own Ukrainian texts, so the standard dialogs (file and folder pickers, print
// preview) speak the language of the rest of the client. Null when they are not installed.
std::unique_ptr<QTranslator> installQtTranslations();

class ClientApplication {
public:
    using SerialSource = std::function<std::optional<std::uint32_t>()>;
    // The settings file is found by `arguments` (--ini-dir) and ZVIT_INI, else beside the program.
    ClientApplication(const QStringList& arguments, client::base::Messages& messages, SerialSource serial = {});
    ~ClientApplication();

    // Steps 1 to 6 of the start: false when the splash window closed without "ОК" (nothing
    // else is created then). `run_splash` shows the splash modally and returns its result.
    bool start(const std::function<int(TZastavka_Form&)>& run_splash = {});

    void showSettingsDialog();
    void readSettings();   // the main window's creation step

    TMain_Form* mainForm() const { return main_.get(); }
    client::data::TDM* dataModule() const { return dm_.get(); }
    TNastory_Form& settingsDialog();
    TWaitForm* waitForm() const { return wait_.get(); }
    // The media exchange behind "Передача даних", "Повернення звітності", "Оновлення структур".
    client::exchange::ExchangeCommands* exchange() const { return exchange_.get(); }
    // The FTP connection, the exchange and the selection requests with their timers, and
    // their two windows.
    client::exchange::FtpExchange* ftpExchange() const { return ftp_exchange_.get(); }
    client::exchange::FtpRequests* ftpRequests() const { return ftp_requests_.get(); }
    client::exchange::TFTP_Main_Form* ftpMainForm() const { return ftp_main_.get(); }
    client::exchange::TFTP_Zapros_Form* ftpZaprosForm() const { return ftp_zapros_.get(); }
    client::data::ui::TInput_Znach_Form* dataEntryForm() const { return data_entry_.get(); }
    TVidatki_List_Form* vidatkiList() const { return vidatki_list_.get(); }
    TVidatki_Find_Form* vidatkiFind() const { return vidatki_find_.get(); }
    const QStringList& creationOrder() const { return created_; }

    client::base::ClientState state;
    client::base::Messages& messages;

private:
    void createFtpWindows();         // the FTP exchange, its requests and their windows
    void connectFormulaCommands();   // control and template of the data-entry and main windows

    SerialSource serial_;
    QStringList created_;
    std::unique_ptr<TMain_Form> main_;
    std::unique_ptr<client::data::TDM> dm_;
    // The connection and the timers outlive the FTP windows and go before the data module.
    std::unique_ptr<client::exchange::FtpSession> ftp_session_;
    std::unique_ptr<client::exchange::FtpExchange> ftp_exchange_;
    std::unique_ptr<client::exchange::FtpRequests> ftp_requests_;
    std::unique_ptr<client::exchange::DialogModalWait> ftp_wait_;
    std::unique_ptr<client::exchange::TFTP_Main_Form> ftp_main_;
    std::unique_ptr<client::exchange::TFTP_Zapros_Form> ftp_zapros_;
    std::vector<std::unique_ptr<PlaceholderWindow>> placeholders_;
    std::unique_ptr<client::formulas::ui::TfmProgress> progress_;
    std::unique_ptr<client::formulas::ui::TfmReportKontr> report_kontr_;
    std::unique_ptr<client::data::ui::TInput_Znach_Form> data_entry_;
    std::unique_ptr<TVidatki_List_Form> vidatki_list_;
    std::unique_ptr<TVidatki_Find_Form> vidatki_find_;
    std::unique_ptr<TNastory_Form> nastory_;
    std::unique_ptr<TWaitForm> wait_;
    // After the windows it uses, so it goes first when the program ends.
    std::unique_ptr<client::exchange::ExchangeCommands> exchange_;
};

}  // namespace client::shell
