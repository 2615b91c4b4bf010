#include "client/formulas/report_layout.h"

// Parsing is line by line: "[Section]" headers, "Key=Value" lines, comments starting with ";"
// or "#". Keys and section words match without regard to case; values keep their case, lose
// surrounding blanks and understand "\n" (line break) and "\\" (backslash). A line that makes
// no sense is skipped with a warning naming its number, so a hand-edited layout still prints.

#include <cassert>
#include <map>
#include <optional>

#include <QDir>
#include <QFile>

// The resource lives in a static library: nothing else would keep its initializer linked in.
static void initBuiltInLayouts() { Q_INIT_RESOURCE(report_layouts); }

namespace client::formulas {
namespace {

QString unescaped(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(i + 1);
            if (next == QLatin1Char('n')) {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (next == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool same(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

class LayoutParser {
public:
    LayoutLoad run(const QString& text)
    {
        QStringList lines = text.split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.front().startsWith(QChar(0xFEFF)))
            lines.front().remove(0, 1);
        for (int i = 0; i < lines.size(); ++i) {
            line_number_ = i + 1;
            const QString line = lines.at(i).trimmed();   // also drops the "\r" of CRLF files
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
                continue;
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                section(line.mid(1, line.size() - 2).trimmed());
                continue;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0) {
                warn(QStringLiteral("neither a [section] nor a key=value line"));
                continue;
            }
            key(line.left(eq).trimmed(), unescaped(line.mid(eq + 1).trimmed()));
        }
        closeMemo();
        for (auto& [number, column] : columns_)
            out_.layout.columns.push_back(column);
        if (out_.layout.columns.empty())
            out_.warnings << QStringLiteral("the layout has no [Column] sections; only the page header is printed");
        return std::move(out_);
    }

private:
    enum class Section { None, Report, Memo, Band, Column, Skipped };

    void warn(const QString& what) { out_.warnings << QStringLiteral("line %1: %2").arg(line_number_).arg(what); }

    // The next memo without a Line key goes below every line used so far.
    void closeMemo()
    {
        if (section_ == Section::Memo)
            last_line_ = std::max(last_line_, out_.layout.header.back().line);
    }

    void section(const QString& header)
    {
        closeMemo();
        const QString word = header.section(QLatin1Char(' '), 0, 0);
        const QString rest = header.section(QLatin1Char(' '), 1).trimmed();
        if (same(word, "Report") && rest.isEmpty()) {
            section_ = Section::Report;
        } else if (same(word, "Band") && rest.isEmpty()) {
            section_ = Section::Band;
        } else if (same(word, "Memo") && !rest.isEmpty()) {
            MemoView memo;
            memo.name = rest;
            memo.line = last_line_ + 1;   // a memo without Line starts a line of its own
            out_.layout.header.push_back(memo);
            section_ = Section::Memo;
        } else if (same(word, "Column") && integer(rest, 1, 1000)) {
            const int number = *integer(rest, 1, 1000);
            if (columns_.count(number))
                warn(QStringLiteral("column %1 is defined twice; the later one is used").arg(number));
            columns_[number] = BandColumn{};
            column_ = &columns_[number];
            section_ = Section::Column;
        } else {
            warn(QStringLiteral("unknown section [%1]; its keys are skipped").arg(header));
            section_ = Section::Skipped;
        }
    }

    static std::optional<int> integer(const QString& value, int low, int high)
    {
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok || n < low || n > high)
            return std::nullopt;
        return n;
    }

    void setInteger(int& target, const QString& key, const QString& value, int low, int high)
    {
        if (const std::optional<int> n = integer(value, low, high))
            target = *n;
        else
            warn(QStringLiteral("%1 must be a whole number from %2 to %3").arg(key).arg(low).arg(high));
    }

    void setBool(bool& target, const QString& key, const QString& value)
    {
        if (same(value, "yes") || same(value, "true") || value == QLatin1String("1"))
            target = true;
        else if (same(value, "no") || same(value, "false") || value == QLatin1String("0"))
            target = false;
        else
            warn(QStringLiteral("%1 must be yes or no").arg(key));
    }

    void setAlignment(Alignment& target, const QString& value)
    {
        if (same(value, "Left"))
            target = Alignment::Left;
        else if (same(value, "Center") || same(value, "Centre"))
            target = Alignment::Center;
        else if (same(value, "Right"))
            target = Alignment::Right;
        else
            warn(QStringLiteral("Align must be Left, Center or Right"));
    }

    void key(const QString& name, const QString& value)
    {
        ReportLayout& layout = out_.layout;
        switch (section_) {
        case Section::Report:
            if (same(name, "Title"))
                layout.title = value;
            else if (same(name, "Orientation") && (same(value, "Portrait") || same(value, "Landscape")))
                layout.is_landscape = same(value, "Landscape");
            else if (same(name, "Orientation"))
                warn(QStringLiteral("Orientation must be Portrait or Landscape"));
            else if (same(name, "FontFamily"))
                layout.font_family = value;
            else if (same(name, "FontSize"))
                setInteger(layout.font_size, name, value, 4, 72);
            else if (same(name, "Margins"))
                setInteger(layout.margin_mm, name, value, 0, 50);
            else
                unknownKey(name);
            return;
        case Section::Memo: {
            MemoView& memo = layout.header.back();
            if (same(name, "Line")) {
                setInteger(memo.line, name, value, 1, 1000);
            } else if (same(name, "Width")) {
                setInteger(memo.width_percent, name, value, 0, 100);
            } else if (same(name, "Text")) {
                memo.text = value;
            } else if (same(name, "Bold")) {
                setBool(memo.is_bold, name, value);
            } else if (same(name, "Align")) {
                setAlignment(memo.alignment, value);
            } else if (same(name, "Size")) {
                setInteger(memo.font_size, name, value, 4, 72);
            } else {
                unknownKey(name);
            }
            return;
        }
        case Section::Band:
            if (same(name, "Captions"))
                setBool(layout.has_captions, name, value);
            else
                unknownKey(name);
            return;
        case Section::Column:
            if (same(name, "Caption"))
                column_->caption = value;
            else if (same(name, "Text"))
                column_->text = value;
            else if (same(name, "Width"))
                setInteger(column_->width_percent, name, value, 0, 100);
            else if (same(name, "Align"))
                setAlignment(column_->alignment, value);
            else
                unknownKey(name);
            return;
        case Section::None:
            warn(QStringLiteral("key %1 stands before any section").arg(name));
            return;
        case Section::Skipped:
            return;
        }
    }

    void unknownKey(const QString& name) { warn(QStringLiteral("unknown key %1").arg(name)); }

    LayoutLoad out_;
    Section section_ = Section::None;
    int line_number_ = 0;
    int last_line_ = 0;                      // highest header line used so far
    std::map<int, BandColumn> columns_;      // by column number
    BandColumn* column_ = nullptr;           // the [Column] section being read
};

LayoutLoad defaultLayout(const QString& file_name)
{
    LayoutLoad load = parseReportLayout(defaultLayoutText(file_name));
    load.is_default = true;
    return load;
}

}  // namespace

LayoutLoad parseReportLayout(const QString& text) { return LayoutParser().run(text); }

QString defaultLayoutText(const QString& file_name)
{
    initBuiltInLayouts();
    const bool is_inter_form = file_name.compare(kInterFormLayoutFile, Qt::CaseInsensitive) == 0;
    QFile file(QStringLiteral(":/client/formulas/layouts/") + (is_inter_form ? kInterFormLayoutFile : kInFormLayoutFile));
    const bool is_open = file.open(QIODevice::ReadOnly);
    assert(is_open);   // compiled in: only a broken build lacks it
    return is_open ? QString::fromUtf8(file.readAll()) : QString();
}

LayoutLoad loadReportLayout(const QString& db_dir, const QString& file_name)
{
    const QDir dir(db_dir);
    QString found;
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (entry.compare(file_name, Qt::CaseInsensitive) == 0) {
            found = entry;
            break;
        }
    }
    if (found.isEmpty())
        return defaultLayout(file_name);
    QFile file(dir.filePath(found));
    if (!file.open(QIODevice::ReadOnly)) {
        LayoutLoad load = defaultLayout(file_name);
        load.warnings.prepend(QStringLiteral("%1 cannot be read (%2); the built-in layout is used")
                                  .arg(file.fileName(), file.errorString()));
        return load;
    }
    return parseReportLayout(QString::fromUtf8(file.readAll()));
}

}  // namespace client::formulas
