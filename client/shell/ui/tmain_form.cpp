#include "client/shell/ui/tmain_form.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "client/data/tdm.h"
#include "client/shell/ui/client_application.h"
#include "client/shell/ui/guarded.h"

namespace client::shell {

TMain_Form::TMain_Form(ClientApplication& app) : app_(app)
{
    setObjectName(QStringLiteral("TMain_Form"));
    setWindowTitle(QStringLiteral("Вибір форми"));
    resize(801, 534);

    auto* central = new QWidget(this);
    auto* top = new QVBoxLayout(central);
    auto* frame = new QGroupBox(central);
    auto* row = new QHBoxLayout(frame);
    auto* caption = new QLabel(QStringLiteral("Форми на"), frame);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    period_ = new QLabel(frame);
    period_->setObjectName(QStringLiteral("Label7"));
    row->addWidget(caption);
    row->addWidget(period_);
    row->addStretch();
    auto* settings = new QPushButton(QStringLiteral("Настройки"), frame);
    settings->setObjectName(QStringLiteral("BitBtn_Nastroyki"));
    row->addWidget(settings);
    top->addWidget(frame);

    organisation_ = new QLabel(central);
    organisation_->setObjectName(QStringLiteral("OrganisationLabel"));
    organisation_->setWordWrap(true);
    top->addWidget(organisation_);
    folder_ = new QLabel(central);
    folder_->setObjectName(QStringLiteral("FolderLabel"));
    top->addWidget(folder_);
    top->addStretch();

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Версія 6.5"), central));
    bottom->addStretch();
    auto* close_button = new QPushButton(QStringLiteral("Закрити"), central);
    close_button->setObjectName(QStringLiteral("BitBtn_Zakryty"));
    bottom->addWidget(close_button);
    top->addLayout(bottom);
    setCentralWidget(central);

    connect(settings, &QPushButton::clicked, this, [this] {
        app_.showSettingsDialog();
        refresh();
    });
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));

    // Main window creation: the workstation and the settings, before the data module exists.
    app_.readSettings();
}

void TMain_Form::refresh()
{
    folder_->setText(QStringLiteral("Папка з БД: ") + app_.state.settings.DB_Dir);
    client::data::TDM* dm = app_.dataModule();
    if (!dm)
        return;
    guarded(app_.messages, [&] {
        dm->Q1.setSql(QStringLiteral("Select * From Danper"));
        dm->Q1.open();
        period_->setText(dm->Q1.text(QStringLiteral("NACHALO")));
        dm->Q1.setSql(QStringLiteral("Select * From SORG"));
        dm->Q1.open();
        if (dm->Q1.locate(QStringLiteral("Sys_Name"), QStringLiteral("Назва організації")))
            organisation_->setText(dm->Q1.text(QStringLiteral("SOFT_NAME")));
        dm->Q1.close();
    });
}

void TMain_Form::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    refresh();
}

void TMain_Form::closeEvent(QCloseEvent* event)
{
    deleteTemplateCopies(app_.state.settings.Kelpak_Dir);
    event->accept();
}

}  // namespace client::shell
