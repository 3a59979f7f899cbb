#ifndef REPORT_TABLE_FORMAT_H_
#define REPORT_TABLE_FORMAT_H_

#include <string>

#include "diffci/diffci.h"

namespace diffci {

// The intervals of a run as the command line prints them, with LF line ends
// and the report's numbers (e.g. -0.5, 0.063, 1):
//   tsv   the report's header and lines, tab-separated;
//   csv   the same, comma-separated (the fields never need quoting);
//   json  one object: the design ("n1", "n2", "alpha"), "method" and
//         "intervals", a list of {"x1", "x2", "lower", "upper"}.
// A table lists the accepted outcomes only, as the report does.
enum class TableFormat { tsv, csv, json };

// Parses "tsv", "csv" or "json".
bool parse_table_format(const std::string& name, TableFormat* format);

std::string table_text(const diffci::Result& result, TableFormat format);

// One outcome alone, under the same header (json: the same object, with
// that outcome alone in "intervals"). An outcome that no region accepts has
// empty bound fields (json: null bounds). Requires the outcome to lie in the
// design.
std::string outcome_text(const diffci::Result& result, int x1, int x2, TableFormat format);

// `value` in the shortest decimal form that reads back as the same double.
std::string shortest_decimal(double value);

}  // namespace diffci

#endif  // REPORT_TABLE_FORMAT_H_
