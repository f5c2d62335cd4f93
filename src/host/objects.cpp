/*
 * Reads and fills tables stored by column, where values[c] belongs to columns[c] and index holds
 * one label per row.
 */
#include "host/objects.hpp"

namespace velmora::host {

bool Table::has_column(std::string_view name) const {
  for (const auto& c : columns)
    if (c == name) return true;
  return false;
}

const std::vector<double>& Table::column(std::string_view name) const {
  // With duplicate names the first match wins.
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) {
      // A table built without its values (a faulty host) has no column to give.
      if (i >= values.size()) throw Error("table column '" + std::string(name) + "' holds no values");
      return values[i];
    }
  throw Error("KeyError: no column '" + std::string(name) + "'");
}

double Table::scalar(std::string_view name) const {
  const auto& col = column(name);
  // An empty column fails here too, so col[0] exists below.
  if (col.size() != 1)
    throw Error("TypeError: column '" + std::string(name) + "' holds " + std::to_string(col.size()) +
                " values, not one number");
  return col[0];
}

void Table::add_row(Value label, const std::vector<double>& row) {
  // Checked before anything changes, so a rejected row leaves the table as it was.
  if (row.size() != columns.size()) throw Error("table row has the wrong number of values");
  // On a new table with 3 columns this makes 3 empty vectors, each then taking one number.
  if (values.size() != columns.size()) values.resize(columns.size());
  for (std::size_t c = 0; c < row.size(); ++c) values[c].push_back(row[c]);
  index.push_back(std::move(label));
}

}  // namespace velmora::host
