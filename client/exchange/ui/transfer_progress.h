// The progress bar both FTP windows show under a transfer: 0 of 100 at rest, the bytes sent
// while a file goes (in kilobytes past 2 GB, where the bar's int range ends).
#pragma once

#include <algorithm>
#include <climits>

#include <QProgressBar>

namespace client::exchange {

inline QProgressBar* makeTransferProgress(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("ProgressBar1"));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

inline void showTransferProgress(QProgressBar* bar, qint64 value, qint64 maximum)
{
    const int shift = maximum > INT_MAX ? 10 : 0;
    bar->setRange(0, static_cast<int>(std::max<qint64>(maximum, 1) >> shift));
    bar->setValue(static_cast<int>(std::clamp<qint64>(value, 0, std::max<qint64>(maximum, 0)) >> shift));
}

}  // namespace client::exchange
