// Benchmarks on a lossy link (the test bed's impairment drops datagrams each
// way; bench/run sets it).
//   bench_loss reads EXPECTED RUNS LIMIT_MS
//       a broadcast search, then attach and every read of the tool's detail
//       pass for each module found; every module must be found and read
//       within LIMIT_MS in each run
//   bench_loss discovery EXPECTED RUNS CONTROL_SOCKET ANSWER_LIMIT
//       RUNS broadcast searches; the modules found (at least 99.5 % on
//       average, never fewer than 97 %) and the search answers the simulator
//       sent per search (from its counters; fewer than ANSWER_LIMIT)
#include "detail_reads.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// One command line to the simulator's control socket; its answer line.
std::optional<std::string> control(const std::string &path, const std::string &line)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        close(fd);
        return std::nullopt;
    }
    std::copy(path.begin(), path.end(), addr.sun_path);
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string out;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        std::string request = line + "\n";
        if (write(fd, request.data(), request.size()) == ssize_t(request.size())) {
            char buffer[65536];
            ssize_t n;
            while (out.find('\n') == std::string::npos && (n = read(fd, buffer, sizeof buffer)) > 0)
                out.append(buffer, size_t(n));
        }
    }
    close(fd);
    auto end = out.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    return out.substr(0, end);
}

// Search answers the simulator's modules sent since its counters were reset.
// A simulator without answer counters answers every search it receives.
std::optional<long> searchAnswers(const std::string &path)
{
    auto text = control(path, "dump");
    if (!text)
        return std::nullopt;
    auto dump = nlohmann::json::parse(*text, nullptr, false);
    if (dump.is_discarded() || !dump.contains("modules"))
        return std::nullopt;
    long total = 0;
    for (const auto &m : dump["modules"]) {
        const char *key = m.contains("answered") ? "answered" : "received";
        total += m[key].value("Search", 0L);
    }
    return total;
}

int reads(size_t expected, int runs, double limit)
{
    bool ok = true;
    std::vector<double> totals;
    for (int run = 0; run < runs; ++run) {
        const SearchAndReadRun r = searchAndRead();
        totals.push_back(r.totalMs);
        std::printf("run %d: status %d, found %zu/%zu, read %zu, search %.0f ms, reads %.0f ms, "
                    "total %.0f ms\n",
                    run + 1, r.status, g_found.size(), expected, r.read, r.searchMs, r.readsMs,
                    r.totalMs);
        std::fflush(stdout);
        ok = ok && g_found.size() == expected && r.read == expected && r.totalMs <= limit;
    }
    std::sort(totals.begin(), totals.end());
    std::printf("lossy reads of %zu modules: median %.0f ms, worst %.0f ms (ratio %.3f of limit "
                "%.0f ms): %s\n",
                expected, totals[totals.size() / 2], totals.back(), totals.back() / limit, limit,
                ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}

int discovery(size_t expected, int runs, const std::string &controlPath, double answerLimit)
{
    size_t fewest = expected, total = 0;
    long answers = 0;
    for (int run = 0; run < runs; ++run) {
        if (!control(controlPath, "reset-counters")) {
            std::fprintf(stderr, "bench_loss: no answer from %s\n", controlPath.c_str());
            return 1;
        }
        g_found.clear();
        auto t0 = Clock::now();
        int32_t rc = dsc_EnumSearch(0xFFFFFFFFu, onReply);
        double took = ms(Clock::now() - t0);
        auto sent = searchAnswers(controlPath);
        if (!sent) {
            std::fprintf(stderr, "bench_loss: no dump from %s\n", controlPath.c_str());
            return 1;
        }
        fewest = std::min(fewest, g_found.size());
        total += g_found.size();
        answers += *sent;
        std::printf("search %d: status %d, found %zu/%zu in %.0f ms, %ld answers sent\n", run + 1,
                    rc, g_found.size(), expected, took, *sent);
        std::fflush(stdout);
    }
    double average = double(total) / runs / double(expected);
    double perSearch = double(answers) / runs;
    bool ok =
        average >= 0.995 && double(fewest) >= 0.97 * double(expected) && perSearch < answerLimit;
    std::printf("discovery of %zu modules, %d searches: %.2f %% found on average, fewest %zu; "
                "%.1f answers per search (limit %.0f): %s\n",
                expected, runs, average * 100, fewest, perSearch, answerLimit,
                ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    dsc_SetSearchOpt(kWindowMs, 2);
    if (mode == "reads" && argc == 5)
        return reads(size_t(std::atoi(argv[2])), std::max(1, std::atoi(argv[3])),
                     std::atof(argv[4]));
    if (mode == "discovery" && argc == 6)
        return discovery(size_t(std::atoi(argv[2])), std::max(1, std::atoi(argv[3])), argv[4],
                         std::atof(argv[5]));
    std::fprintf(stderr, "usage: bench_loss reads EXPECTED RUNS LIMIT_MS\n"
                         "       bench_loss discovery EXPECTED RUNS CONTROL_SOCKET ANSWER_LIMIT\n");
    return 2;
}
