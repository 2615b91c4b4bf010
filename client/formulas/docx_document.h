#pragma once

// A DOCX document opened for the template output: the main story (word/document.xml) held
// as an XML tree, with the few editing operations the output needs and a selection that
// behaves like a word processor's cursor. Text is matched across runs, so a placeholder the
// word processor split into differently formatted pieces is still found; replaced or typed
// text takes the formatting of the run it starts in. Other parts of the package are kept
// byte for byte. Tables, rows and columns are numbered from 1.

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QString>
#include <pugixml.hpp>

#include "client/formulas/docx_package.h"

namespace client::formulas {

class DocxDocument;

struct DocxOpenResult {
    std::unique_ptr<DocxDocument> document;   // null when `error` is set
    QString error;
};

class DocxDocument {
public:
    // Opens the package at `path` for editing; save() writes back to the same file.
    static DocxOpenResult open(const std::filesystem::path& path);
    // Copies `source` to `target` (replacing an older copy, writable whatever the source's
    // permissions) and opens the copy.
    static DocxOpenResult openCopy(const std::filesystem::path& source,
                                   const std::filesystem::path& target);

    const std::filesystem::path& path() const { return path_; }

    // Replaces every occurrence of `text` (case-insensitively, not crossing a tab or a line
    // break) and returns how many there were. The selection goes back to the document start.
    int replaceAll(const QString& text, const QString& replacement);

    // Searches forward from the end of the selection, wrapping to the start, for `text`
    // standing as a whole word (case-insensitive); the match becomes the selection.
    bool findWholeWord(const QString& text);

    // Moves to the next cell of the table the selection is in (the first cell of the next
    // row after a row's last cell) and selects that whole cell. False, selection unchanged,
    // outside a table or at the table's last cell.
    bool moveRightCell();

    // The selected text; for a selected cell its paragraphs joined by '\n'.
    QString selectionText() const;
    bool selectionInTable() const;
    // True when the selection is in the last cell of its table row, or not in a table: the
    // next moveRightCell() would leave the row.
    bool selectionAtRowEnd() const;

    // Types over the selection: a selected cell gets `text` as its only paragraph, in the
    // formatting of its first run; selected text is replaced in the formatting of its first
    // character. The selection collapses to the end of the typed text.
    void typeText(const QString& text);

    int tableCount() const;
    // The cell of top-level table `table`, row `row`, cell `column` of that row (all from 1);
    // false or empty text when the table has no such cell.
    bool hasCell(int table, int row, int column) const;
    QString cellText(int table, int row, int column) const;
    bool setCellText(int table, int row, int column, const QString& text);

    // The main story's text, paragraphs joined by '\n' (tabs as '\t').
    QString text() const;

    DocxStatus save();

private:
    DocxDocument() = default;

    struct Segment;                     // one piece of a paragraph's text
    struct Selection {
        pugi::xml_node cell;            // the selected table cell, when a whole cell is selected
        pugi::xml_node paragraph;       // otherwise the paragraph holding the selected text
        int start = 0;                  // [start, end) in the paragraph's text (UTF-16 units)
        int end = 0;
    };

    std::string tag(const char* local) const { return wordPrefix_ + local; }
    const std::vector<pugi::xml_node>& paragraphs() const;
    std::size_t paragraphIndex(pugi::xml_node paragraph) const;
    pugi::xml_node lastParagraphIn(pugi::xml_node node) const;
    std::vector<pugi::xml_node> topLevelTables() const;
    std::vector<Segment> segments(pugi::xml_node paragraph) const;
    QString paragraphText(pugi::xml_node paragraph) const;
    QString cellTextOf(pugi::xml_node cell) const;
    bool replaceRange(pugi::xml_node paragraph, int start, int end, const QString& replacement);
    void setCellContent(pugi::xml_node cell, const QString& text);
    void appendRunText(pugi::xml_node run, const QString& text);
    pugi::xml_node cellAt(int table, int row, int column) const;
    pugi::xml_node enclosingCell(pugi::xml_node node) const;
    pugi::xml_node nextCell(pugi::xml_node cell) const;

    std::filesystem::path path_;
    std::string partName_;              // the main story's entry, normally "word/document.xml"
    std::string wordPrefix_ = "w:";     // prefix bound to the WordprocessingML namespace
    pugi::xml_document xml_;
    pugi::xml_node body_;
    Selection selection_;
    // The main story's paragraphs in document order, rebuilt after an edit that adds or
    // removes paragraphs: a fill searches once per grid row, and walking a large document
    // each time made the fill quadratic.
    mutable std::vector<pugi::xml_node> paragraphCache_;
    mutable std::unordered_map<const void*, std::size_t> paragraphIndexCache_;
    mutable bool isParagraphCacheValid_ = false;
};

}  // namespace client::formulas
