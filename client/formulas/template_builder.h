#pragma once

// Writes the word-processor template of a data form from its structure, so a database can
// ship a template for every form without a word processor. The document has the form's
// title, the organisation and period placeholders the template output replaces, a table
// with one row per form row (the key cell holds the row's code between "@" marks, the marks
// hidden so the printed form shows only the code) and one cell per grid column after the key
// column, which is the order the output walks them in; signatures close it.

#include <filesystem>
#include <vector>

#include <QByteArray>
#include <QString>

#include "client/formulas/docx_package.h"

namespace client::formulas {

struct TemplateColumnLayout {
    QString number;    // column number printed under the headings (grid row 2)
    QString caption;   // column heading
};

struct TemplateRowLayout {
    QString code;                        // row code; empty for a caption-only (section) row
    QString caption;                     // row name
    bool isBracketed = false;            // values print in parentheses: the cells hold "(P#)"
    std::vector<int> disabledColumns;    // indices into TemplateLayout::columns that take no value; printed "X"
};

struct TemplateLayout {
    QString formNumber;                       // NOMER_FORM
    QString formName;                         // NAME_FORM
    std::vector<TemplateColumnLayout> columns;  // grid columns after the key column, in grid order
    std::vector<TemplateRowLayout> rows;        // rows in grid order
};

class TemplateBuilder {
public:
    explicit TemplateBuilder(TemplateLayout layout) : layout_(std::move(layout)) {}

    // word/document.xml of the template.
    QByteArray documentXml() const;
    // Writes the whole package, replacing a file of that name.
    DocxStatus save(const std::filesystem::path& path) const;

private:
    TemplateLayout layout_;
};

}  // namespace client::formulas
