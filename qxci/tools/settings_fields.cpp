/*
 * Turns a ModuleState into the flat named fields that `get` prints, and maps the input spellings
 * of port fields onto one name. settingFieldNames and settingFields must give the same names in
 * the same order: module fields from kModuleFields, then kPortFields for each port. CSV headers,
 * CSV rows and differences all pair fields by position. Values go through the value tables, so the
 * printed texts are the ones `set` looks up again.
 */
#include "settings_fields.h"

#include "text_util.h"
#include "value_tables.h"

#include <cstdio>

namespace qxcli {

using namespace qxrules;

namespace {

// settingFieldNames(0) returns exactly these names, and settingFields must list them in this same
// order.
constexpr const char *kModuleFields[] = {"name",       "mode",       "ipConfig",
                                         "ip",         "netmask",    "gateway",
                                         "reportHost", "reportPort", "reportPeriod"};

// The value's row text, model-specific when a model id is given; a value with no row prints as
// hex, so 26 gives "unknown (0x1a)".
std::string tableText(ValueTable table, uint32_t value, uint16_t modelId = 0)
{
    if (const auto *row = rowOfValue(table, value))
        return shownText(*row, modelId);
    char text[32];
    std::snprintf(text, sizeof text, "unknown (0x%x)", unsigned(value));
    return text;
}

// "port3.speed" gives "speed"; a name that splitPortField refuses is kept whole.
std::string baseName(std::string_view field)
{
    size_t port;
    std::string name;
    return splitPortField(field, port, name) ? name : std::string(field);
}

} // namespace

// Goes through baseName, so "port2.speed" is numeric just as "speed" is.
bool isNumericField(std::string_view field)
{
    std::string f = baseName(field);
    return f == "speed" || f == "dataBits" || f == "stopBits" || f == "reportPort" ||
           f == "reportPeriod";
}

std::string portFieldName(size_t portIndex, std::string_view field)
{
    return "port" + std::to_string(portIndex + 1) + "." + std::string(field);
}

// "ports[1].speed" has the index "1" between the prefix and "].", so it becomes "port2.speed". An
// empty index, a leading zero as in "01", or an index over 254 leaves the name unchanged, which
// keeps the port number within splitPortField's limit of 255.
std::string canonicalFieldName(std::string_view name)
{
    constexpr std::string_view prefix = "ports[";
    if (name.substr(0, prefix.size()) != prefix)
        return std::string(name);
    const size_t close = name.find("].", prefix.size());
    if (close == std::string_view::npos || close == prefix.size())
        return std::string(name);
    auto index = parseUnsigned(name.substr(prefix.size(), close - prefix.size()), 254);
    if (!index || (name[prefix.size()] == '0' && close > prefix.size() + 1))
        return std::string(name);
    return portFieldName(size_t(*index), name.substr(close + 2));
}

// Port numbers start at 1 and take no leading zero, so "port0.x" and "port02.x" are refused. The
// field is everything after the first dot.
bool splitPortField(std::string_view name, size_t &portIndex, std::string &field)
{
    if (name.substr(0, 4) != "port")
        return false;
    size_t dot = name.find('.');
    if (dot == std::string_view::npos)
        return false;
    auto number = parseUnsigned(name.substr(4, dot - 4), 255);
    if (!number || *number == 0 || name[4] == '0')
        return false;
    portIndex = size_t(*number - 1);
    field = std::string(name.substr(dot + 1));
    return true;
}

std::vector<std::string> settingFieldNames(size_t portCount)
{
    std::vector<std::string> names(std::begin(kModuleFields), std::end(kModuleFields));
    for (size_t p = 0; p < portCount; ++p)
        for (const char *f : kPortFields)
            names.push_back(portFieldName(p, f));
    return names;
}

FieldList settingFields(const ModuleState &s)
{
    const InterfaceState &i = s.shownInterface();
    FieldList out = {
        {"name", s.name},
        {"mode", tableText(modeTable(), uint32_t(s.envMode))},
        {"ipConfig", tableText(ipConfigTable(), i.ipConfig)},
        {"ip", dottedAddress(i.ip)},
        {"netmask", dottedAddress(i.netmask)},
        {"gateway", dottedAddress(i.gateway)},
        {"reportHost", i.location.host},
        {"reportPort", std::to_string(i.location.port)},
        {"reportPeriod", std::to_string(i.location.period)},
    };
    for (size_t p = 0; p < s.ports.size(); ++p) {
        const PortState &port = s.ports[p];
        // The last port takes its flow control texts from a table of its own.
        const bool last = p + 1 == s.ports.size();
        const uint8_t lf = port.lineFormat;
        // Same order as kPortFields; the loop below pairs the two by index.
        const std::string values[] = {
            tableText(interfaceTable(s.model->interfaceFamily), port.interface, s.model->id),
            std::to_string(port.baud),
            tableText(parityTable(), lf & kParityMask),
            tableText(dataBitsTable(), lf & kDataBitsMask),
            tableText(stopBitsTable(), lf & kStopBitsMask),
            tableText(flowControlTable(last), port.flowControl),
            tableText(fifoTable(), port.fifo),
        };
        for (size_t f = 0; f < std::size(kPortFields); ++f)
            out.emplace_back(portFieldName(p, kPortFields[f]), values[f]);
    }
    return out;
}

Json fieldJson(std::string_view field, const std::string &text)
{
    if (isNumericField(field))
        if (auto n = parseUnsigned(text, 0xFFFFFFFFu); n && text.find('x') == std::string::npos)
            return Json(*n);
    return Json(text);
}

Json settingsJson(const ModuleState &s)
{
    Json out;
    out["mac"] = formatMac(s.reply.mac);
    out["model"] = s.model->name;
    for (const auto &[name, text] : settingFields(s))
        out[name] = fieldJson(name, text);
    return out;
}

std::vector<std::string> settingsCsvHeader(size_t portCount)
{
    std::vector<std::string> header = {"mac", "model"};
    for (auto &name : settingFieldNames(portCount))
        header.push_back(std::move(name));
    return header;
}

std::vector<std::string> settingsCsvRow(const ModuleState &s, size_t portCount)
{
    std::vector<std::string> row = {formatMac(s.reply.mac), s.model->name};
    for (auto &[name, text] : settingFields(s))
        row.push_back(std::move(text));
    // Pads with empty cells for a module with fewer ports than portCount, or drops the extra
    // cells, so each row lines up with settingsCsvHeader(portCount).
    row.resize(2 + settingFieldNames(portCount).size());
    return row;
}

} // namespace qxcli
