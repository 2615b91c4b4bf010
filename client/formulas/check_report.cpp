#include "client/formulas/check_report.h"

#include <utility>

#include "client/formulas/number_text.h"

namespace client::formulas {
namespace {

// Memo views whose text is filled when their choice is given, and the label views hidden when not.
struct ChoiceMemo {
    const char* value_view;
    const char* label_view;
    QString MemoContext::*id;
    QString MemoContext::*name;   // null: the value view shows "0" + the ID
};
const ChoiceMemo kChoiceMemos[] = {
    {"meKlasifik", "MemoKlasifik", &MemoContext::klasifik_id, nullptr},
    {"meFond", "MemoFond", &MemoContext::fond_id, &MemoContext::fond_name},
    {"meZamov", "MemoZamov", &MemoContext::zamov_id, &MemoContext::zamov_name},
    {"meKosht", "MemoKosht", &MemoContext::kosht_id, &MemoContext::kosht_name},
};

bool isNotGiven(const QString& id) { return id == QLatin1String("0"); }

QString cellOf(const DeviationRows& rows, int record, int column)
{
    if (record < 0 || record >= static_cast<int>(rows.size()))
        return {};
    return rows[record].value(column);
}

// Inter-form variables and the list column each reads. VID_ID to ZNACH1 name the columns of a
// wider list than the run fills; they stay empty, as the layouts expect.
struct InterFormVariable {
    const char* name;
    int column;
};
const InterFormVariable kInterFormVariables[] = {
    {"NOMER", 0},  {"FORMULA1", 1}, {"FORMULA2", 2}, {"REZ1", 3},    {"REZ2", 4},     {"FORM1", 5},
    {"FORM2", 6},  {"VID_ID", 1},   {"FOND", 2},     {"ZAMOV", 3},   {"TEK_FORM", 4}, {"FORMULA", 5},
    {"KOSHT", 6},  {"KONTRREZ", 7}, {"REZ", 8},      {"VIDH", 9},    {"ZNACH1", 10},
};
const char* const kInFormVariables[] = {"ZNACHENIE", "REZULT1", "FORM_INT", "ZNACHENIE2", "REZULT2"};

DeviationRows rowsOf(const auto& deviations)
{
    DeviationRows rows;
    for (const auto& d : deviations)
        rows.push_back(d.columns());
    return rows;
}

}  // namespace

MemoAction checkReportMemo(const QString& view_name, const MemoContext& context)
{
    using Kind = MemoAction::Kind;
    if (view_name == QLatin1String("meKod"))
        return {Kind::Fill, context.soft_kod};
    if (view_name == QLatin1String("meObj"))
        return {Kind::Fill, context.soft_name};
    if (view_name == QLatin1String("meDate"))
        return {Kind::Fill, context.local_period};
    if (view_name == QLatin1String("meForm"))
        return {Kind::Fill, context.form_caption};
    if (view_name == QLatin1String("meZvitn")) {
        if (context.form_type_zvitnost == 1)
            return {Kind::Fill, QStringLiteral("Бюджетна(грн.)")};
        if (context.form_type_zvitnost == 2)
            return {Kind::Fill, QStringLiteral("Госпрозрахункова(тис.грн.)")};
        return {};
    }
    for (const ChoiceMemo& choice : kChoiceMemos) {
        const QString& id = context.*choice.id;
        if (view_name == QLatin1String(choice.value_view)) {
            if (isNotGiven(id))
                return {};
            return {Kind::Fill, choice.name ? context.*choice.name : QLatin1Char('0') + id};
        }
        if (view_name == QLatin1String(choice.label_view))
            return isNotGiven(id) ? MemoAction{Kind::Hide, {}} : MemoAction{};
    }
    return {};
}

QString checkReportVariable(const QString& name, int record, const DeviationRows& in_form,
                            const DeviationRows* inter_form, int reporting_type, const QLocale& locale)
{
    const QString upper = name.toUpper();
    for (int column = 0; column < static_cast<int>(std::size(kInFormVariables)); ++column)
        if (upper == QLatin1String(kInFormVariables[column]))
            return cellOf(in_form, record, column);
    for (const InterFormVariable& v : kInterFormVariables) {
        if (upper != QLatin1String(v.name))
            continue;
        if (!inter_form)
            return {};
        const QString cell = cellOf(*inter_form, record, v.column);
        if (upper != QLatin1String("REZ") || reporting_type == kBudgetReportingType || cell.isEmpty())
            return cell;
        bool ok = false;
        double value = locale.toDouble(cell, &ok);
        if (!ok)
            value = cell.toDouble(&ok);
        return ok ? formatOneDecimal(value, locale) : cell;
    }
    return {};
}

CheckReportSource::CheckReportSource(MemoContext context, int reporting_type, const QLocale& locale)
    : context_(std::move(context)), reporting_type_(reporting_type), locale_(locale)
{
}

CheckReportSource CheckReportSource::inForm(const std::vector<InFormDeviation>& deviations, MemoContext context,
                                            const QLocale& locale)
{
    CheckReportSource source(std::move(context), kBudgetReportingType, locale);
    source.in_form_ = rowsOf(deviations);
    return source;
}

CheckReportSource CheckReportSource::interForm(const std::vector<InterFormDeviation>& deviations, MemoContext context,
                                               int reporting_type, const QLocale& locale)
{
    CheckReportSource source(std::move(context), reporting_type, locale);
    source.inter_form_ = rowsOf(deviations);
    source.has_inter_form_ = true;
    return source;
}

int CheckReportSource::recordCount() const
{
    return static_cast<int>(has_inter_form_ ? inter_form_.size() : in_form_.size());
}

QString CheckReportSource::variable(const QString& name, int record) const
{
    return checkReportVariable(name, record, in_form_, has_inter_form_ ? &inter_form_ : nullptr, reporting_type_,
                               locale_);
}

MemoAction CheckReportSource::memo(const QString& view_name) const { return checkReportMemo(view_name, context_); }

}  // namespace client::formulas
