/*
 * Implements the helpers that the search benchmarks share. onReply collects every non-null reply
 * into g_found during a search. searchAndRead clears g_found, times one broadcast search, runs
 * readDetailPass on each module found, then detaches every handle and reports the times.
 */
#include "detail_reads.h"

namespace {
constexpr int kPorts = 2;
}

std::vector<SearchReply> g_found;

// Returning 1 even for a real reply never stops the search, so it runs its whole listening window.
int32_t onReply(const SearchReply *reply)
{
    if (reply)
        g_found.push_back(*reply);
    return 1;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

bool readDetailPass(const SearchReply &r, uint32_t &handle)
{
    if (dsc_Attach(&r, &handle) != QXCI_OK)
        return false;
    ApInfo ap;
    int32_t mode;
    IfConfigRecord ifc[1];
    int32_t count;
    KernelInfo kernel;
    char name[QXCI_NAME_SIZE];
    uint32_t ip, mask, config, gateway;
    IpLocation location;
    // The first read that does not return 1 (QXCI_OK) ends the pass; the handle stays attached for
    // the caller to detach.
    if (dsc_GetAPInfo(handle, &ap) != 1 || dsc_GetEnvironmentMode(handle, &mode) != 1 ||
        dsc_GetIfConfig(handle, 1, &count, ifc) != 1 || dsc_GetKernelInfo(handle, &kernel) != 1 ||
        dsc_GetName(handle, name) != 1 || dsc_GetIP(handle, QXCI_MAIN_INTERFACE, &ip) != 1 ||
        dsc_GetNetmask(handle, QXCI_MAIN_INTERFACE, &mask) != 1 ||
        dsc_GetIPConfig(handle, QXCI_MAIN_INTERFACE, &config) != 1 ||
        dsc_GetGateway(handle, QXCI_MAIN_INTERFACE, &gateway) != 1 ||
        dsc_GetIPLocation(handle, QXCI_MAIN_INTERFACE, &location) != 1)
        return false;
    for (int port = 1; port <= kPorts; ++port) {
        SerialIoctl io;
        uint8_t fifo, iface;
        if (dsc_GetSerialIOCtl(handle, port, 1, &io) != 1 ||
            dsc_GetSerialFIFO(handle, port, 1, &fifo) != 1 ||
            dsc_GetSerialInterface(handle, port, 1, &iface) != 1)
            return false;
    }
    return true;
}

SearchAndReadRun searchAndRead()
{
    SearchAndReadRun run;
    g_found.clear();
    const auto t0 = Clock::now();
    run.status = dsc_EnumSearch(0xFFFFFFFFu, onReply);
    const auto t1 = Clock::now();
    // A failed attach leaves its entry 0; detaching 0 returns -14.
    std::vector<uint32_t> handles(g_found.size());
    for (size_t i = 0; i < g_found.size(); ++i)
        run.read += readDetailPass(g_found[i], handles[i]);
    const auto t2 = Clock::now();
    for (auto h : handles)
        dsc_Detach(h);
    run.searchMs = ms(t1 - t0);
    run.readsMs = ms(t2 - t1);
    run.totalMs = ms(t2 - t0);
    return run;
}
