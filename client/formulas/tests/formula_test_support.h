#pragma once

// Small in-memory stand-ins for the data module's value queries.

#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include <QLocale>

#include "client/formulas/formula_expansion.h"

namespace client::formulas::testing {

inline QLocale commaLocale() { return QLocale(QLocale::Ukrainian, QLocale::Ukraine); }
inline QLocale pointLocale() { return QLocale(QLocale::English, QLocale::UnitedStates); }

class MapCellValues : public FormCellValues {
public:
    MapCellValues() = default;
    MapCellValues(std::initializer_list<std::pair<const std::pair<int, int>, double>> cells) : cells_(cells) {}
    std::optional<double> storedValue(int nomer_col, int nomer_row) const override
    {
        const auto it = cells_.find({nomer_col, nomer_row});
        return it == cells_.end() ? std::nullopt : std::optional<double>(it->second);
    }
    std::map<std::pair<int, int>, double> cells_;
};

class MapCellSums : public CellSums {
public:
    using Key = std::tuple<int, int, int>;
    MapCellSums() = default;
    MapCellSums(std::initializer_list<std::pair<const Key, double>> sums) : sums_(sums) {}
    std::optional<double> flagSum(int kod_form, int nomer_col, int nomer_row) const override
    {
        const auto it = sums_.find({kod_form, nomer_col, nomer_row});
        return it == sums_.end() ? std::nullopt : std::optional<double>(it->second);
    }
    std::map<Key, double> sums_;
};

}  // namespace client::formulas::testing
