#include "client/data/ui/grid_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QUndoStack>

#include "client/data/locale_format.h"

namespace client::data::ui {
namespace {

// The string grid's colours: fixed colour teal, captions yellow, disabled cells grey.
const QColor kTeal(0, 128, 128);
const QColor kYellow(255, 255, 0);
const QColor kGrey(128, 128, 128);

// One step of the grid's undo history: the cells a change touched, with their texts before and after.
class CellsCommand : public QUndoCommand {
public:
    struct Change {
        int col, row;
        QString before, after;
    };
    CellsCommand(GridModel& model, const QString& name, std::vector<Change> changes)
        : QUndoCommand(name), model_(model), changes_(std::move(changes))
    {
    }
    void undo() override { apply(false); }
    void redo() override
    {
        if (is_done_) {   // pushed after the change was made
            is_done_ = false;
            return;
        }
        apply(true);
    }

private:
    void apply(bool after)
    {
        model_.update([&](FormGrid& g) {
            for (const Change& c : changes_)
                if (g.contains(c.col, c.row))
                    g.setCell(c.col, c.row, after ? c.after : c.before);
        });
    }
    GridModel& model_;
    std::vector<Change> changes_;
    bool is_done_ = true;
};

QStringList cellTexts(const FormGrid& g)
{
    QStringList texts;
    texts.reserve(g.columnCount() * g.rowCount());
    for (int r = 0; r < g.rowCount(); ++r)
        for (int c = 0; c < g.columnCount(); ++c)
            texts << g.cell(c, r);
    return texts;
}

}  // namespace

QString amountWithKopecks(const QString& text)
{
    static const QRegularExpression kOneDecimal(QStringLiteral("^\\s*[-+]?\\d[\\d \\x{00A0}\\x{202F}]*[.,]\\d\\s*$"));
    return kOneDecimal.match(text).hasMatch() ? text.trimmed() + QLatin1Char('0') : text;
}

void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!index.data(GridModel::IsValueCellRole).toBool())
        return;
    if (shows_kopecks)
        option->text = amountWithKopecks(option->text);
    if (groups_digits)
        option->text = groupDigits(option->text);
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* view = qobject_cast<GridView*>(parent()))
        view->recordEdit(QStringLiteral("typing"), [&] { QStyledItemDelegate::setModelData(editor, model, index); });
    else
        QStyledItemDelegate::setModelData(editor, model, index);
}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool is_header = index.data(GridModel::IsHeaderRole).toBool();
    const bool is_fixed = index.data(GridModel::IsFixedRole).toBool();
    const QRect r = option.rect;
    const QString text = index.data(Qt::DisplayRole).toString();
    painter->save();
    if (is_header || is_fixed) {
        painter->fillRect(r, kTeal);
        if (is_header) {
            // A raised tile: light edges top and left, dark edges bottom and right.
            painter->setPen(Qt::white);
            painter->drawLine(r.topLeft(), r.topRight());
            painter->drawLine(r.topLeft(), r.bottomLeft());
            painter->setPen(Qt::black);
            painter->drawLine(r.bottomLeft(), r.bottomRight());
            painter->drawLine(r.topRight(), r.bottomRight());
        }
        painter->setPen(is_header ? kYellow : QColor(Qt::black));
        painter->setFont(option.font);
        // A cell tall enough for two lines is a heading row grown for a long caption: it wraps.
        const bool wraps = r.height() >= 2 * QFontMetrics(option.font).lineSpacing();
        painter->drawText(r.adjusted(4, 1, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | (wraps ? Qt::TextWordWrap : Qt::TextSingleLine),
                          text);
    } else if (index.data(GridModel::IsValueCellRole).toBool()) {
        QStyleOptionViewItem number = option;
        number.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
        QStyledItemDelegate::paint(painter, number, index);
    } else {
        QStyledItemDelegate::paint(painter, option, index);
    }
    if (index.data(GridModel::IsDisabledRole).toBool())
        painter->fillRect(r, kGrey);
    painter->restore();
}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The grid sees the editor's keys too: a character typed there is a change of the form.
    if (editor && this->parent())
        editor->installEventFilter(this->parent());
    return editor;
}

GridView::GridView(GridModel& model, QWidget* parent) : QTableView(parent), model_(model)
{
    setObjectName(QStringLiteral("StringGrid1"));
    delegate_ = new GridDelegate(this);
    undo_ = new QUndoStack(this);
    setModel(&model_);
    setItemDelegate(delegate_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultSectionSize(kDefaultColumnWidth);
    horizontalHeader()->setMinimumSectionSize(1);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);

    left_pane_ = makePane();
    top_pane_ = makePane();
    corner_pane_ = makePane();
    left_pane_->setObjectName(QStringLiteral("FixedColumns"));
    top_pane_->setObjectName(QStringLiteral("FixedRows"));
    corner_pane_->setObjectName(QStringLiteral("FixedCorner"));
    viewport()->stackUnder(left_pane_);
    left_pane_->stackUnder(corner_pane_);
    top_pane_->stackUnder(corner_pane_);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, left_pane_->verticalScrollBar(), &QAbstractSlider::setValue);
    connect(horizontalScrollBar(), &QAbstractSlider::valueChanged, top_pane_->horizontalScrollBar(), &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::rangeChanged, this, [this] { layoutPanes(); });
    connect(horizontalScrollBar(), &QAbstractSlider::rangeChanged, this, [this] { layoutPanes(); });
    connect(left_pane_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(), &QAbstractSlider::setValue);
    connect(top_pane_->horizontalScrollBar(), &QAbstractSlider::valueChanged, horizontalScrollBar(), &QAbstractSlider::setValue);
    // The fixed rows keep the grid's range, which reaches past their own pixel maximum.
    connect(top_pane_->horizontalScrollBar(), &QAbstractSlider::rangeChanged, this, [this](int, int max) {
        if (max < horizontalScrollBar()->maximum()) {
            top_pane_->horizontalScrollBar()->setMaximum(horizontalScrollBar()->maximum());
            top_pane_->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
        }
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        for (QTableView* pane : {left_pane_, top_pane_, corner_pane_})
            pane->setColumnWidth(section, size);
        if (!is_sizing_)
            fitHeadingRows();
        layoutPanes();
    });
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        for (QTableView* pane : {left_pane_, top_pane_, corner_pane_})
            pane->setRowHeight(section, size);
        layoutPanes();
    });
}

QTableView* GridView::makePane()
{
    auto* pane = new QTableView(this);
    pane->setModel(&model_);
    pane->setSelectionModel(selectionModel());
    // Its own delegate: a delegate's editor signals go to every view that uses it.
    pane->setItemDelegate(new GridDelegate(pane));
    pane->setFocusPolicy(Qt::NoFocus);
    pane->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pane->horizontalHeader()->hide();
    pane->verticalHeader()->hide();
    pane->verticalHeader()->setDefaultSectionSize(kRowHeight);
    pane->verticalHeader()->setMinimumSectionSize(1);
    pane->horizontalHeader()->setMinimumSectionSize(1);
    pane->horizontalHeader()->setDefaultSectionSize(kDefaultColumnWidth);
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    pane->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    pane->setFrameShape(QFrame::NoFrame);
    pane->setPalette(palette());
    // The panes show fixed cells, which never take the focus or the current cell: a click there
    // goes nowhere, as on a fixed cell of any grid.
    pane->setSelectionMode(QAbstractItemView::NoSelection);
    pane->viewport()->setMouseTracking(true);
    pane->viewport()->installEventFilter(this);
    return pane;
}

int GridView::fixedWidth() const
{
    int w = 0;
    for (int c = 0; c < model_.grid().fixedColumnCount(); ++c)
        if (!isColumnHidden(c))
            w += columnWidth(c);
    return w;
}

int GridView::fixedHeight() const
{
    int h = 0;
    for (int r = 0; r < model_.grid().fixedRowCount(); ++r)
        if (!isRowHidden(r))
            h += rowHeight(r);
    return h;
}

void GridView::applyStructure()
{
    undo_->clear();   // the history belongs to the structure it was typed into
    const FormGrid& g = model_.grid();
    for (QTableView* view : {static_cast<QTableView*>(this), left_pane_, top_pane_, corner_pane_}) {
        for (int c = 0; c < g.columnCount(); ++c)
            view->setColumnHidden(c, c == 0);
        for (int r = 0; r < g.rowCount(); ++r)
            view->setRowHidden(r, r == 0);
    }
    for (int c = g.fixedColumnCount(); c < g.columnCount(); ++c) {
        corner_pane_->setColumnHidden(c, true);
        left_pane_->setColumnHidden(c, true);
    }
    for (int r = g.fixedRowCount(); r < g.rowCount(); ++r) {
        corner_pane_->setRowHidden(r, true);
        top_pane_->setRowHidden(r, true);
    }
    for (int r = 0; r < g.rowCount(); ++r)
        setRowHeight(r, kRowHeight);
    layoutPanes();
}

void GridView::sizeColumnsToTexts()
{
    const FormGrid& g = model_.grid();
    const QFontMetrics fm(font());
    is_sizing_ = true;
    for (int c = 1; c < g.columnCount(); ++c) {
        int width = kDefaultColumnWidth;
        for (int r = 1; r < g.rowCount(); ++r) {
            const int text_width = fm.horizontalAdvance(g.cell(c, r)) + 10;
            if (text_width >= width)
                width = text_width;
        }
        // A value column is not made wider than kMaxValueColumnWidth for a long heading: the
        // heading shows in full as the cell's tooltip, and the values stay in view.
        if (!g.isHeaderColumn(c))
            width = std::min(width, kMaxValueColumnWidth);
        setColumnWidth(c, width);
    }
    // Long row names would leave no room for the values: when the columns do not fit side by
    // side, the names column gives way, but only as far as the columns then fit and never past
    // the fixed columns taking about half of the grid (the user can widen it again).
    const int room = viewport()->width() / 2;
    int total_width = 0;
    for (int c = 1; c < g.columnCount(); ++c)
        total_width += columnWidth(c);
    const int overflow = total_width - viewport()->width();
    if (g.fixedColumnCount() > 2 && fixedWidth() > room && room > 0 && overflow > 0) {
        const int excess = std::min(fixedWidth() - room, overflow);
        setColumnWidth(1, std::max(kDefaultColumnWidth * 2, columnWidth(1) - excess));
    }
    base_widths_.assign(static_cast<std::size_t>(g.columnCount()), 0);
    for (int c = 0; c < g.columnCount(); ++c)
        base_widths_[static_cast<std::size_t>(c)] = columnWidth(c);
    is_sizing_ = false;
    spreadRoom();
    // A width that did not change sends no signal: the panes take every width here.
    for (QTableView* pane : {left_pane_, top_pane_, corner_pane_})
        for (int c = 0; c < g.columnCount(); ++c)
            pane->setColumnWidth(c, columnWidth(c));
    fitHeadingRows();
    layoutPanes();
}

void GridView::setColumnWidths(const std::vector<int>& widths)
{
    is_sizing_ = true;
    for (std::size_t c = 0; c < widths.size(); ++c)
        if (columnWidth(static_cast<int>(c)) != widths[c])
            setColumnWidth(static_cast<int>(c), widths[c]);
    is_sizing_ = false;
    fitHeadingRows();
}

void GridView::spreadRoom()
{
    const FormGrid& g = model_.grid();
    if (is_sizing_ || base_widths_.size() != static_cast<std::size_t>(g.columnCount()))
        return;
    std::vector<int> widths = base_widths_;
    int total = 0;
    std::vector<int> takers;
    for (int c = 1; c < g.columnCount(); ++c) {
        if (isColumnHidden(c))
            continue;
        total += widths[static_cast<std::size_t>(c)];
        const bool names_column = c == 1 && g.fixedColumnCount() > 1;
        if (names_column || (c >= g.fixedColumnCount() && !g.isHeaderColumn(c)))
            takers.push_back(c);
    }
    const int spare = viewport()->width() - total;
    if (spare > 0 && !takers.empty()) {
        const int share = spare / static_cast<int>(takers.size());
        int rest = spare - share * static_cast<int>(takers.size());
        for (int c : takers) {
            widths[static_cast<std::size_t>(c)] += share + (rest > 0 ? 1 : 0);
            rest = std::max(0, rest - 1);
        }
    }
    setColumnWidths(widths);
}

void GridView::fitHeadingRows()
{
    const FormGrid& g = model_.grid();
    const QFontMetrics fm(font());
    const int most = kMaxHeadingLines * fm.lineSpacing() + 4;
    for (int r = 1; r < g.fixedRowCount() && r < g.rowCount(); ++r) {
        if (isRowHidden(r))
            continue;
        int height = kRowHeight;
        for (int c = 1; c < g.columnCount(); ++c) {
            if (isColumnHidden(c) || g.cell(c, r).isEmpty())
                continue;
            // The text's room as the delegate paints it: 4 pixels left, 2 right, 1 at the top.
            const QRect room(0, 0, std::max(1, columnWidth(c) - 6), most);
            const int text_height = fm.boundingRect(room, Qt::TextWordWrap, g.cell(c, r)).height() + 4;
            height = std::max(height, std::min(text_height, most));
        }
        if (rowHeight(r) != height)
            setRowHeight(r, height);
    }
}

void GridView::layoutPanes()
{
    if (!left_pane_)
        return;
    const int frame = frameWidth();
    const int fw = std::min(fixedWidth(), viewport()->width());
    const int fh = std::min(fixedHeight(), viewport()->height());
    left_pane_->setGeometry(frame, frame, fw, viewport()->height());
    top_pane_->setGeometry(frame, frame, viewport()->width(), fh);
    corner_pane_->setGeometry(frame, frame, fw, fh);
    for (QTableView* pane : {left_pane_, top_pane_, corner_pane_})
        pane->setVisible(pane->width() > 0 && pane->height() > 0);
    // The panes follow the grid's scrolling; their own ranges may lag behind a resize, so they
    // take the grid's ranges before its positions.
    left_pane_->verticalScrollBar()->setRange(0, verticalScrollBar()->maximum());
    left_pane_->verticalScrollBar()->setValue(verticalScrollBar()->value());
    top_pane_->horizontalScrollBar()->setRange(0, horizontalScrollBar()->maximum());
    top_pane_->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
}

void GridView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    layoutPanes();
}

bool GridView::viewportEvent(QEvent* event)
{
    // The viewport also changes size when a scroll bar comes or goes, without a resize of the grid.
    if (event->type() == QEvent::Resize)
        spreadRoom();
    return QTableView::viewportEvent(event);
}

void GridView::updateGeometries()
{
    QTableView::updateGeometries();
    // At the far right a grid that scrolls by columns starts its first scrolled column at the
    // fixed columns' edge; the range reaches the next column start past its pixel maximum.
    QScrollBar* bar = horizontalScrollBar();
    if (bar->maximum() > 0) {
        const int edge = fixedWidth();
        const int first = model_.grid().fixedColumnCount();
        for (int c = first; c < model_.grid().columnCount(); ++c) {
            const int value = horizontalHeader()->sectionPosition(c) - edge;
            if (value >= bar->maximum()) {
                bar->setMaximum(value);
                break;
            }
        }
    }
    layoutPanes();
}

void GridView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const FormGrid& g = model_.grid();
    const bool fixed_col = index.column() < g.fixedColumnCount();
    const bool fixed_row = index.row() < g.fixedRowCount();
    if (fixed_col && fixed_row)
        return;
    QTableView::scrollTo(index, hint);
    // A cell scrolled under the fixed panes is brought out from under them.
    const QRect r = visualRect(index);
    if (!fixed_col && r.left() < fixedWidth())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (fixedWidth() - r.left()));
    // Scrolling is by pixels, so the column left of the cell may stand half under the fixed
    // columns; it moves on under them whole, as the grid scrolls by columns.
    if (!fixed_col) {
        const int edge = fixedWidth();
        const int k = columnAt(edge);
        const int left = columnViewportPosition(k);
        if (k >= g.fixedColumnCount() && k < index.column() && left < edge)
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + (left + columnWidth(k) - edge));
    }
    if (!fixed_row && r.top() < fixedHeight())
        verticalScrollBar()->setValue(verticalScrollBar()->value() - (fixedHeight() - r.top()));
}

bool GridView::setCurrentCell(CellPos pos)
{
    if (!model_.grid().canSelect(pos.col, pos.row))
        return false;
    // A move made by the program starts a new selection whatever modifier keys are down.
    selectionModel()->clearSelection();
    setCurrentIndex(model_.index(pos.row, pos.col));
    return currentCell() == pos;
}

CellPos GridView::currentCell() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? CellPos{i.column(), i.row()} : CellPos{};
}

CellRange GridView::selectedRange() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    const CellPos cur = currentCell();
    CellRange range{cur.col, cur.row, cur.col, cur.row};
    if (selected.isEmpty())
        return range;
    range = {selected[0].column(), selected[0].row(), selected[0].column(), selected[0].row()};
    for (const QModelIndex& i : selected) {
        range.left = std::min(range.left, i.column());
        range.right = std::max(range.right, i.column());
        range.top = std::min(range.top, i.row());
        range.bottom = std::max(range.bottom, i.row());
    }
    return range;
}

void GridView::moveByEnter()
{
    for (auto next = model_.grid().nextByEnter(currentCell()); next; next = model_.grid().nextByEnter(*next))
        if (setCurrentCell(*next))
            return;
}

void GridView::jump(JumpDirection direction)
{
    if (const auto target = model_.grid().jump(currentCell(), direction))
        setCurrentCell(*target);
}

void GridView::copySelection() const
{
    QApplication::clipboard()->setText(copyRange(model_.grid(), selectedRange()));
}

int GridView::pasteClipboard()
{
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty())
        return 0;
    const CellRange range = selectedRange();
    PasteResult result;
    recordEdit(QStringLiteral("paste"), [&] {
        result = model_.update([&](FormGrid& g) { return pasteTable(g, {range.left, range.top}, text, &range); });
    });
    if (result.written > 0)
        emit typed();
    return result.written;
}

int GridView::clearSelection()
{
    const CellRange range = selectedRange();
    int cleared = 0;
    recordEdit(QStringLiteral("clear"), [&] {
        model_.update([&](FormGrid& g) {
            for (int r = range.top; r <= range.bottom; ++r)
                for (int c = range.left; c <= range.right; ++c)
                    if (g.isValueCell(c, r) && !g.cell(c, r).isEmpty()) {
                        g.setCell(c, r, QString());
                        ++cleared;
                    }
        });
    });
    if (cleared > 0)
        emit typed();
    return cleared;
}

void GridView::recordEdit(const QString& name, const std::function<void()>& change)
{
    const FormGrid& g = model_.grid();
    const int columns = g.columnCount();
    const QStringList before = cellTexts(g);
    change();
    const QStringList after = cellTexts(model_.grid());
    if (after.size() != before.size() || model_.grid().columnCount() != columns)
        return;   // a new structure: nothing to undo into
    std::vector<CellsCommand::Change> changes;
    for (qsizetype i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            changes.push_back({static_cast<int>(i % columns), static_cast<int>(i / columns), before[i], after[i]});
    if (!changes.empty())
        undo_->push(new CellsCommand(model_, name, std::move(changes)));
}

void GridView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        pasteClipboard();
        return;
    }
    const int key = event->key();
    const bool is_redo = event->matches(QKeySequence::Redo) || (key == Qt::Key_Y && event->modifiers() == Qt::ControlModifier);
    if (event->matches(QKeySequence::Undo) || is_redo) {
        if (state() != QAbstractItemView::EditingState && (is_redo ? undo_->canRedo() : undo_->canUndo())) {
            is_redo ? undo_->redo() : undo_->undo();
            emit typed();
        }
        return;
    }
    if (key == Qt::Key_Delete && event->modifiers() == Qt::NoModifier && state() != QAbstractItemView::EditingState) {
        clearSelection();
        return;
    }
    if (event->modifiers() == Qt::ControlModifier &&
        (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)) {
        jump(key == Qt::Key_Left    ? JumpDirection::Left
             : key == Qt::Key_Right ? JumpDirection::Right
             : key == Qt::Key_Up    ? JumpDirection::Up
                                    : JumpDirection::Down);
        return;
    }
    if (event->modifiers() == Qt::ShiftModifier && state() != QAbstractItemView::EditingState &&
        (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)) {
        extendSelection(key);
        return;
    }
    if (!event->text().isEmpty())
        emit typed();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // From an open editor the delegate ends the edit, and closeEditor() moves on.
        if (state() != QAbstractItemView::EditingState)
            moveByEnter();
        return;
    }
    QTableView::keyPressEvent(event);
}

void GridView::extendSelection(int key)
{
    const FormGrid& g = model_.grid();
    const CellPos cur = currentCell();
    if (!currentIndex().isValid())
        return;
    if (!(selection_start_ == cur))
        selection_start_ = selection_end_ = cur;
    // The selection grows over any cell outside the fixed lanes, disabled ones included (a
    // clear or paste skips those), so a disabled cell no longer ends it.
    CellPos end = selection_end_;
    const int dc = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
    const int dr = key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0;
    for (CellPos next{end.col + dc, end.row + dr};
         next.col >= g.fixedColumnCount() && next.col < g.columnCount() && next.row >= g.fixedRowCount() && next.row < g.rowCount();
         next = {next.col + dc, next.row + dr}) {
        if (!isColumnHidden(next.col) && !isRowHidden(next.row)) {
            end = next;
            break;
        }
    }
    selection_end_ = end;
    const QModelIndex far = model_.index(end.row, end.col);
    selectionModel()->select(QItemSelection(model_.index(cur.row, cur.col), far), QItemSelectionModel::ClearAndSelect);
    scrollTo(far);
}

int GridView::boundaryAt(QTableView* pane, int x) const
{
    for (int c = 1; c < model_.grid().columnCount(); ++c) {
        if (pane->isColumnHidden(c))
            continue;
        const int right = pane->columnViewportPosition(c) + pane->columnWidth(c);
        if (std::abs(x - right) <= 3)
            return c;
    }
    return -1;
}

bool GridView::resizeByDrag(QTableView* pane, QEvent* event)
{
    auto* mouse = static_cast<QMouseEvent*>(event);
    const int x = static_cast<int>(mouse->position().x());
    switch (event->type()) {
    case QEvent::MouseMove:
        if (resizing_column_ >= 0) {
            setColumnWidth(resizing_column_, std::max(8, resize_start_width_ + x - resize_start_x_));
            if (static_cast<std::size_t>(resizing_column_) < base_widths_.size())
                base_widths_[static_cast<std::size_t>(resizing_column_)] = columnWidth(resizing_column_);
            return true;
        }
        if (boundaryAt(pane, x) >= 0)
            pane->viewport()->setCursor(Qt::SplitHCursor);
        else
            pane->viewport()->unsetCursor();
        return false;
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton && (resizing_column_ = boundaryAt(pane, x)) >= 0) {
            resize_start_x_ = x;
            resize_start_width_ = columnWidth(resizing_column_);
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (resizing_column_ >= 0) {
            resizing_column_ = -1;
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool GridView::eventFilter(QObject* watched, QEvent* event)
{
    // The user sizes columns by their borders in the fixed rows, as on any string grid.
    for (QTableView* pane : {corner_pane_, top_pane_})
        if (pane && watched == pane->viewport() &&
            (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress ||
             event->type() == QEvent::MouseButtonRelease))
            return resizeByDrag(pane, event) || QTableView::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && qobject_cast<QWidget*>(watched) && watched != viewport()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->text().isEmpty())
            emit typed();
    }
    return QTableView::eventFilter(watched, event);
}

void GridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Enter in the editor ends the edit and moves on, as Enter on the grid does.
    if (hint == QAbstractItemDelegate::SubmitModelCache) {
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        emit typed();
        moveByEnter();
        return;
    }
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem)
        hint = QAbstractItemDelegate::NoHint;
    QTableView::closeEditor(editor, hint);
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    if (!is_reverting_ && current.isValid() && !model_.grid().canSelect(current.column(), current.row())) {
        // Refused: the grid stays where it was.
        is_reverting_ = true;
        const bool back_ok = previous.isValid() && model_.grid().canSelect(previous.column(), previous.row());
        selectionModel()->setCurrentIndex(back_ok ? previous : QModelIndex(), QItemSelectionModel::ClearAndSelect);
        is_reverting_ = false;
        return;
    }
    QTableView::currentChanged(current, previous);
    if (current.isValid()) {
        selection_start_ = selection_end_ = {current.column(), current.row()};
        model_.setCurrent({current.column(), current.row()});
        emit cellEntered(current.column(), current.row());
    }
}

}  // namespace client::data::ui
