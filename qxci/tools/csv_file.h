// CSV files (RFC 4180): reading through libcsv, with the line each row
// starts on; writing with quotes where a cell needs them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qxcli {

struct CsvRow
{
    size_t line = 0; // 1-based line of the file on which the row starts
    std::vector<std::string> cells;
};

// Parses the whole text; false with a message naming the line on a
// malformed file (an unterminated quote, a quote inside a bare cell).
bool parseCsv(std::string_view text, std::vector<CsvRow> &rows, std::string &error);

// One line of cells, ending in "\n".
std::string csvLine(const std::vector<std::string> &cells);

} // namespace qxcli
