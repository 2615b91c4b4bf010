#include "client/formulas/ui/tfm_progress.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include "client/formulas/control_messages.h"

namespace client::formulas::ui {
namespace {

QLabel* label(const QString& text, QWidget* parent, const char* name = nullptr)
{
    auto* l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

}  // namespace

TfmProgress::TfmProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("TfmProgress"));
    setWindowTitle(control_messages::kProgressCaption);
    setFixedSize(580, 96);
    // Shown without blocking the run, but the other windows take no input meanwhile: a second
    // press of a control button would start a run inside the running one.
    setWindowModality(Qt::ApplicationModal);

    gauge_ = new QProgressBar(this);
    gauge_->setObjectName(QStringLiteral("Progress"));
    gauge_->setTextVisible(true);
    gauge_->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid grey; text-align: center; }"
                                         "QProgressBar::chunk { background-color: navy; }"));

    auto* box = new QGroupBox(QStringLiteral("Час"), this);
    box->setObjectName(QStringLiteral("GroupBox1"));
    box->setStyleSheet(QStringLiteral("QGroupBox { color: maroon; font-weight: bold; }"));
    clock_ = label(QTime::currentTime().toString(QStringLiteral("H:mm:ss")), box, "RxClock1");
    elapsed_ = label(QStringLiteral("0:00:00"), box, "laTime");
    auto* row = new QGridLayout(box);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(label(QStringLiteral("Поточний час :"), box), 0, 0);
    row->addWidget(clock_, 0, 1);
    row->addWidget(label(QStringLiteral("Розрахунок :"), box), 0, 2);
    row->addWidget(elapsed_, 0, 3);
    row->addWidget(label(QStringLiteral("Час розрахунку :"), box), 0, 4);
    row->addWidget(label(QStringLiteral("0:00:00"), box, "laFixedTime"), 0, 5);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(gauge_);
    layout->addWidget(box);

    clock_timer_ = new QTimer(this);
    connect(clock_timer_, &QTimer::timeout, this,
            [this] { clock_->setText(QTime::currentTime().toString(QStringLiteral("H:mm:ss"))); });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TfmProgress::setRange(int last_index)
{
    gauge_->setRange(0, std::max(0, last_index));
    gauge_->setValue(0);
}

void TfmProgress::setPosition(int index) { gauge_->setValue(std::min(index, gauge_->maximum())); }

void TfmProgress::setElapsed(const QString& text) { elapsed_->setText(text); }

void TfmProgress::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        is_continuing_ = false;
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfmProgress::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    clock_->setText(QTime::currentTime().toString(QStringLiteral("H:mm:ss")));
    clock_timer_->start(1000);
}

void TfmProgress::hideEvent(QHideEvent* event)
{
    clock_timer_->stop();
    QDialog::hideEvent(event);
}

void TfmProgress::reject() { is_continuing_ = false; }

}  // namespace client::formulas::ui
