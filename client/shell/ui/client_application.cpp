#include "client/shell/ui/client_application.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>

#include "client/data/tdm.h"
#include "client/data/ui/grid_view.h"
#include "client/data/ui/tinput_znach_form.h"
#include "client/exchange/ftp_exchange.h"
#include "client/exchange/ftp_requests.h"
#include "client/exchange/ftp_session.h"
#include "client/exchange/ui/exchange_commands.h"
#include "client/exchange/ui/tdrive_form.h"
#include "client/exchange/ui/tftp_main_form.h"
#include "client/exchange/ui/tftp_zapros_form.h"
#include "client/formulas/ui/in_form_control.h"
#include "client/formulas/ui/template_command.h"
#include "client/formulas/ui/tfm_progress.h"
#include "client/formulas/ui/tfm_report_kontr.h"
#include "client/shell/ui/placeholder_windows.h"
#include "client/shell/ui/tmain_form.h"
#include "client/shell/ui/tnastory_form.h"
#include "client/shell/ui/tvidatki_forms.h"
#include "client/shell/ui/twait_form.h"
#include "client/shell/ui/tzastavka_form.h"
#include "platform/volume_serial.h"

using client::base::Messages;

namespace client::shell {

std::unique_ptr<QTranslator> installQtTranslations()
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Ukrainian, QLocale::Ukraine), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

ClientApplication::ClientApplication(const QStringList& arguments, Messages& messages_in, SerialSource serial)
    : messages(messages_in), serial_(std::move(serial))
{
    const SettingsPaths paths =
        settingsPaths(arguments, qEnvironmentVariable("ZVIT_INI"), QCoreApplication::applicationDirPath(),
                      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    state.ini_path = paths.ini_path;
    state.defaults_path = paths.defaults_path;
    if (!serial_)
        serial_ = [] { return platform::volume_serial("/"); };
}

ClientApplication::~ClientApplication() = default;

bool ClientApplication::start(const std::function<int(TZastavka_Form&)>& run_splash)
{
    auto splash = std::make_unique<TZastavka_Form>();
    const int result = run_splash ? run_splash(*splash) : splash->exec();
    if (result != QDialog::Accepted)
        return false;
    // Shown again while the windows are made, so the user sees the program is coming.
    splash->show();
    splash->repaint();
    QApplication::processEvents();

    QGuiApplication::setApplicationDisplayName(QStringLiteral("ОРМЕНА"));

    main_ = std::make_unique<TMain_Form>(*this);
    created_ << QStringLiteral("TMain_Form");
    dm_ = std::make_unique<client::data::TDM>();
    created_ << QStringLiteral("TDM");
    createDataModule(*dm_, state, messages, [this] { showSettingsDialog(); });
    createFtpWindows();
    // The control runs make their own progress and control windows; these are the windows of
    // those names that start-up creates.
    progress_ = std::make_unique<client::formulas::ui::TfmProgress>();
    created_ << progress_->objectName();
    placeholders_.push_back(std::make_unique<TProgrWord>());
    created_ << placeholders_.back()->objectName();
    report_kontr_ = std::make_unique<client::formulas::ui::TfmReportKontr>(*dm_, messages, client::data::ReportingContext{});
    created_ << report_kontr_->objectName();
    data_entry_ = std::make_unique<client::data::ui::TInput_Znach_Form>(*dm_, messages, *main_);
    data_entry_->grid().delegate().groups_digits = state.settings.DigitGrouping;
    created_ << data_entry_->objectName();
    connectFormulaCommands();
    vidatki_list_ = std::make_unique<TVidatki_List_Form>();
    created_ << vidatki_list_->objectName();
    vidatki_find_ = std::make_unique<TVidatki_Find_Form>();
    created_ << vidatki_find_->objectName();
    vidatki_list_->setFindForm(vidatki_find_.get());
    vidatki_find_->setList(vidatki_list_.get());
    settingsDialog();   // created here unless a failure path needed it earlier
    created_ << QStringLiteral("TNastory_Form");
    // The exchange commands own the drive-choice dialog TDrive_Form.
    exchange_ = std::make_unique<client::exchange::ExchangeCommands>(*dm_, state, messages, nullptr,
                                                                     [this] { main_->refresh(); });
    created_ << exchange_->driveForm().objectName();
    wait_ = std::make_unique<TWaitForm>();
    created_ << QStringLiteral("TWaitForm");
    exchange_->setWaitForm(wait_.get());
    ftp_wait_ = std::make_unique<client::exchange::DialogModalWait>(wait_.get());
    ftp_exchange_->setWait(ftp_wait_.get());
    main_->on_transfer = [this] { exchange_->transfer(); };
    main_->on_return = [this] { exchange_->returnReporting(); };
    main_->on_structure_update = [this] {
        const client::data::ReportingContext context = main_->reportingContext();
        exchange_->updateStructures(context.KodObj, context.KodStan);
    };
    main_->updateHookButtons();

    splash->hide();
    splash.reset();
    main_->show();
    return true;
}

void ClientApplication::createFtpWindows()
{
    namespace ex = client::exchange;
    ftp_session_ = std::make_unique<ex::FtpSession>();
    ftp_exchange_ = std::make_unique<ex::FtpExchange>(*dm_, state, messages, *ftp_session_);
    ftp_requests_ = std::make_unique<ex::FtpRequests>(state, messages, *ftp_session_);
    // A loaded answer ends the program: every window that may be open is closed first.
    ftp_exchange_->setEndProgram([this] {
        if (wait_)
            wait_->reject();
        ftp_zapros_->reject();
        ftp_main_->reject();
        main_->close();
    });
    const auto open_settings = [this] {
        showSettingsDialog();
        main_->refresh();
        main_->updateHookButtons();
    };
    ftp_main_ = std::make_unique<ex::TFTP_Main_Form>(*ftp_exchange_, state, open_settings, [this] { ftp_zapros_->exec(); });
    created_ << ftp_main_->objectName();
    ftp_zapros_ = std::make_unique<ex::TFTP_Zapros_Form>(*ftp_requests_, messages);
    created_ << ftp_zapros_->objectName();
    main_->on_internet = [this] { ftp_main_->exec(); };
}

void ClientApplication::connectFormulaCommands()
{
    namespace fui = client::formulas::ui;
    data_entry_->setControlHandler(fui::inFormControlHandler(*dm_, messages, *main_));
    data_entry_->setTemplateHandler(fui::templateHandler(
        *dm_, messages, *main_, [this] { return std::filesystem::path(QFile::encodeName(state.settings.Kelpak_Dir).toStdString()); },
        [this](const std::filesystem::path& file) {
            const QString path = QFile::decodeName(file.string().c_str());
            return main_->open_document ? main_->open_document(path) : fui::openWithDesktop(file);
        }));
    main_->on_inter_form_control = [this] {
        fui::runInterFormControlCommand(*dm_, messages, main_->reportingContext(), main_.get());
    };
    main_->updateHookButtons();
}

void ClientApplication::readSettings()
{
    readWorkstationAndSettings(state, messages, serial_(), [this] { showSettingsDialog(); });
}

TNastory_Form& ClientApplication::settingsDialog()
{
    if (!nastory_)
        nastory_ = std::make_unique<TNastory_Form>(state, messages);
    return *nastory_;
}

void ClientApplication::showSettingsDialog()
{
    // A DB folder saved here is the one the data module works on from now on, the same folder
    // the exchange copies from: the two never part until a restart.
    if (settingsDialog().exec() == QDialog::Accepted && dm_ && dm_->databaseName() != state.settings.DB_Dir)
        dm_->setDatabaseName(state.settings.DB_Dir);
}

}  // namespace client::shell
