#pragma once

// Check report layouts: a small INI-like text format (docs/report-layout.md) stored under the
// names the reporting structure delivers ("SaveInt.frf", "SaveExtAll.frf"). A layout places
// named memo views in the page header and describes the band printed once per deviation. A
// missing file means the built-in default of that name; a faulty line is skipped with a
// warning, so a layout never stops a report.

#include <vector>

#include <QString>
#include <QStringList>

namespace client::formulas {

inline const QString kInFormLayoutFile = QStringLiteral("SaveInt.frf");
inline const QString kInterFormLayoutFile = QStringLiteral("SaveExtAll.frf");

enum class Alignment { Left, Center, Right };

// One memo view of the page header. The report fills, hides or keeps it by its name.
struct MemoView {
    QString name;
    int line = 1;               // header line, from 1; memos of one line stand side by side
    int width_percent = 0;      // share of the line; 0 shares what the others leave
    QString text;               // shown unless the report fills or hides the view
    bool is_bold = false;
    Alignment alignment = Alignment::Left;
    int font_size = 0;          // points; 0 is the report's size
};

// One column of the band repeated per deviation.
struct BandColumn {
    QString caption;            // column caption, repeated at the top of every page
    QString text;               // cell text; "[NAME]" is replaced by the report variable NAME
    int width_percent = 0;
    Alignment alignment = Alignment::Left;
};

struct ReportLayout {
    QString title;              // document title (PDF metadata, preview window)
    bool is_landscape = false;
    QString font_family = QStringLiteral("DejaVu Sans");
    int font_size = 9;          // points
    int margin_mm = 15;
    std::vector<MemoView> header;      // in file order
    bool has_captions = true;
    std::vector<BandColumn> columns;   // in column number order
};

struct LayoutLoad {
    ReportLayout layout;
    QStringList warnings;       // "line N: ..." for every line that was skipped or corrected
    bool is_default = false;    // the file was missing and the built-in layout was used
};

LayoutLoad parseReportLayout(const QString& text);

// Reads file_name from the DB folder, matching the name without regard to case; falls back to
// the built-in layout of that name when there is no such file or it cannot be read (a warning
// says why in the second case).
LayoutLoad loadReportLayout(const QString& db_dir, const QString& file_name);

// The built-in text for "SaveExtAll.frf"; for any other name, that of "SaveInt.frf". They are the
// files of client/formulas/layouts, compiled in as a Qt resource.
QString defaultLayoutText(const QString& file_name);

}  // namespace client::formulas
