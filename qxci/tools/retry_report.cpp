/*
 * Reads an earlier run's report, either a JSON array or JSON Lines, and keeps the last result of
 * the given operation for each MAC, in the order the MACs first appear. Failed, not-started and
 * interrupted results, and a "started" with no end, become retry targets. retryTargets wraps
 * failedModules and tells the counts on stderr.
 */
#include "retry_report.h"

#include "usage_error.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace qxcli {
namespace {

constexpr size_t kMaxReport = 64u << 20;

std::vector<nlohmann::json> records(const std::string &path, const std::string &text)
{
    std::vector<nlohmann::json> out;
    try {
        auto doc = nlohmann::json::parse(text);
        // A document that parses but is not an array is read again line by line.
        if (doc.is_array()) {
            for (auto &r : doc)
                out.push_back(std::move(r));
            return out;
        }
    } catch (const nlohmann::json::exception &) {
        // Not one document: JSON Lines.
    }
    std::istringstream lines(text);
    std::string line;
    size_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // Blank lines are skipped but still counted, so error messages give the true line number.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        try {
            out.push_back(nlohmann::json::parse(line));
        } catch (const nlohmann::json::exception &) {
            throw UsageError("report " + path + ":" + std::to_string(number) +
                             ": neither a JSON array of results nor JSON Lines");
        }
    }
    return out;
}

} // namespace

std::vector<RetryModule> failedModules(const std::string &path, const std::string &operation)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw UsageError("report " + path + ": cannot be read");
    // One byte past the limit is read, so a larger file is told apart from one of exactly 64 MiB.
    std::string text(kMaxReport + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    if (text.size() > kMaxReport)
        throw UsageError("report " + path + ": larger than 64 MiB");
    std::vector<std::string> order;
    std::map<std::string, std::string> last;
    for (const auto &r : records(path, text)) {
        // Records without a string mac and a string result are skipped without a message.
        if (!r.is_object() || !r.contains("mac") || !r["mac"].is_string() ||
            !r.contains("result") || !r["result"].is_string())
            continue;
        // A record with no operation field counts for every operation.
        if (r.contains("operation") && r["operation"] != operation)
            continue;
        const std::string mac = r["mac"];
        // order keeps the first appearance and last the latest result, so a later record overrides
        // an earlier one.
        if (!last.count(mac))
            order.push_back(mac);
        last[mac] = r["result"];
    }
    if (order.empty())
        throw UsageError("report " + path + ": no " + operation + " record in it");
    std::vector<RetryModule> failed;
    for (const auto &mac : order) {
        const std::string &why = last[mac];
        // ok, skipped and any other result are not retried.
        if (why == "failed" || why == "not-started" || why == "interrupted")
            failed.push_back({mac, why});
        else if (why == "started") // a start with no end: the run ended in flight
            failed.push_back({mac, "interrupted"});
    }
    return failed;
}

std::vector<std::string> retryTargets(const std::string &path, const std::string &operation)
{
    std::vector<std::string> macs;
    std::map<std::string, size_t> counts;
    for (const auto &m : failedModules(path, operation)) {
        macs.push_back(m.mac);
        ++counts[m.why];
        if (m.why == "interrupted")
            std::fprintf(stderr, "qxci: %s: interrupted in an earlier run\n", m.mac.c_str());
    }
    std::string text;
    // The map orders the reasons alphabetically: failed, interrupted, not-started.
    for (const auto &[why, n] : counts)
        text += (text.empty() ? ": " : ", ") + std::to_string(n) + " " + why;
    std::fprintf(stderr, "qxci: %s: retrying %zu module%s%s\n", operation.c_str(), macs.size(),
                 macs.size() == 1 ? "" : "s", text.c_str());
    return macs;
}

} // namespace qxcli
