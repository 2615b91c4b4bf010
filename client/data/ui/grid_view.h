// The data-entry grid on screen (`StringGrid1`): a table view over GridModel with the string
// grid's rules. The marker lanes are hidden; header cells are raised teal tiles with yellow text
// and disabled cells grey; the current cell never lands where the form's rules refuse it (a
// refused move leaves the current cell where it was, whether by mouse, arrow key or program);
// Enter goes to the next cell in reading order and Ctrl+arrow jumps over header lanes and
// disabled cells. The fixed columns and rows stay in place while the rest scrolls; a column
// is sized by dragging its border in the fixed rows.
//
// Added for spreadsheets: Ctrl+C copies the selected rectangle as tab-separated text and
// Ctrl+V pastes such text at the current cell, into value cells only; Delete clears the
// selected value cells; Ctrl+Z and Ctrl+Y undo and redo typing, paste and clear (the history
// starts afresh with each new structure). Values stand right-aligned, as numbers do. Shift+arrow
// extends the selection from the current cell cell by cell, over disabled cells too. Headings
// wrap onto more lines in the fixed rows, which grow to hold them; when the window is wider than
// the columns, the names column and the value columns share the spare room.
#pragma once

#include <functional>
#include <vector>

#include <QStyledItemDelegate>
#include <QTableView>

#include "client/data/grid_clipboard.h"
#include "client/data/grid_model.h"

class QUndoStack;

namespace client::data::ui {

// An amount in hryvnias as shown: a fraction keeps two decimals ("2500,5" shows "2500,50");
// a whole amount and any other text stay as they are. The cell's text does not change.
QString amountWithKopecks(const QString& text);

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool shows_kopecks = false;   // the form's values are hryvnia amounts (amountWithKopecks)
    bool groups_digits = false;   // value cells show their thousands grouped (groupDigits)
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

class GridView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;
    static constexpr int kDefaultColumnWidth = 64;
    static constexpr int kMaxValueColumnWidth = 180;
    static constexpr int kMaxHeadingLines = 4;

    explicit GridView(GridModel& model, QWidget* parent = nullptr);

    // After a new structure: hidden lanes, row heights, the fixed panes, the current cell.
    void applyStructure();
    // Every column from 1 as wide as its widest text plus 10, never below the default width.
    void sizeColumnsToTexts();

    // Makes (col, row) current when the rules allow; true when the grid then stands on it.
    bool setCurrentCell(CellPos pos);
    CellPos currentCell() const;
    CellRange selectedRange() const;

    void moveByEnter();
    void jump(JumpDirection direction);
    void copySelection() const;
    // Pastes the clipboard's text; returns the number of cells written.
    int pasteClipboard();
    // Clears the selected value cells (never a disabled one); returns the number cleared.
    int clearSelection();
    // Runs a change of cell texts as one step of the undo history (nothing when no text changed).
    void recordEdit(const QString& name, const std::function<void()>& change);
    QUndoStack& undoStack() const { return *undo_; }

    GridModel& gridModel() const { return model_; }
    GridDelegate& delegate() const { return *delegate_; }
    // Scrolls a cell into view beside the fixed panes, never under them.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    void typed();                       // a character was typed (or pasted) into the grid
    void cellEntered(int col, int row); // the current cell changed

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void updateGeometries() override;

private:
    QTableView* makePane();
    void layoutPanes();
    int fixedWidth() const;
    int fixedHeight() const;
    int boundaryAt(QTableView* pane, int x) const;   // the column whose right border is at x, or -1
    bool resizeByDrag(QTableView* pane, QEvent* event);
    void setColumnWidths(const std::vector<int>& widths);
    // The width the grid has to spare goes to the names column and the value columns.
    void spreadRoom();
    // Each fixed row as tall as its tallest wrapped heading (up to kMaxHeadingLines lines).
    void fitHeadingRows();
    // Shift+arrow: moves the selection's far corner one cell; the current cell stays.
    void extendSelection(int key);

    GridModel& model_;
    GridDelegate* delegate_;
    QUndoStack* undo_;
    QTableView* left_pane_ = nullptr;     // the fixed columns, scrolled vertically with the grid
    QTableView* top_pane_ = nullptr;      // the fixed rows, scrolled horizontally with the grid
    QTableView* corner_pane_ = nullptr;   // where both meet; never scrolls
    bool is_reverting_ = false;
    int resizing_column_ = -1;
    int resize_start_x_ = 0;
    int resize_start_width_ = 0;
    std::vector<int> base_widths_;   // as sized to the texts or dragged, before the spare room
    bool is_sizing_ = false;         // columns are being set in a batch: no refit per column
    CellPos selection_end_;          // the far corner of a Shift+arrow selection
    CellPos selection_start_;        // the current cell that selection grew from
};

}  // namespace client::data::ui
