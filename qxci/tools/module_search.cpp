/*
 * Wraps dsc_EnumSearchEx, whose callback receives each answer, in three kinds of search: a
 * broadcast to the whole network, one address, and a repeated wait for one MAC. A Collector serves
 * as the callback's context. It keeps one answer per MAC, and when given a target MAC it ends the
 * search at that module's first answer. waitForModule alternates a unicast at the hint with a
 * broadcast, in short windows, until the deadline.
 */
#include "module_search.h"

#include <algorithm>
#include <thread>

namespace qxcli {
namespace {

using std::chrono::milliseconds;

constexpr uint32_t kBroadcast = 0xFFFFFFFFu;
constexpr int kWaitWindowMs = 400;
constexpr milliseconds kWaitPause{100};

// Collects the answers of one search, each MAC address once: a module heard
// on several adapters keeps the answer of one on its subnet.
struct Collector
{
    const std::function<void(const SearchReply &)> *onNew = nullptr;
    const MacAddress *only = nullptr; // stop at the first answer from this MAC
    std::vector<SearchReply> modules;

    int32_t take(const SearchReply *reply)
    {
        if (!reply) // the search is waiting; go on
            return 1;
        const MacAddress mac = macOf(*reply);
        // Answers from other modules are ignored, but the search goes on.
        if (only && mac != *only)
            return 1;
        auto same = std::find_if(modules.begin(), modules.end(),
                                 [&](const SearchReply &r) { return macOf(r) == mac; });
        if (same != modules.end()) {
            // A direct answer (the module on this adapter's subnet) is preferred: a later direct
            // reply replaces an earlier indirect one for the same MAC.
            if (!same->directFlag && reply->directFlag)
                *same = *reply;
            return 1;
        }
        modules.push_back(*reply);
        // onNew fires once per MAC, on the first answer only, even if a later direct answer
        // replaces that one.
        if (onNew && *onNew)
            (*onNew)(*reply);
        // Returning 0 ends the library's search at the wanted module; 1 lets the search go on.
        return only ? 0 : 1;
    }

    // A static trampoline for the C callback: self is the Collector that was passed to
    // dsc_EnumSearchEx.
    static int32_t callback(const SearchReply *reply, void *self)
    {
        return static_cast<Collector *>(self)->take(reply);
    }
};

} // namespace

MacAddress macOf(const SearchReply &reply)
{
    MacAddress mac;
    std::copy(std::begin(reply.mac), std::end(reply.mac), mac.begin());
    return mac;
}

SearchResult searchNetwork(int windowMs, int retries,
                           const std::function<void(const SearchReply &)> &onNew)
{
    Collector c;
    c.onNew = &onNew;
    SearchResult result;
    result.status = dsc_EnumSearchEx(kBroadcast, windowMs, retries, Collector::callback, &c);
    result.modules = std::move(c.modules);
    return result;
}

std::optional<SearchReply> searchAddress(uint32_t ip, int windowMs)
{
    Collector c;
    // The search status is dropped: no answer and a failed search both give nullopt.
    dsc_EnumSearchEx(ip, windowMs, 0, Collector::callback, &c);
    if (c.modules.empty())
        return std::nullopt;
    return c.modules.front();
}

std::optional<SearchReply> waitForModule(const MacAddress &mac, uint32_t ipHint,
                                         Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        for (uint32_t target : {ipHint, kBroadcast}) {
            // An ipHint of 0 is skipped, which leaves only the broadcasts.
            if (target == 0)
                continue;
            Collector c;
            c.only = &mac;
            dsc_EnumSearchEx(target, kWaitWindowMs, 0, Collector::callback, &c);
            if (!c.modules.empty())
                return c.modules.front();
            // Checked between the two searches, so no new search starts once the deadline has
            // passed.
            if (Clock::now() >= deadline)
                return std::nullopt;
        }
        std::this_thread::sleep_for(kWaitPause);
    }
    return std::nullopt;
}

} // namespace qxcli
