// An attacker on the wire, for the library's attack tests: sees every QXCI
// datagram on loopback (a packet socket, so it needs the test's own network
// namespace) and sends frames of its own from another address.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace qxtest {

struct Seen
{
    uint32_t srcIp = 0, dstIp = 0;     // network order
    uint16_t srcPort = 0, dstPort = 0; // host order
    std::vector<uint8_t> bytes;        // the UDP payload
};

class WireTap final
{
public:
    // Calls onSeen, on the tap's own thread, for each datagram seen.
    explicit WireTap(std::function<void(WireTap &, const Seen &)> onSeen = {});
    ~WireTap();
    WireTap(const WireTap &) = delete;
    WireTap &operator=(const WireTap &) = delete;

    bool ok() const { return packetFd_ >= 0 && sendFd_ >= 0; }
    // Everything seen so far.
    std::vector<Seen> seen() const;
    // Sends bytes from the tap's own address (127.0.0.66).
    void send(std::span<const uint8_t> bytes, uint32_t dstIp, uint16_t dstPort);

private:
    void run();

    std::function<void(WireTap &, const Seen &)> onSeen_;
    int packetFd_ = -1;
    int sendFd_ = -1;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    std::thread thread_;
};

} // namespace qxtest
