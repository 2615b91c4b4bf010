// The main story is edited in place as a pugixml tree. A paragraph's text is the
// concatenation of its pieces: the text of every w:t below it (through runs, hyperlinks,
// insertions, fields' result runs, ...), plus a tab or line break for w:tab, w:br and w:cr.
// Paragraphs nested in text boxes are paragraphs of their own, deleted text (w:del) is not
// text at all. Offsets are UTF-16 positions in that concatenation, so a match may start in
// one run and end in another; replacing writes the new text into the piece where the match
// starts and cuts the matched rest out of the following pieces, which keeps every run's
// formatting. Breaks and tabs are never part of a match.

#include "client/formulas/docx_document.h"

#include <functional>
#include <sstream>
#include <system_error>

#include <QStringList>

namespace client::formulas {

namespace {

constexpr const char* kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kOfficeDocumentType = "/officeDocument";
constexpr const char* kDefaultMainPart = "word/document.xml";

bool isWordChar(QChar ch)
{
    return ch.isLetterOrNumber() || ch == u'_';
}

std::string mainPartName(const std::filesystem::path& path)
{
    const DocxPartRead rels = readDocxPart(path, "_rels/.rels");
    if (!rels.found)
        return kDefaultMainPart;
    pugi::xml_document xml;
    if (!xml.load_buffer(rels.data.constData(), static_cast<std::size_t>(rels.data.size())))
        return kDefaultMainPart;
    for (pugi::xml_node rel : xml.document_element().children("Relationship")) {
        const std::string type = rel.attribute("Type").value();
        if (type.size() >= std::char_traits<char>::length(kOfficeDocumentType) &&
            type.ends_with(kOfficeDocumentType)) {
            std::string target = rel.attribute("Target").value();
            while (!target.empty() && target.front() == '/')
                target.erase(target.begin());
            if (!target.empty())
                return target;
        }
    }
    return kDefaultMainPart;
}

bool isInside(pugi::xml_node node, pugi::xml_node ancestor)
{
    for (; node; node = node.parent())
        if (node == ancestor)
            return true;
    return false;
}

// Characters XML 1.0 does not allow (most control characters, a vertical tab pasted from a
// word processor, unpaired surrogates) would make the saved document unreadable; they go.
QString xmlSafe(const QString& text)
{
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            safe += ch;
            safe += text[++i];
            continue;
        }
        const char16_t code = ch.unicode();
        const bool isAllowed = (code >= 0x20 || code == u'\t' || code == u'\n' || code == u'\r') &&
                               !ch.isSurrogate() && code != 0xFFFE && code != 0xFFFF;
        if (isAllowed)
            safe += ch;
    }
    return safe;
}

void setPreservedText(pugi::xml_node textNode, const QString& text)
{
    textNode.text().set(xmlSafe(text).toUtf8().constData());
    pugi::xml_attribute space = textNode.attribute("xml:space");
    if (!space)
        space = textNode.append_attribute("xml:space");
    space.set_value("preserve");
}

}  // namespace

struct DocxDocument::Segment {
    pugi::xml_node node;   // the w:t, or the tab/break element
    QString text;
    int start = 0;
    bool editable = false;
    int end() const { return start + static_cast<int>(text.size()); }
};

DocxOpenResult DocxDocument::open(const std::filesystem::path& path)
{
    DocxOpenResult result;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        result.error = QStringLiteral("Файл \"%1\" не знайдено.").arg(docxDisplayPath(path));
        return result;
    }
    std::unique_ptr<DocxDocument> document(new DocxDocument);
    document->path_ = path;
    document->partName_ = mainPartName(path);
    const DocxPartRead part = readDocxPart(path, document->partName_);
    if (!part.error.isEmpty()) {
        result.error = part.error;
        return result;
    }
    if (!part.found) {
        result.error = QStringLiteral("Файл \"%1\" не є документом DOCX: у ньому немає тексту документа.")
                           .arg(docxDisplayPath(path));
        return result;
    }
    const pugi::xml_parse_result parsed = document->xml_.load_buffer(
        part.data.constData(), static_cast<std::size_t>(part.data.size()),
        pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    if (!parsed) {
        result.error = QStringLiteral("Документ \"%1\" пошкоджено: %2.")
                           .arg(docxDisplayPath(path), QString::fromUtf8(parsed.description()));
        return result;
    }
    const pugi::xml_node root = document->xml_.document_element();
    for (pugi::xml_attribute attr : root.attributes()) {
        const std::string name = attr.name();
        if (std::string(attr.value()) != kWordNamespace)
            continue;
        if (name == "xmlns")
            document->wordPrefix_.clear();
        else if (name.starts_with("xmlns:"))
            document->wordPrefix_ = name.substr(6) + ":";
    }
    document->body_ = root.child(document->tag("body").c_str());
    if (root.name() != document->tag("document") || !document->body_) {
        result.error = QStringLiteral("Файл \"%1\" не є документом DOCX: у ньому немає тексту документа.")
                           .arg(docxDisplayPath(path));
        return result;
    }
    result.document = std::move(document);
    return result;
}

DocxOpenResult DocxDocument::openCopy(const std::filesystem::path& source,
                                      const std::filesystem::path& target)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
        return {nullptr, QStringLiteral("Файл шаблону \"%1\" не знайдено.").arg(docxDisplayPath(source))};
    if (fs::exists(target, ec) && fs::equivalent(source, target, ec))
        return {nullptr, QStringLiteral("Робоча копія шаблону \"%1\" збігається з самим шаблоном; "
                                        "вкажіть для неї іншу папку.")
                             .arg(docxDisplayPath(source))};
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    // A read-only copy left by an earlier run cannot be overwritten in place.
    fs::remove(target, ec);
    if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec))
        return {nullptr, QStringLiteral("Не вдалося скопіювати шаблон \"%1\" до \"%2\": %3")
                             .arg(docxDisplayPath(source), docxDisplayPath(target),
                                  QString::fromLocal8Bit(ec.message().c_str()))};
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    return open(target);
}

const std::vector<pugi::xml_node>& DocxDocument::paragraphs() const
{
    if (isParagraphCacheValid_)
        return paragraphCache_;
    paragraphCache_.clear();
    paragraphIndexCache_.clear();
    const std::string p = tag("p");
    std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node node) {
        for (pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_element)
                continue;
            if (child.name() == p) {
                paragraphIndexCache_.emplace(child.internal_object(), paragraphCache_.size());
                paragraphCache_.push_back(child);
            }
            walk(child);
        }
    };
    walk(body_);
    isParagraphCacheValid_ = true;
    return paragraphCache_;
}

std::size_t DocxDocument::paragraphIndex(pugi::xml_node paragraph) const
{
    paragraphs();
    const auto found = paragraphIndexCache_.find(paragraph.internal_object());
    return found == paragraphIndexCache_.end() ? 0 : found->second;
}

pugi::xml_node DocxDocument::lastParagraphIn(pugi::xml_node node) const
{
    const std::string p = tag("p");
    pugi::xml_node last;
    std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node parent) {
        for (pugi::xml_node child : parent.children()) {
            if (child.type() != pugi::node_element)
                continue;
            if (child.name() == p)
                last = child;
            walk(child);
        }
    };
    walk(node);
    return last;
}

std::vector<pugi::xml_node> DocxDocument::topLevelTables() const
{
    // As a word processor counts them: tables of the main story, not nested ones and not
    // those in text boxes (which hang below a paragraph).
    std::vector<pugi::xml_node> found;
    const std::string tbl = tag("tbl");
    const std::string p = tag("p");
    std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node node) {
        for (pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_element || child.name() == p)
                continue;
            if (child.name() == tbl)
                found.push_back(child);
            else
                walk(child);
        }
    };
    walk(body_);
    return found;
}

std::vector<DocxDocument::Segment> DocxDocument::segments(pugi::xml_node paragraph) const
{
    std::vector<Segment> found;
    int position = 0;
    const std::string t = tag("t"), tab = tag("tab"), br = tag("br"), cr = tag("cr"), p = tag("p"),
                      del = tag("del"), moveFrom = tag("moveFrom"), pPr = tag("pPr"), rPr = tag("rPr");
    std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node node) {
        for (pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_element)
                continue;
            const std::string name = child.name();
            if (name == p || name == del || name == moveFrom || name == pPr || name == rPr)
                continue;
            Segment segment;
            segment.node = child;
            segment.start = position;
            if (name == t) {
                segment.text = QString::fromUtf8(child.text().get());
                segment.editable = true;
            } else if (name == tab) {
                segment.text = QStringLiteral("\t");
            } else if (name == br || name == cr) {
                segment.text = QStringLiteral("\n");
            } else {
                walk(child);
                continue;
            }
            position = segment.end();
            found.push_back(std::move(segment));
        }
    };
    walk(paragraph);
    return found;
}

QString DocxDocument::paragraphText(pugi::xml_node paragraph) const
{
    QString text;
    for (const Segment& segment : segments(paragraph))
        text += segment.text;
    return text;
}

QString DocxDocument::cellTextOf(pugi::xml_node cell) const
{
    QStringList lines;
    const std::string p = tag("p");
    std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node node) {
        for (pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_element)
                continue;
            if (child.name() == p)
                lines << paragraphText(child);
            walk(child);
        }
    };
    walk(cell);
    return lines.join(u'\n');
}

bool DocxDocument::replaceRange(pugi::xml_node paragraph, int start, int end, const QString& replacement)
{
    std::vector<Segment> pieces = segments(paragraph);
    for (const Segment& s : pieces)
        if (!s.editable && s.start < end && s.end() > start)
            return false;
    // The piece the range starts in; an empty range at a piece's end belongs to that piece.
    int first = -1;
    for (int i = 0; i < static_cast<int>(pieces.size()); ++i) {
        const Segment& s = pieces[static_cast<std::size_t>(i)];
        if (s.editable && s.start <= start && start < s.end()) {
            first = i;
            break;
        }
    }
    if (first < 0)
        for (int i = static_cast<int>(pieces.size()) - 1; i >= 0; --i) {
            const Segment& s = pieces[static_cast<std::size_t>(i)];
            if (s.editable && s.end() == start) {
                first = i;
                break;
            }
        }
    if (first < 0) {
        if (start != end)
            return false;
        // Typing into a paragraph without text: a new run in the paragraph mark's formatting.
        pugi::xml_node run = paragraph.append_child(tag("r").c_str());
        if (pugi::xml_node markFormat = paragraph.child(tag("pPr").c_str()).child(tag("rPr").c_str()))
            run.append_copy(markFormat);
        appendRunText(run, replacement);
        return true;
    }
    const Segment& head = pieces[static_cast<std::size_t>(first)];
    QString headText = head.text.left(start - head.start) + replacement;
    if (end <= head.end())
        headText += head.text.mid(end - head.start);
    setPreservedText(head.node, headText);
    for (std::size_t i = static_cast<std::size_t>(first) + 1; i < pieces.size(); ++i) {
        const Segment& s = pieces[i];
        if (s.start >= end)
            break;
        setPreservedText(s.node, s.text.mid(std::min(end, s.end()) - s.start));
    }
    return true;
}

int DocxDocument::replaceAll(const QString& text, const QString& replacement)
{
    if (text.isEmpty())
        return 0;
    int count = 0;
    for (pugi::xml_node paragraph : paragraphs()) {
        const QString content = paragraphText(paragraph);
        std::vector<int> matches;
        for (qsizetype pos = content.indexOf(text, 0, Qt::CaseInsensitive); pos >= 0;
             pos = content.indexOf(text, pos + text.size(), Qt::CaseInsensitive))
            matches.push_back(static_cast<int>(pos));
        // Right to left, so the offsets of the matches still to do stay valid.
        for (auto it = matches.rbegin(); it != matches.rend(); ++it)
            if (replaceRange(paragraph, *it, *it + static_cast<int>(text.size()), replacement))
                ++count;
    }
    selection_ = {};
    return count;
}

bool DocxDocument::findWholeWord(const QString& text)
{
    const std::vector<pugi::xml_node>& all = paragraphs();
    if (text.isEmpty() || all.empty())
        return false;
    // Where the search starts: the end of the selection.
    std::size_t startIndex = 0;
    int startOffset = 0;
    if (selection_.paragraph) {
        startIndex = paragraphIndex(selection_.paragraph);
        startOffset = selection_.end;
    } else if (selection_.cell) {
        if (const pugi::xml_node last = lastParagraphIn(selection_.cell)) {
            startIndex = paragraphIndex(last);
            startOffset = static_cast<int>(paragraphText(last).size());
        }
    }
    const std::size_t count = all.size();
    for (std::size_t step = 0; step <= count; ++step) {
        const pugi::xml_node paragraph = all[(startIndex + step) % count];
        const QString content = paragraphText(paragraph);
        for (qsizetype pos = content.indexOf(text, step == 0 ? startOffset : 0, Qt::CaseInsensitive);
             pos >= 0; pos = content.indexOf(text, pos + 1, Qt::CaseInsensitive)) {
            const qsizetype after = pos + text.size();
            if ((pos > 0 && isWordChar(content[pos - 1])) ||
                (after < content.size() && isWordChar(content[after])))
                continue;
            selection_ = {{}, paragraph, static_cast<int>(pos), static_cast<int>(after)};
            return true;
        }
    }
    return false;
}

pugi::xml_node DocxDocument::enclosingCell(pugi::xml_node node) const
{
    const std::string tc = tag("tc");
    for (; node && node != body_; node = node.parent())
        if (node.name() == tc)
            return node;
    return {};
}

pugi::xml_node DocxDocument::nextCell(pugi::xml_node cell) const
{
    const std::string tc = tag("tc");
    const std::string tr = tag("tr");
    if (pugi::xml_node sibling = cell.next_sibling(tc.c_str()))
        return sibling;
    for (pugi::xml_node row = cell.parent().next_sibling(tr.c_str()); row; row = row.next_sibling(tr.c_str()))
        if (pugi::xml_node first = row.child(tc.c_str()))
            return first;
    return {};
}

bool DocxDocument::moveRightCell()
{
    const pugi::xml_node cell = selection_.cell ? selection_.cell : enclosingCell(selection_.paragraph);
    if (!cell)
        return false;
    const pugi::xml_node next = nextCell(cell);
    if (!next)
        return false;
    selection_ = {next, {}, 0, 0};
    return true;
}

bool DocxDocument::selectionInTable() const
{
    return static_cast<bool>(selection_.cell ? selection_.cell : enclosingCell(selection_.paragraph));
}

bool DocxDocument::selectionAtRowEnd() const
{
    const pugi::xml_node cell = selection_.cell ? selection_.cell : enclosingCell(selection_.paragraph);
    return !cell || !cell.next_sibling(tag("tc").c_str());
}

QString DocxDocument::selectionText() const
{
    if (selection_.cell)
        return cellTextOf(selection_.cell);
    if (selection_.paragraph)
        return paragraphText(selection_.paragraph).mid(selection_.start, selection_.end - selection_.start);
    return {};
}

void DocxDocument::appendRunText(pugi::xml_node run, const QString& text)
{
    QString piece;
    auto flush = [&] {
        setPreservedText(run.append_child(tag("t").c_str()), piece);
        piece.clear();
    };
    for (QChar ch : text) {
        if (ch == u'\n' || ch == u'\t') {
            if (!piece.isEmpty())
                flush();
            run.append_child(tag(ch == u'\n' ? "br" : "tab").c_str());
        } else {
            piece += ch;
        }
    }
    if (!piece.isEmpty() || text.isEmpty())
        flush();
}

void DocxDocument::setCellContent(pugi::xml_node cell, const QString& text)
{
    const std::string p = tag("p"), r = tag("r"), rPr = tag("rPr"), pPr = tag("pPr"), tcPr = tag("tcPr");
    const pugi::xml_node firstParagraph = cell.child(p.c_str());
    // The cell's formatting is its first run's; an empty cell has only its paragraph mark's.
    pugi::xml_node runFormat;
    std::function<bool(pugi::xml_node)> findRun = [&](pugi::xml_node node) {
        for (pugi::xml_node child : node.children()) {
            if (child.name() == r) {
                runFormat = child.child(rPr.c_str());
                return true;
            }
            if (child.type() == pugi::node_element && findRun(child))
                return true;
        }
        return false;
    };
    if (!findRun(cell))
        runFormat = firstParagraph.child(pPr.c_str()).child(rPr.c_str());

    pugi::xml_document keep;   // the copy survives the removal of the old content
    const pugi::xml_node savedRunFormat = keep.append_copy(runFormat);
    // The first paragraph stays (with its properties), so the paragraph list changes only
    // when the cell held more than one paragraph or a text box.
    pugi::xml_node paragraph = firstParagraph;
    if (!paragraph) {
        paragraph = cell.append_child(p.c_str());
        isParagraphCacheValid_ = false;
    }
    for (pugi::xml_node child = cell.first_child(); child;) {
        const pugi::xml_node next = child.next_sibling();
        if (child != paragraph && child.name() != tcPr) {
            if (child.type() == pugi::node_element)
                isParagraphCacheValid_ = false;
            cell.remove_child(child);
        }
        child = next;
    }
    for (pugi::xml_node child = paragraph.first_child(); child;) {
        const pugi::xml_node next = child.next_sibling();
        if (child.name() != pPr) {
            if (lastParagraphIn(child))
                isParagraphCacheValid_ = false;
            paragraph.remove_child(child);
        }
        child = next;
    }
    pugi::xml_node run = paragraph.append_child(r.c_str());
    if (savedRunFormat)
        run.append_copy(savedRunFormat);
    appendRunText(run, text);
}

void DocxDocument::typeText(const QString& text)
{
    if (selection_.cell) {
        setCellContent(selection_.cell, text);
        const pugi::xml_node paragraph = selection_.cell.child(tag("p").c_str());
        const int end = static_cast<int>(paragraphText(paragraph).size());
        selection_ = {{}, paragraph, end, end};
        return;
    }
    pugi::xml_node paragraph = selection_.paragraph;
    if (!paragraph) {
        const std::vector<pugi::xml_node>& all = paragraphs();
        if (all.empty())
            return;
        paragraph = all.front();
        selection_ = {{}, paragraph, 0, 0};
    }
    if (replaceRange(paragraph, selection_.start, selection_.end, text)) {
        const int end = selection_.start + static_cast<int>(text.size());
        selection_ = {{}, paragraph, end, end};
    }
}

pugi::xml_node DocxDocument::cellAt(int table, int row, int column) const
{
    const std::vector<pugi::xml_node> tables = topLevelTables();
    if (table < 1 || table > static_cast<int>(tables.size()) || row < 1 || column < 1)
        return {};
    // The names outlive the loops: a named children() range keeps only the pointer.
    const std::string trName = tag("tr"), tcName = tag("tc");
    int rowNumber = 0;
    for (pugi::xml_node tr : tables[static_cast<std::size_t>(table - 1)].children(trName.c_str())) {
        if (++rowNumber != row)
            continue;
        int columnNumber = 0;
        for (pugi::xml_node tc : tr.children(tcName.c_str()))
            if (++columnNumber == column)
                return tc;
        return {};
    }
    return {};
}

int DocxDocument::tableCount() const
{
    return static_cast<int>(topLevelTables().size());
}

bool DocxDocument::hasCell(int table, int row, int column) const
{
    return static_cast<bool>(cellAt(table, row, column));
}

QString DocxDocument::cellText(int table, int row, int column) const
{
    const pugi::xml_node cell = cellAt(table, row, column);
    return cell ? cellTextOf(cell) : QString();
}

bool DocxDocument::setCellText(int table, int row, int column, const QString& text)
{
    const pugi::xml_node cell = cellAt(table, row, column);
    if (!cell)
        return false;
    if (isInside(selection_.paragraph, cell))
        selection_ = {cell, {}, 0, 0};   // the selected paragraph is about to go
    setCellContent(cell, text);
    return true;
}

QString DocxDocument::text() const
{
    QStringList lines;
    for (pugi::xml_node paragraph : paragraphs())
        lines << paragraphText(paragraph);
    return lines.join(u'\n');
}

DocxStatus DocxDocument::save()
{
    std::ostringstream out;
    xml_.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    const std::string bytes = out.str();
    return writeDocxParts(path_, {{partName_, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))}},
                          false);
}

}  // namespace client::formulas
