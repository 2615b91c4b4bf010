#include "client/formulas/template_builder.h"

#include <algorithm>
#include <sstream>

#include <pugixml.hpp>

namespace client::formulas {

namespace {

constexpr const char* kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Page sizes in twentieths of a point: A4 portrait, turned to landscape for wide tables.
constexpr int kA4ShortTwips = 11906;
constexpr int kA4LongTwips = 16838;
constexpr int kMarginTwips = 850;
constexpr std::size_t kPortraitColumnLimit = 4;
constexpr int kCodeColumnTwips = 1150;   // "Код рядка" on one line
constexpr int kMinValueColumnTwips = 1100;
constexpr int kCellSideMarginTwips = 45;

// The placeholder lines above the table: each is a label and the placeholder it shows.
struct HeaderLine {
    const char* label;
    const char* placeholders;
};
constexpr HeaderLine kHeaderLines[] = {
    {"Звітний період: ", "@kvartal@ @fin_date@ (станом на @stan@)"},
    {"Установа: ", "@name@"},
    {"Код за ЄДРПОУ: ", "@edrpou@"},
    {"Територія: ", "@ter@"},
    {"Код за КОАТУУ: ", "@koatuu@"},
    {"Організаційно-правова форма господарювання: ", "@n_kopfg@"},
    {"Код за КОПФГ: ", "@kopfg@"},
    {"Вид економічної діяльності: ", "@dial@"},
    {"Код за КВЕД: ", "@kved@"},
    {"Класифікація видатків: ", "@klas@"},
    {"Вид фонду: ", "@fond@"},
    {"Вид коштів: ", "@kosh@"},
    {"Вид замовлення: ", "@zam@"},
    {"Адреса, телефон: ", "@citi@"},
};
constexpr HeaderLine kSignatureLines[] = {
    {"Керівник  ____________________  ", "@boss@"},
    {"Головний бухгалтер  ____________________  ", "@buh@"},
};

struct RunStyle {
    bool bold = false;
    bool hidden = false;
};

class Writer {
public:
    Writer()
    {
        pugi::xml_node declaration = xml_.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "UTF-8";
        declaration.append_attribute("standalone") = "yes";
        pugi::xml_node root = xml_.append_child("w:document");
        root.append_attribute("xmlns:w") = kWordNamespace;
        root.append_attribute("xmlns:r") = kRelationshipsNamespace;
        body_ = root.append_child("w:body");
    }

    pugi::xml_node body() const { return body_; }

    static pugi::xml_node paragraph(pugi::xml_node parent, const char* alignment = nullptr)
    {
        pugi::xml_node p = parent.append_child("w:p");
        pugi::xml_node pPr = p.append_child("w:pPr");
        pugi::xml_node spacing = pPr.append_child("w:spacing");
        spacing.append_attribute("w:before") = "0";
        spacing.append_attribute("w:after") = "0";
        if (alignment)
            pPr.append_child("w:jc").append_attribute("w:val") = alignment;
        return p;
    }

    static void run(pugi::xml_node paragraphNode, const QString& text, RunStyle style = {})
    {
        pugi::xml_node r = paragraphNode.append_child("w:r");
        if (style.bold || style.hidden) {
            pugi::xml_node rPr = r.append_child("w:rPr");
            if (style.bold)
                rPr.append_child("w:b");
            if (style.hidden)
                rPr.append_child("w:vanish");
        }
        pugi::xml_node t = r.append_child("w:t");
        t.append_attribute("xml:space") = "preserve";
        t.text().set(text.toUtf8().constData());
    }

    QByteArray bytes() const
    {
        std::ostringstream out;
        xml_.save(out, "", pugi::format_raw, pugi::encoding_utf8);
        const std::string text = out.str();
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    }

private:
    pugi::xml_document xml_;
    pugi::xml_node body_;
};

pugi::xml_node addCell(pugi::xml_node row, int widthTwips, const QString& text, const char* alignment,
                       RunStyle style = {})
{
    pugi::xml_node tc = row.append_child("w:tc");
    pugi::xml_node tcW = tc.append_child("w:tcPr").append_child("w:tcW");
    tcW.append_attribute("w:w") = widthTwips;
    tcW.append_attribute("w:type") = "dxa";
    pugi::xml_node p = Writer::paragraph(tc, alignment);
    if (!text.isEmpty())
        Writer::run(p, text, style);
    return tc;
}

pugi::xml_node addRow(pugi::xml_node table, bool isHeading)
{
    pugi::xml_node tr = table.append_child("w:tr");
    if (isHeading)
        tr.append_child("w:trPr").append_child("w:tblHeader");
    return tr;
}

void addBorders(pugi::xml_node tblPr)
{
    pugi::xml_node borders = tblPr.append_child("w:tblBorders");
    for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
        pugi::xml_node border = borders.append_child(side);
        border.append_attribute("w:val") = "single";
        border.append_attribute("w:sz") = "4";
        border.append_attribute("w:space") = "0";
        border.append_attribute("w:color") = "000000";
    }
}

QByteArray stylesXml()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:docDefaults><w:rPrDefault><w:rPr>"
        "<w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\" w:cs=\"Times New Roman\" "
        "w:eastAsia=\"Times New Roman\"/><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/><w:lang w:val=\"uk-UA\"/>"
        "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
        "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
        "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
        "<w:tblPr><w:tblCellMar><w:left w:w=\"60\" w:type=\"dxa\"/><w:right w:w=\"60\" w:type=\"dxa\"/>"
        "</w:tblCellMar></w:tblPr></w:style></w:styles>");
}

QByteArray contentTypesXml()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
        "</Types>");
}

QByteArray packageRelationshipsXml()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>");
}

QByteArray documentRelationshipsXml()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/styles\" Target=\"styles.xml\"/></Relationships>");
}

}  // namespace

QByteArray TemplateBuilder::documentXml() const
{
    Writer writer;
    pugi::xml_node body = writer.body();
    const bool isLandscape = layout_.columns.size() > kPortraitColumnLimit;
    const int pageWidth = isLandscape ? kA4LongTwips : kA4ShortTwips;
    const int pageHeight = isLandscape ? kA4ShortTwips : kA4LongTwips;
    const int textWidth = pageWidth - 2 * kMarginTwips;

    Writer::run(Writer::paragraph(body, "center"), QStringLiteral("Форма № ") + layout_.formNumber, {.bold = true});
    Writer::run(Writer::paragraph(body, "center"), layout_.formName, {.bold = true});
    Writer::paragraph(body);
    for (const HeaderLine& line : kHeaderLines) {
        pugi::xml_node p = Writer::paragraph(body);
        Writer::run(p, QString::fromUtf8(line.label));
        Writer::run(p, QString::fromUtf8(line.placeholders), {.bold = true});
    }
    Writer::paragraph(body);

    const int columnCount = static_cast<int>(layout_.columns.size());
    const int valueWidth = columnCount == 0
        ? 0
        : std::max(kMinValueColumnTwips, (textWidth * 11 / 20 - kCodeColumnTwips) / columnCount);
    const int captionWidth = std::max(2000, textWidth - kCodeColumnTwips - valueWidth * columnCount);

    pugi::xml_node table = body.append_child("w:tbl");
    pugi::xml_node tblPr = table.append_child("w:tblPr");
    pugi::xml_node tblW = tblPr.append_child("w:tblW");
    tblW.append_attribute("w:w") = captionWidth + kCodeColumnTwips + valueWidth * columnCount;
    tblW.append_attribute("w:type") = "dxa";
    addBorders(tblPr);
    tblPr.append_child("w:tblLayout").append_attribute("w:type") = "fixed";
    // Narrow side margins in the cells, so an amount with decimals stays on one line in the
    // value columns of a wide form.
    pugi::xml_node margins = tblPr.append_child("w:tblCellMar");
    for (const char* side : {"w:left", "w:right"}) {
        pugi::xml_node m = margins.append_child(side);
        m.append_attribute("w:w") = kCellSideMarginTwips;
        m.append_attribute("w:type") = "dxa";
    }
    pugi::xml_node grid = table.append_child("w:tblGrid");
    grid.append_child("w:gridCol").append_attribute("w:w") = captionWidth;
    grid.append_child("w:gridCol").append_attribute("w:w") = kCodeColumnTwips;
    for (int i = 0; i < columnCount; ++i)
        grid.append_child("w:gridCol").append_attribute("w:w") = valueWidth;

    pugi::xml_node headings = addRow(table, true);
    addCell(headings, captionWidth, QStringLiteral("Найменування показника"), "center", {.bold = true});
    addCell(headings, kCodeColumnTwips, QStringLiteral("Код рядка"), "center", {.bold = true});
    for (const TemplateColumnLayout& column : layout_.columns)
        addCell(headings, valueWidth, column.caption, "center", {.bold = true});
    pugi::xml_node numbers = addRow(table, true);
    addCell(numbers, captionWidth, QStringLiteral("1"), "center");
    addCell(numbers, kCodeColumnTwips, QStringLiteral("2"), "center");
    for (const TemplateColumnLayout& column : layout_.columns)
        addCell(numbers, valueWidth, column.number, "center");

    for (const TemplateRowLayout& row : layout_.rows) {
        pugi::xml_node tr = addRow(table, false);
        const bool isSection = row.code.isEmpty();
        addCell(tr, captionWidth, row.caption, nullptr, {.bold = isSection});
        pugi::xml_node codeCell = addCell(tr, kCodeColumnTwips, {}, "center");
        if (!isSection) {
            // The output finds the row by "@code@"; only the code itself is printed.
            pugi::xml_node p = codeCell.child("w:p");
            Writer::run(p, QStringLiteral("@"), {.hidden = true});
            Writer::run(p, row.code);
            Writer::run(p, QStringLiteral("@"), {.hidden = true});
        }
        for (int i = 0; i < columnCount; ++i) {
            QString text;
            if (std::find(row.disabledColumns.begin(), row.disabledColumns.end(), i) != row.disabledColumns.end())
                text = QStringLiteral("X");
            else if (row.isBracketed && !isSection)
                text = QStringLiteral("(P#)");
            addCell(tr, valueWidth, text, "center");
        }
    }

    Writer::paragraph(body);
    for (const HeaderLine& line : kSignatureLines) {
        pugi::xml_node p = Writer::paragraph(body);
        Writer::run(p, QString::fromUtf8(line.label));
        Writer::run(p, QString::fromUtf8(line.placeholders));
    }

    pugi::xml_node sectPr = body.append_child("w:sectPr");
    pugi::xml_node pgSz = sectPr.append_child("w:pgSz");
    pgSz.append_attribute("w:w") = pageWidth;
    pgSz.append_attribute("w:h") = pageHeight;
    if (isLandscape)
        pgSz.append_attribute("w:orient") = "landscape";
    pugi::xml_node pgMar = sectPr.append_child("w:pgMar");
    for (const char* side : {"w:top", "w:right", "w:bottom", "w:left"})
        pgMar.append_attribute(side) = kMarginTwips;
    for (const char* extra : {"w:header", "w:footer", "w:gutter"})
        pgMar.append_attribute(extra) = "0";
    return writer.bytes();
}

DocxStatus TemplateBuilder::save(const std::filesystem::path& path) const
{
    return writeDocxParts(path,
                          {{"[Content_Types].xml", contentTypesXml()},
                           {"_rels/.rels", packageRelationshipsXml()},
                           {"word/document.xml", documentXml()},
                           {"word/_rels/document.xml.rels", documentRelationshipsXml()},
                           {"word/styles.xml", stylesXml()}},
                          true);
}

}  // namespace client::formulas
