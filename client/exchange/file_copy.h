// File copies of the exchange. Names are matched without regard to case, as on the platform the
// reporting database comes from: a mask "*.db" finds "SORG.DB", and a copy onto a folder that
// already holds the name in another case replaces that file, so a table never exists twice.
// A copy is written beside its target and renamed over it, so a medium that runs full leaves the
// old file whole. Failures are not fatal to the commands: they are collected in a CopyReport,
// which the completion message lists.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace client::exchange {

struct CopyFailure {
    QString source;
    QString destination;
    QString reason;
};

struct CopyReport {
    std::vector<CopyFailure> failures;
    int copied_count = 0;

    bool isClean() const { return failures.empty(); }
    void fail(const QString& source, const QString& destination, const QString& reason)
    {
        failures.push_back({source, destination, reason});
    }
    // One line per failure, "source -> destination: reason".
    QStringList lines() const;
};

// Whether `name` matches the wildcard `mask` ("*", "?") without regard to case.
bool matchesMask(const QString& name, const QString& mask);

// The file in `dir` named `name` without regard to case (the exact name first); empty if none.
QString findFileNoCase(const QString& dir, const QString& name);

// The files (not folders) of `dir` matching `mask`, sorted by name without regard to case, as
// the folder listing of the reporting database's home platform returns them.
QStringList filesMatching(const QString& dir, const QString& mask);

// Copies `source` to `destination`, overwriting; the destination folder must exist. A
// destination that exists under another case of its name is the one replaced. Empty on
// success, else the reason.
QString copyFile(const QString& source, const QString& destination);

// Copies `source` to `destination` and records the outcome in `report`.
bool copyInto(const QString& source, const QString& destination, CopyReport& report);

// Every file of `source_dir` matching `mask` into `destination_dir` under the same name.
void copyFilesByMask(const QString& source_dir, const QString& destination_dir, const QString& mask,
                     CopyReport& report);

}  // namespace client::exchange
