// Upload benchmark: a firmware image uploaded through the C API to one module
// (flash rate unlimited), against a plain TCP copy of the same file's bytes
// over loopback, measured in the same run. Both read the file, send every
// byte and wait for the receiver's word that all arrived.
//   bench_upload IMAGE MODULE_IP [RUNS]
// With --alone only the upload is timed, and its median printed last
// ("median MB/s X"), for runs against each other (bench/run: with and
// without loss).
#include "qxci_sdk.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

std::vector<char> readFile(const char *path)
{
    std::vector<char> bytes;
    if (FILE *f = std::fopen(path, "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes.resize(size_t(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            bytes.clear();
        std::fclose(f);
    }
    return bytes;
}

// A receiver process on 127.0.0.1 that reads each connection to its end and
// answers one byte; returns the listening port.
uint16_t startTcpReceiver(pid_t &child, int runs)
{
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(ls, 4) != 0 ||
        getsockname(ls, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        std::exit(3);
    child = fork();
    if (child == 0) {
        std::vector<char> buf(1 << 20);
        for (int i = 0; i < runs; ++i) {
            int c = accept(ls, nullptr, nullptr);
            while (read(c, buf.data(), buf.size()) > 0) {
            }
            (void)!write(c, "k", 1);
            close(c);
        }
        _exit(0);
    }
    close(ls);
    return ntohs(a.sin_port);
}

double tcpCopy(const char *path, uint16_t port)
{
    auto t0 = Clock::now();
    auto bytes = readFile(path);
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        std::exit(3);
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = write(s, bytes.data() + off, bytes.size() - off);
        if (n <= 0)
            std::exit(3);
        off += size_t(n);
    }
    shutdown(s, SHUT_WR);
    char ack;
    if (read(s, &ack, 1) != 1)
        std::exit(3);
    close(s);
    return seconds(Clock::now() - t0);
}

uint32_t g_found = 0;
SearchReply g_reply;

int32_t onReply(const SearchReply *reply)
{
    if (!reply)
        return 1; // still waiting
    g_reply = *reply;
    g_found = 1;
    return 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const bool alone = argc > 1 && std::strcmp(argv[1], "--alone") == 0;
    if (alone)
        --argc, ++argv;
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_upload [--alone] IMAGE MODULE_IP [RUNS]\n");
        return 2;
    }
    const char *image = argv[1];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
    const double size = double(readFile(image).size());

    if (dsc_EnumSearch(inet_addr(argv[2]), onReply) != QXCI_OK || !g_found) {
        std::fprintf(stderr, "bench_upload: no module at %s\n", argv[2]);
        return 3;
    }
    uint32_t h = 0;
    dsc_Attach(&g_reply, &h);
    pid_t child = 0;
    uint16_t port = alone ? 0 : startTcpReceiver(child, runs);
    std::vector<double> udp, tcp;
    for (int run = 0; run < runs; ++run) {
        if (!alone)
            tcp.push_back(tcpCopy(image, port));
        // Under loss a login may need another try.
        int32_t login = QXCI_E_NETWORK;
        for (int tries = 0; tries < 5 && login != QXCI_OK; ++tries)
            login = dsc_Login(h, "");
        if (login != QXCI_OK) {
            std::fprintf(stderr, "bench_upload: login failed\n");
            return 3;
        }
        auto t0 = Clock::now();
        int32_t rc = dsc_UpgradeAPKernel(h, image);
        udp.push_back(seconds(Clock::now() - t0));
        if (rc != QXCI_OK) {
            std::fprintf(stderr, "bench_upload: upload failed: %d\n", rc);
            return 1;
        }
        dsc_Logout(h); // the module restarts now; wait until it answers again
        KernelInfo k;
        for (int i = 0; i < 100 && dsc_GetKernelInfo(h, &k) != QXCI_OK; ++i) {
        }
        if (alone) {
            std::printf("run %d: upload %.2f ms (%.0f MB/s)\n", run + 1, udp.back() * 1e3,
                        size / udp.back() / 1e6);
            continue;
        }
        std::printf("run %d: upload %.2f ms (%.0f MB/s), TCP copy %.2f ms (%.0f MB/s)\n", run + 1,
                    udp.back() * 1e3, size / udp.back() / 1e6, tcp.back() * 1e3,
                    size / tcp.back() / 1e6);
    }
    if (alone) {
        std::printf("median MB/s %.1f\n", size / median(udp) / 1e6);
        return 0;
    }
    waitpid(child, nullptr, 0);
    double u = size / median(udp) / 1e6, t = size / median(tcp) / 1e6;
    // Every block and acknowledgement is authenticated, and still the upload
    // keeps close to a plain TCP copy: the goal is 0.8 of it, and below 0.65
    // (on a machine loaded by other work) it fails.
    constexpr double kGoal = 0.8;
    constexpr double kLimit = 0.65;
    bool ok = u >= kLimit * t;
    std::printf("upload of %.0f bytes: median %.0f MB/s, TCP copy %.0f MB/s, ratio %.2f "
                "(goal %.2f, at least %.2f): %s\n",
                size, u, t, u / t, kGoal, kLimit, ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
