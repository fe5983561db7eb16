#include "settings_conflicts.h"

#include "text_util.h"

#include <algorithm>

namespace qxcli {
namespace {

// The addresses a planned module has after the run: a static address as
// planned; the address it holds now when it stays on DHCP or BOOTP; none
// when it leaves a static address for DHCP or BOOTP.
std::vector<uint32_t> addressesAfter(const PlannedModule &m)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < m.desired->interfaces.size() && i < m.current->interfaces.size(); ++i) {
        const InterfaceState &d = m.desired->interfaces[i], &c = m.current->interfaces[i];
        if (d.ipConfig == QXCI_IPCONFIG_STATIC)
            out.push_back(d.ip);
        else if (c.ipConfig != QXCI_IPCONFIG_STATIC)
            out.push_back(c.ip);
    }
    return out;
}

// The static addresses a record gives its module that it does not hold now.
std::vector<uint32_t> newAddresses(const PlannedModule &m)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < m.desired->interfaces.size() && i < m.current->interfaces.size(); ++i) {
        const InterfaceState &d = m.desired->interfaces[i], &c = m.current->interfaces[i];
        if (d.ipConfig == QXCI_IPCONFIG_STATIC && d.ip != c.ip && d.ip != m.current->reply.ip)
            out.push_back(d.ip);
    }
    return out;
}

bool holds(const std::vector<uint32_t> &addresses, uint32_t address)
{
    return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

} // namespace

void findAddressConflicts(const std::vector<PlannedModule> &planned,
                          const std::vector<SearchReply> &found,
                          std::vector<InputProblem> &problems)
{
    for (size_t a = 0; a < planned.size(); ++a) {
        const PlannedModule &mine = planned[a];
        const MacAddress myMac = macOf(mine.current->reply);
        for (const uint32_t address : newAddresses(mine)) {
            const std::string text = dottedAddress(address);
            // Another record of the file.
            for (size_t b = 0; b < planned.size(); ++b) {
                const PlannedModule &other = planned[b];
                if (b == a || !holds(addressesAfter(other), address))
                    continue;
                const bool otherIsNew = holds(newAddresses(other), address);
                if (otherIsNew && b < a)
                    continue; // named once, at the first of the two records
                problems.push_back(
                    {mine.record->where, "ip",
                     otherIsNew ? text + " is given to module " + other.record->macText +
                                      " too, by " + other.record->where
                                : text + " is the address of module " + other.record->macText +
                                      ", which " + other.record->where + " leaves on it"});
            }
            // A module of the search that the file does not name.
            for (const SearchReply &reply : found) {
                const MacAddress mac = macOf(reply);
                if (mac == myMac)
                    continue;
                const bool inFile = std::any_of(planned.begin(), planned.end(),
                                                [&](auto &p) { return p.record->mac == mac; });
                if (!inFile && (reply.ip == address || reply.ifAddress == address))
                    problems.push_back({mine.record->where, "ip",
                                        text + " is the address of module " + formatMac(reply.mac) +
                                            ", which the file does not move away"});
            }
        }
    }
}

} // namespace qxcli
