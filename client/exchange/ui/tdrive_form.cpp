#include "client/exchange/ui/tdrive_form.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "client/base/messages.h"

namespace client::exchange {

TDrive_Form::TDrive_Form(client::base::Messages& messages, QWidget* parent, DriveSource drives, DriveChoice::TypeOf type_of)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      messages_(messages),
      drives_(drives ? std::move(drives)
                     : DriveSource([] { return offeredDrives(qEnvironmentVariable(kMediaFoldersVariable)); })),
      type_of_(type_of ? std::move(type_of) : DriveChoice::TypeOf([](const QString& root) {
          return offeredDriveType(root, qEnvironmentVariable(kMediaFoldersVariable));
      })),
      choice_({}, type_of)
{
    setObjectName(QStringLiteral("TDrive_Form"));
    setWindowTitle(QStringLiteral("Виберить електронний носій"));
    setModal(true);

    laDrive_ = new QLabel(kLabelFixed, this);
    laDrive_->setObjectName(QStringLiteral("laDrive"));
    QFont bold = laDrive_->font();
    bold.setBold(true);
    laDrive_->setFont(bold);
    dcbOut_ = new QComboBox(this);
    dcbOut_->setObjectName(QStringLiteral("dcbOut"));
    dcbOut_->setEnabled(false);
    dcbOut_->setMinimumWidth(360);
    dcbOut_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    auto* ok = new QPushButton(QStringLiteral("Ок"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("Закрити"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(laDrive_);
    layout->addWidget(dcbOut_);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(dcbOut_, &QComboBox::currentIndexChanged, this, &TDrive_Form::driveChanged);
}

void TDrive_Form::showEvent(QShowEvent* event)
{
    choice_ = DriveChoice(drives_(), type_of_);
    const int system = choice_.onShow();
    {
        const QSignalBlocker quiet(dcbOut_);
        dcbOut_->clear();
        for (const platform::Drive& d : choice_.drives())
            dcbOut_->addItem(d.displayText(), d.root);
        dcbOut_->setCurrentIndex(system);
    }
    dcbOut_->setEnabled(true);
    laDrive_->setText(choice_.label());
    QDialog::showEvent(event);
    if (const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TDrive_Form::driveChanged(int index)
{
    choice_.onChange(index, messages_);
    laDrive_->setText(choice_.label());
}

std::optional<ChosenDrive> DialogDriveChooser::choose()
{
    if (form_.exec() == QDialog::Rejected)
        return std::nullopt;
    return form_.chosenDrive();
}

}  // namespace client::exchange
