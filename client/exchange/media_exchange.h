// The exchange commands of the main window that go through removable media: the transfer of the
// reporting onto a medium ("Передача даних"), its return ("Повернення звітності") and the
// structure update from an archive on a medium ("Оновлення структур"). Each asks before it
// changes anything, shows the wait window from the first slow step to its end (whichever way it
// ends), lets the user choose the drive, and replaces files of the DB folder only while the data
// module has released them; the data module takes them up again before anything reads them.
//
// Copies that fail do not stop a command, but the completion message lists them (and any
// problem the archiver reported) instead of claiming success.
#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "client/exchange/archiver_invocation.h"
#include "client/exchange/file_copy.h"
#include "client/exchange/media.h"

namespace client::data {
class TDM;
}
namespace client::base {
class Messages;
struct ClientState;
}

namespace client::exchange {

// The wait window TWaitForm as the commands see it.
class WaitWindow {
public:
    virtual ~WaitWindow() = default;
    virtual void show() = 0;    // shown without waiting, and painted at once
    virtual void close() = 0;
};

// The drive-choice dialog TDrive_Form: the chosen drive, or none when it was closed with
// "Закрити". Tests hand in a folder that stands for a mounted medium.
class DriveChooser {
public:
    virtual ~DriveChooser() = default;
    virtual std::optional<ChosenDrive> choose() = 0;
};

struct ExchangeEnvironment {
    client::data::TDM& dm;
    client::base::ClientState& state;      // settings and the settings file's path
    client::base::Messages& messages;
    WaitWindow& wait;
    DriveChooser& drives;
    std::function<void()> show_step;        // reruns the main window's show step
    std::function<void(int)> pause;         // the pause after the wait window appears, in ms
    IdleCallback idle;                      // while the archiver runs
    // Close and reopen the organisation query quSorg for the organisation grid, so its model
    // can announce the change (the grid's model may close and open the query itself). Unset,
    // the query is closed and opened directly.
    std::function<void()> sorg_closing = {};
    std::function<void()> sorg_reopened = {};
};

enum class ExchangeOutcome {
    Declined,    // the user answered No before anything changed
    Cancelled,   // the drive choice was closed
    Refused,     // the medium lacks what the command needs
    Done,
};

struct ExchangeResult {
    ExchangeOutcome outcome = ExchangeOutcome::Declined;
    CopyReport copies;
    std::optional<ArchiverRun> archiver;   // the structure update's unpacking
    QString archive_name;                  // the structure update's archive
    bool is_sorg_kept = false;             // the organisation kept its own SORG
};

inline constexpr int kMediaPauseMs = 5000;
inline const QString kSorgBackupName = QStringLiteral("sorg.tmp");
inline const QString kInstructionDocument = QStringLiteral("Instrukcia_ROBOTA.doc");

class MediaExchange {
public:
    explicit MediaExchange(ExchangeEnvironment env) : env_(std::move(env)) {}

    ExchangeResult transfer();
    ExchangeResult returnReporting();
    // KodObj and KodStan: the main window's current codes, compared with the delivered SORG.
    ExchangeResult updateStructures(qint64 KodObj, qint64 KodStan);

private:
    void showWaitAndPause();
    void closeSorg();
    void reopenSorg();
    void finish(const QString& done, const CopyReport& report, const QString& archiver_problem = {});
    void copyNamed(const QString& name, const QString& to_dir, CopyReport& report, bool may_be_absent);
    void refreshInstructionDocument(CopyReport& report);
    void updateSettingsFile(CopyReport& report);
    // Moves what an update may bring from the staging folder into the DB folder; true when the
    // organisation's own SORG stays.
    bool installUpdate(const QString& staging_dir, qint64 KodObj, qint64 KodStan, CopyReport& report);

    ExchangeEnvironment env_;
};

}  // namespace client::exchange
