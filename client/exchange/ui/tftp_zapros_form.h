// The request window "Заявки / відповіді на відбір даних". Page "Броузер": a tree of the sent
// requests and the received answers, loaded a level at a time as nodes are expanded (a node not
// loaded yet has one child "TEMP"), and a list of the selected entry's fields. Page "Нова
// заявка": the organisation's six fields and two "Відправити" buttons. The files, the upload
// and the polling live in FtpRequests; the window shows them.
#pragma once

#include <QDialog>

#include "client/exchange/ftp_requests.h"

class QDateEdit;
class QLineEdit;
class QProgressBar;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace client::base {
class Messages;
}

namespace client::exchange {

class TFTP_Zapros_Form : public QDialog {
    Q_OBJECT
public:
    // The kind of a tree node, kept in its Qt::UserRole data.
    enum NodeKind { kRequests = 1, kAnswers = 2, kRequest = 3, kAnswer = 4, kOrganisation = 5 };

    TFTP_Zapros_Form(FtpRequests& requests, client::base::Messages& messages, QWidget* parent = nullptr);

    // "Обновлення": the two top-level nodes, each with its placeholder.
    void rebuildTree();
    QTreeWidget* tree() const { return tree_; }
    QTreeWidget* list() const { return list_; }
    QTabWidget* pages() const { return pages_; }
    QLineEdit* field(int index) const { return fields_[index]; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void expand(QTreeWidgetItem* item);
    void select(QTreeWidgetItem* item);
    void sendRequest();
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& text, NodeKind kind, bool has_children);

    FtpRequests& requests_;
    client::base::Messages& messages_;
    QTabWidget* pages_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QToolButton* choose_organisation_ = nullptr;
    QToolButton* choose_date_ = nullptr;
    QLineEdit* fields_[6] = {};
    QDateEdit* date_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

}  // namespace client::exchange
