/*
 * Reads CSV text into rows with libcsv in strict mode, and writes cells back as one CSV line. The
 * text is fed one line at a time, so each row records the line it starts on. The same line count
 * tells where a parse error sits.
 */
#include "csv_file.h"

#include <csv.h>

namespace qxcli {
namespace {

struct Reader
{
    std::vector<CsvRow> *rows = nullptr;
    size_t line = 1; // the line being fed
    CsvRow current;
    bool inRow = false;

    static void onField(void *data, size_t size, void *self)
    {
        // The first field of a row fixes its line number, and a null field pointer gives an empty
        // cell.
        auto *r = static_cast<Reader *>(self);
        if (!r->inRow) {
            r->current.line = r->line;
            r->inRow = true;
        }
        r->current.cells.emplace_back(data ? static_cast<const char *>(data) : "", data ? size : 0);
    }
    static void onRowEnd(int, void *self)
    {
        auto *r = static_cast<Reader *>(self);
        r->rows->push_back(std::move(r->current));
        r->current = CsvRow{};
        r->inRow = false;
    }
};

} // namespace

bool parseCsv(std::string_view text, std::vector<CsvRow> &rows, std::string &error)
{
    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        error = "out of memory";
        return false;
    }
    Reader reader;
    reader.rows = &rows;
    bool ok = true;
    // Line by line, so that every row knows where it starts.
    for (size_t pos = 0; pos < text.size() && ok;) {
        size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        auto chunk = text.substr(pos, end - pos);
        // If fewer bytes are consumed than the chunk holds, there is a parse error on the current
        // line.
        if (csv_parse(&parser, chunk.data(), chunk.size(), Reader::onField, Reader::onRowEnd,
                      &reader) != chunk.size())
            ok = false;
        else
            ++reader.line;
        pos = end;
    }
    if (ok && csv_fini(&parser, Reader::onField, Reader::onRowEnd, &reader) != 0) {
        ok = false;
        --reader.line;
    }
    if (!ok)
        error = "line " + std::to_string(reader.line) + ": " + csv_strerror(csv_error(&parser)) +
                " (a quote that does not close, or one inside an unquoted cell)";
    csv_free(&parser);
    return ok;
}

std::string csvLine(const std::vector<std::string> &cells)
{
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i)
            out += ',';
        const std::string &c = cells[i];
        // A cell is quoted when it holds a comma, a quote, CR or LF, or starts or ends with a
        // space. Inner quotes are doubled, so a"b becomes "a""b".
        bool quote = c.find_first_of(",\"\r\n") != std::string::npos ||
                     (!c.empty() && (c.front() == ' ' || c.back() == ' '));
        if (!quote) {
            out += c;
            continue;
        }
        out += '"';
        for (char ch : c) {
            if (ch == '"')
                out += '"';
            out += ch;
        }
        out += '"';
    }
    out += '\n';
    return out;
}

} // namespace qxcli
