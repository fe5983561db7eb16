/*
 * Reads a `set` settings file into one SettingsRecord per module. Problems go into the caller's
 * vector instead of stopping at the first one. readSettingsFile loads the text and picks JSON or
 * CSV by its first non-blank character. Both readers feed each field through a RecordBuilder,
 * which canonicalizes the name, trims the value and keeps only records without problems. A last
 * pass flags MAC addresses that appear in more than one kept record, and refuseInput turns the
 * gathered problems into one UsageError.
 */
#include "settings_file.h"

#include "csv_file.h"
#include "settings_fields.h"
#include "text_util.h"
#include "usage_error.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace qxcli {
namespace {

// 16 << 20 is 16,777,216 bytes, the 16 MiB of the refusal message.
constexpr size_t kMaxFileSize = 16u << 20;
constexpr int kMaxJsonDepth = 8;
// Highest port number a JSON "port" key may give; isSettingField allows only indexes below it, so
// port1 to port16.
constexpr size_t kMaxPorts = 16;

// settingFieldNames(0) holds only the module-level names, with no port fields.
bool isModuleField(const std::string &name)
{
    for (const auto &f : settingFieldNames(0))
        if (f == name)
            return true;
    return false;
}

bool isPortField(const std::string &field)
{
    return std::find(std::begin(kPortFields), std::end(kPortFields), field) !=
           std::end(kPortFields);
}

// Collects one record. Any problem marks the record, and finish then drops it, so a record with a
// bad field never reaches planning.
class RecordBuilder final
{
public:
    RecordBuilder(std::string where, std::vector<InputProblem> &problems) : problems_(problems)
    {
        record_.where = std::move(where);
    }

    void problem(const std::string &field, const std::string &message)
    {
        problems_.push_back({record_.where, field, message});
        ok_ = false;
    }

    void add(const std::string &given, std::string value)
    {
        // Canonicalizing before the duplicate check makes "ports[0].speed" and "port1.speed" the
        // same field, so giving both counts as given twice.
        const std::string name = canonicalFieldName(given);
        value = std::string(trim(value));
        // Checked before empty values are skipped, so a repeated field counts even when both
        // values are empty.
        if (!seen_.insert(name).second) {
            problem(name, "given twice");
            return;
        }
        if (name == "password") {
            if (!value.empty())
                record_.password = std::move(value);
            return;
        }
        // An empty value leaves the setting as it is, so nothing is recorded; an empty mac is
        // therefore reported as missing by finish.
        if (value.empty())
            return;
        if (name == "mac") {
            // Kept even when parsing fails, so finish adds no second "missing" problem, and the
            // duplicate check can quote the address as it was written.
            record_.macText = value;
            if (auto mac = parseMac(value))
                record_.mac = *mac;
            else
                problem(name, "not a MAC address: \"" + value + "\"");
            return;
        }
        if (name == "model") {
            record_.model = value;
            return;
        }
        if (!isSettingField(name)) {
            problem(name, "unknown field");
            return;
        }
        record_.fields.emplace_back(name, std::move(value));
    }

    bool finish(std::vector<SettingsRecord> &out)
    {
        // Missing-MAC is reported only for a record with no problem yet, so a record that is
        // already refused gets no extra line.
        if (record_.macText.empty() && ok_)
            problem("mac", "missing: every record needs the module's MAC address");
        if (!ok_)
            return false;
        out.push_back(std::move(record_));
        return true;
    }

private:
    std::vector<InputProblem> &problems_;
    SettingsRecord record_;
    std::set<std::string> seen_;
    bool ok_ = true;
};

// The text of a JSON value of a field: strings as they are, whole numbers
// in decimal, null as "not given"; anything else is a problem.
std::optional<std::string> jsonText(const nlohmann::json &v, RecordBuilder &b,
                                    const std::string &field)
{
    // Null gives an empty text, which add treats as not given. Negative numbers, fractions such as
    // 5.0, booleans, arrays and objects fall through to the problem.
    if (v.is_null())
        return std::string();
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_number_unsigned())
        return std::to_string(v.get<uint64_t>());
    b.problem(field, "must be text or a whole number not below 0");
    return std::nullopt;
}

void readJsonRecord(const nlohmann::json &j, RecordBuilder &b)
{
    if (!j.is_object()) {
        b.problem("", "a record must be a JSON object");
        return;
    }
    for (const auto &[key, value] : j.items()) {
        if (key != "ports") {
            if (auto text = jsonText(value, b, key))
                b.add(key, *text);
            continue;
        }
        if (!value.is_array()) {
            b.problem("ports", "must be an array of ports");
            continue;
        }
        for (size_t i = 0; i < value.size(); ++i) {
            const auto &port = value[i];
            if (!port.is_object()) {
                b.problem("ports", "each port must be a JSON object");
                continue;
            }
            // Without a "port" key the position decides, so the second element is port2. A
            // position past 16 yields a name that isSettingField refuses, reported as an unknown
            // field.
            size_t number = i + 1;
            if (port.contains("port")) {
                const auto &n = port["port"];
                if (!n.is_number_unsigned() || n.get<uint64_t>() == 0 ||
                    n.get<uint64_t>() > kMaxPorts) {
                    b.problem("ports", "\"port\" must be a port number from 1");
                    continue;
                }
                number = size_t(n.get<uint64_t>());
            }
            for (const auto &[field, v] : port.items()) {
                if (field == "port")
                    continue;
                // Built as a flat name, so a port field given both here and as a flat
                // "port2.speed" key is reported as given twice.
                const std::string name = portFieldName(number - 1, field);
                if (auto text = jsonText(v, b, name))
                    b.add(name, *text);
            }
        }
    }
}

void readJson(const std::string &path, const std::string &text,
              std::vector<SettingsRecord> &records, std::vector<InputProblem> &problems)
{
    nlohmann::json doc;
    // parse_error is caught before std::exception because it derives from it; the other order
    // would lose the line number.
    try {
        // The callback sees every parse event with its depth. Throwing stops the parse, and the
        // length_error lands in the std::exception handler.
        doc = nlohmann::json::parse(text,
                                    [](int depth, nlohmann::json::parse_event_t, nlohmann::json &) {
                                        if (depth > kMaxJsonDepth)
                                            throw std::length_error("nested too deeply");
                                        return true;
                                    });
    } catch (const nlohmann::json::parse_error &e) {
        size_t byte = std::min<size_t>(e.byte, text.size());
        size_t line = 1 + size_t(std::count(text.begin(), text.begin() + long(byte), '\n'));
        problems.push_back({path + ":" + std::to_string(line), "", "not valid JSON"});
        return;
    } catch (const std::exception &e) {
        problems.push_back({path, "", std::string("not usable JSON: ") + e.what()});
        return;
    }
    // A single object is read as an array holding one record.
    if (doc.is_object())
        doc = nlohmann::json::array({doc});
    if (!doc.is_array()) {
        problems.push_back({path, "", "must hold an array of records"});
        return;
    }
    for (size_t i = 0; i < doc.size(); ++i) {
        RecordBuilder b(path + ": record " + std::to_string(i + 1), problems);
        readJsonRecord(doc[i], b);
        b.finish(records);
    }
}

void readCsv(const std::string &path, const std::string &text, std::vector<SettingsRecord> &records,
             std::vector<InputProblem> &problems)
{
    std::vector<CsvRow> rows;
    std::string error;
    if (!parseCsv(text, rows, error)) {
        problems.push_back({path, "", error});
        return;
    }
    if (rows.empty()) {
        problems.push_back({path, "", "empty: a header line and a line per module expected"});
        return;
    }
    const CsvRow &header = rows.front();
    bool headerOk = true;
    std::set<std::string> columns;
    // Every header cell is checked before any row is read. One unknown or repeated column refuses
    // the whole file, and no record is kept.
    for (const auto &name : header.cells) {
        const std::string n = canonicalFieldName(trim(name));
        const std::string where = path + ":" + std::to_string(header.line);
        if (n != "mac" && n != "model" && n != "password" && !isSettingField(n)) {
            problems.push_back({where, n, "unknown field"});
            headerOk = false;
        } else if (!columns.insert(n).second) {
            problems.push_back({where, n, "column given twice"});
            headerOk = false;
        }
    }
    if (!headerOk)
        return;
    for (size_t r = 1; r < rows.size(); ++r) {
        RecordBuilder b(path + ":" + std::to_string(rows[r].line), problems);
        // A row with the wrong number of cells is reported and skipped without finish, so it adds
        // no record.
        if (rows[r].cells.size() != header.cells.size()) {
            b.problem("", std::to_string(rows[r].cells.size()) + " cells where the header has " +
                              std::to_string(header.cells.size()));
            continue;
        }
        // Cells go in untrimmed; add trims them and canonicalizes the header name again.
        for (size_t c = 0; c < header.cells.size(); ++c)
            b.add(std::string(trim(header.cells[c])), rows[r].cells[c]);
        b.finish(records);
    }
}

} // namespace

// where "f.csv:3", field "ip" and a message give `f.csv:3: field "ip": message`; with no field,
// the middle part is left out.
std::string InputProblem::text() const
{
    std::string out = where + ": ";
    if (!field.empty())
        out += "field \"" + field + "\": ";
    return out + message;
}

// Two problems give "<lead> has 2 problems:", followed by each problem's text on its own line,
// indented by two spaces.
void refuseInput(const std::string &lead, const std::vector<InputProblem> &problems)
{
    std::string text;
    for (const auto &p : problems)
        text += "\n  " + p.text();
    throw UsageError(lead + " has " + std::to_string(problems.size()) + " problem" +
                     (problems.size() == 1 ? "" : "s") + ":" + text);
}

bool isSettingField(const std::string &name)
{
    if (isModuleField(name))
        return true;
    size_t port;
    std::string field;
    return splitPortField(name, port, field) && port < kMaxPorts && isPortField(field);
}

std::vector<SettingsRecord> readSettingsFile(const std::string &path,
                                             std::vector<InputProblem> &problems)
{
    std::vector<SettingsRecord> records;
    // Binary mode keeps the bytes as they are, line endings included.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problems.push_back({path, "", "cannot be read"});
        return records;
    }
    std::string text;
    // Reading up to one byte past the limit detects an oversized file without asking for its size.
    // A file of exactly 16 MiB passes, and one byte more is refused.
    text.resize(kMaxFileSize + 1);
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    if (text.size() > kMaxFileSize) {
        problems.push_back({path, "", "larger than 16 MiB"});
        return records;
    }
    // Drops a leading UTF-8 byte order mark so that it does not hide the first character from the
    // format check or the CSV header.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    const size_t first = text.find_first_not_of(" \t\r\n");
    // JSON is chosen only when the first non-blank character opens an array or an object. Anything
    // else, an empty file included, goes to the CSV reader.
    const bool json = first != std::string::npos && (text[first] == '[' || text[first] == '{');
    if (json)
        readJson(path, text, records, problems);
    else
        readCsv(path, text, records, problems);

    // Each module once.
    for (size_t i = 0; i < records.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            if (records[k].mac == records[i].mac) {
                // Only records kept by finish are compared. The break makes each later record
                // report once, naming its first earlier match, so three records with one MAC give
                // two problems.
                problems.push_back(
                    {records[i].where, "mac",
                     records[i].macText + " is given twice (also at " + records[k].where + ")"});
                break;
            }
    // Records are returned even when problems were added; the caller decides by the problems
    // vector.
    return records;
}

} // namespace qxcli
