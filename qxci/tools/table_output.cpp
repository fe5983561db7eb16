/*
 * Prints aligned text tables and indented JSON on standard output.
 */
#include "table_output.h"

#include <algorithm>
#include <cstdio>

namespace qxcli {

void printTable(const std::vector<std::string> &header,
                const std::vector<std::vector<std::string>> &rows)
{
    // A column's width is its widest cell, with the header as the minimum, e.g. header "Name" and
    // cells "a" and "abcdef" give 6; cells past the header's count are ignored and short rows are
    // allowed.
    std::vector<size_t> width(header.size());
    for (size_t c = 0; c < header.size(); ++c) {
        width[c] = header[c].size();
        for (const auto &row : rows)
            if (c < row.size())
                width[c] = std::max(width[c], row[c].size());
    }
    auto line = [&](const std::vector<std::string> &cells) {
        std::string out;
        for (size_t c = 0; c < header.size(); ++c) {
            std::string cell = c < cells.size() ? cells[c] : std::string();
            // The last column is not padded, so lines carry no trailing blanks.
            if (c + 1 < header.size())
                cell.resize(width[c] + 2, ' ');
            out += cell;
        }
        std::printf("%s\n", out.c_str());
    };
    line(header);
    for (const auto &row : rows)
        line(row);
}

void printJson(const nlohmann::ordered_json &value)
{
    // Indent of two, non-ASCII kept as is, and invalid UTF-8 replaced instead of throwing.
    std::printf("%s\n",
                value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

} // namespace qxcli
