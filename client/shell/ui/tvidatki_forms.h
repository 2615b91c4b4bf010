// The classifier list dialog (`TVidatki_List_Form`) and its find dialog (`TVidatki_Find_Form`).
// The list is a string grid whose row 0 is the header row ("Код", "Назва", hidden KOD, "Код 2"),
// so the rows the find dialog walks and the row the main window reads back are the grid's own.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDialog>

class QLineEdit;
class QTableWidget;

namespace client::shell {

class TVidatki_Find_Form;

class TVidatki_List_Form : public QDialog {
    Q_OBJECT
public:
    struct Entry {
        QString id, name, kod, kod_parent_2;
    };
    explicit TVidatki_List_Form(QWidget* parent = nullptr);

    // Fills the list under its header row; `show_code2` shows column 3 as "Код 2".
    void fill(const QString& caption, const std::vector<Entry>& entries, bool show_code2);
    QTableWidget* grid() const { return grid_; }
    int currentRow() const;
    void setCurrentRow(int row);
    // Column 0 of the current row when that is a list row (not the header).
    std::optional<QString> chosenId() const;

    void setFindForm(TVidatki_Find_Form* find) { find_ = find; }
    // "Пошук": the find dialog, modally; `run_modal` lets tests answer it.
    std::function<int(QDialog&)> run_modal;

private:
    QTableWidget* grid_;
    TVidatki_Find_Form* find_ = nullptr;
};

class TVidatki_Find_Form : public QDialog {
    Q_OBJECT
public:
    explicit TVidatki_Find_Form(QWidget* parent = nullptr);
    void setList(TVidatki_List_Form* list) { list_ = list; }
    QLineEdit* field() const { return field_; }
    // "OK": walks the list rows after the header, each becoming current, and stops at the first
    // whose name contains the text (case-sensitive; an empty text is contained nowhere), closing
    // the dialog. Without a match the dialog stays open on the last row. True when found.
    bool find();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* field_;
    TVidatki_List_Form* list_ = nullptr;
};

}  // namespace client::shell
