// qxci-search: finds the modules on the local networks and prints what the
// main list of the tool shows for each, as a table or as JSON.
#include "qxci_sdk.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Model
{
    uint16_t id;
    const char *name;
};
// Model ids this tool can name; readRow shows any other id as its hex number instead.
constexpr Model kModels[] = {{0xC128, "QX-7320A-P"},
                             {0xC118, "QX-7310A-P"},
                             {0xC109, "QX-7300T-P"},
                             {0xC129, "QX-7320S-P"},
                             {0xC119, "QX-7310S-P"}};

// Header texts, in the column order of every row's cells; printJson also uses them as the object
// keys.
const char *kColumns[] = {"Model Name",  "Module Name", "IP Address", "Subnet Mask",
                          "AP Name",     "AP ID",       "AP Version", "Kernel Version",
                          "MAC Address", "Serial No.",  "OP Mode"};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

// Filled by onReply while dsc_EnumSearch runs, and read by main only after that call has returned.
std::vector<SearchReply> g_found;

int32_t onReply(const SearchReply *reply)
{
    // A null reply adds nothing.
    if (reply)
        g_found.push_back(*reply);
    return 1;
}

std::string format(const char *fmt, auto... args)
{
    // Longer results are cut to 63 characters by snprintf.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

std::string dotted(uint32_t address)
{
    // The address is taken in network byte order, as in_addr stores it; a failed conversion leaves
    // the text empty.
    in_addr a{address};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string kernelText(uint32_t v)
{
    // Example: 0x01020300 has third byte 3 and gives "1.2.3"; 0x01020000 gives "1.2", and so does
    // a third byte of 0x30.
    unsigned third = v >> 8 & 0xFF;
    if (third != 0 && third != 0x30)
        return format("%X.%X.%X", v >> 24, v >> 16 & 0xFF, third);
    return format("%X.%X", v >> 24, v >> 16 & 0xFF);
}

// One row of cells; a read that fails leaves its cells at "?" and is told on
// standard error.
std::vector<std::string> readRow(const SearchReply &r)
{
    // Every cell starts as "?", so the cells of a read that fails keep showing it.
    std::vector<std::string> cells(kColumnCount, "?");
    // The hex id stays only when no entry of kModels matches.
    cells[0] = format("0x%04X", r.modelId);
    for (const auto &m : kModels)
        if (m.id == r.modelId)
            cells[0] = m.name;
    cells[2] = dotted(r.ip);
    cells[8] = format("%02x:%02x:%02x:%02x:%02x:%02x", r.mac[0], r.mac[1], r.mac[2], r.mac[3],
                      r.mac[4], r.mac[5]);
    uint32_t h = 0;
    int32_t rc = dsc_Attach(&r, &h);
    auto failed = [&](const char *what, int32_t status) {
        std::fprintf(stderr, "qxci-search: %s: %s failed: %s (%d)\n", cells[2].c_str(), what,
                     qxci_strerror(status), status);
    };
    // Without an attachment only model, IP address and MAC address are filled in.
    if (rc != QXCI_OK) {
        failed("attach", rc);
        return cells;
    }
    char name[QXCI_NAME_SIZE];
    if ((rc = dsc_GetName(h, name)) == QXCI_OK)
        cells[1] = name;
    else
        failed("name", rc);
    uint32_t mask = 0;
    if ((rc = dsc_GetNetmask(h, QXCI_MAIN_INTERFACE, &mask)) == QXCI_OK)
        cells[3] = dotted(mask);
    else
        failed("netmask", rc);
    // This bit of the model id decides whether AP version, AP ID and OP Mode get values or "N/A"
    // and an empty cell.
    bool programmable = r.modelId & QXCI_MODEL_PROGRAMMABLE;
    ApInfo ap{};
    if ((rc = dsc_GetAPInfo(h, &ap)) == QXCI_OK) {
        cells[4] = ap.name;
        // Example: version 0x01020000 prints "1.2", in lowercase hex unlike the kernel version.
        cells[6] =
            programmable ? format("%x.%x", ap.version >> 24, ap.version >> 16 & 0xFF) : "N/A";
    } else {
        failed("AP information", rc);
    }
    // An AP id of zero counts as none and shows "N/A".
    cells[5] = programmable && r.apId ? format("0x%x", r.apId) : "N/A";
    KernelInfo kernel{};
    if ((rc = dsc_GetKernelInfo(h, &kernel)) == QXCI_OK) {
        cells[7] = kernelText(kernel.version);
        cells[9] = format("%d", int(kernel.serialNo));
    } else {
        failed("kernel information", rc);
    }
    int32_t mode = -1;
    if ((rc = dsc_GetEnvironmentMode(h, &mode)) == QXCI_OK)
        cells[10] = !programmable ? "" : mode == 0 ? "Running" : mode == 1 ? "Developing" : "";
    else
        failed("environment mode", rc);
    // Detached after all the reads, whether or not each one succeeded.
    dsc_Detach(h);
    return cells;
}

std::string jsonText(const std::string &s)
{
    std::string out = "\"";
    // Works per byte; bytes of 0x80 and above are copied unchanged, so UTF-8 text passes through
    // as it is.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            out += '\\', out += char(c);
        else if (c < 0x20)
            out += format("\\u%04x", c);
        else
            out += char(c);
    }
    return out + "\"";
}

void printTable(const std::vector<std::vector<std::string>> &rows)
{
    // Each width is the longest of the header and every cell of that column.
    size_t width[kColumnCount];
    for (size_t c = 0; c < kColumnCount; ++c) {
        width[c] = std::strlen(kColumns[c]);
        for (const auto &row : rows)
            width[c] = std::max(width[c], row[c].size());
    }
    auto line = [&](auto cell) {
        for (size_t c = 0; c < kColumnCount; ++c)
            std::printf("%-*s%s", int(width[c]), cell(c), c + 1 < kColumnCount ? "  " : "\n");
    };
    line([&](size_t c) { return kColumns[c]; });
    for (const auto &row : rows)
        line([&](size_t c) { return row[c].c_str(); });
}

void printJson(const std::vector<std::vector<std::string>> &rows)
{
    std::printf("[");
    for (size_t i = 0; i < rows.size(); ++i) {
        // A comma goes before every object but the first.
        std::printf("%s\n  {", i ? "," : "");
        for (size_t c = 0; c < kColumnCount; ++c)
            std::printf("%s%s: %s", c ? ", " : "", jsonText(kColumns[c]).c_str(),
                        jsonText(rows[i][c]).c_str());
        std::printf("}");
    }
    // With no rows the output is "[]".
    std::printf("%s]\n", rows.empty() ? "" : "\n");
}

int usage(FILE *out, int code)
{
    std::fprintf(out, "usage: qxci-search [--json] [--ip A.B.C.D] [--window MS]\n"
                      "  Finds Tarvolink modules by broadcast on every IPv4 interface that is up\n"
                      "  (or at one address with --ip) and prints them.\n");
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    bool json = false;
    // The all-ones address is the broadcast target; --ip replaces it with one address and refuses
    // 0 and all-ones.
    uint32_t target = 0xFFFFFFFFu;
    int window = 1000;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--ip" && i + 1 < argc) {
            in_addr a{};
            if (inet_pton(AF_INET, argv[++i], &a) != 1 || a.s_addr == 0 ||
                a.s_addr == 0xFFFFFFFFu) {
                std::fprintf(stderr, "qxci-search: invalid address: %s\n", argv[i]);
                return 2;
            }
            target = a.s_addr;
        } else if (arg == "--window" && i + 1 < argc) {
            // atoi turns text that is not a number into 0; the range is then checked by
            // dsc_SetSearchOpt.
            window = std::atoi(argv[++i]);
        } else if (arg == "--help" || arg == "-h") {
            return usage(stdout, 0);
        } else {
            return usage(stderr, 2);
        }
    }
    if (dsc_SetSearchOpt(window, 2) != QXCI_OK) {
        std::fprintf(stderr, "qxci-search: window must be 100 to 60000 ms\n");
        return 2;
    }
    // Only a socket error stops the run; any other status goes on with the replies that were
    // collected.
    int32_t rc = dsc_EnumSearch(target, onReply);
    if (rc == QXCI_E_SOCKET) {
        std::fprintf(stderr, "qxci-search: %s\n", qxci_strerror(rc));
        return 3;
    }
    // Answers come in any order; list them by address.
    std::sort(g_found.begin(), g_found.end(),
              [](const SearchReply &a, const SearchReply &b) { return ntohl(a.ip) < ntohl(b.ip); });
    std::vector<std::vector<std::string>> rows;
    for (const auto &r : g_found)
        rows.push_back(readRow(r));
    if (json)
        printJson(rows);
    else if (rows.empty())
        std::printf("No module found.\n");
    else
        printTable(rows);
    // Exit status 1 when nothing was found, also with --json, which then prints "[]".
    return rows.empty() ? 1 : 0;
}
