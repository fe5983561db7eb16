// A UDP socket bound to 0.0.0.0 on an ephemeral port, able to send out of a
// chosen interface and to wait for a datagram with a deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qxci::client {

using Clock = std::chrono::steady_clock;

// One datagram, sent from up to two pieces without copying them together.
struct Datagram
{
    Datagram(std::span<const uint8_t> whole) : head(whole) {}
    Datagram(std::span<const uint8_t> head, std::span<const uint8_t> body,
             std::span<const uint8_t> tail = {})
        : head(head), body(body), tail(tail)
    {}
    std::span<const uint8_t> head;
    std::span<const uint8_t> body;
    std::span<const uint8_t> tail;
};

class UdpSocket final
{
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;
    UdpSocket(UdpSocket &&other) noexcept;
    UdpSocket &operator=(UdpSocket &&other) noexcept;

    // Opens and binds the socket; false when that fails.
    bool open(int receiveBuffer = 0);
    bool isOpen() const { return fd_ >= 0; }

    // Unicast to address:port (network order address, host order port).
    bool sendTo(uint32_t address, uint16_t port, Datagram data);
    // Sends to 255.255.255.255:port out of the interface, with the adapter's
    // address as source.
    bool broadcast(unsigned interfaceIndex, uint32_t source, uint16_t port, Datagram data);

    // Waits until a datagram arrives or the deadline passes. Returns its size
    // (datagrams larger than buffer are dropped and waiting goes on), or 0 at
    // the deadline, or -1 on a socket error.
    long receive(std::span<uint8_t> buffer, Clock::time_point deadline);

private:
    bool send(uint32_t address, uint16_t port, Datagram data, const unsigned *interfaceIndex,
              uint32_t source);

    int fd_ = -1;
};

// The local address the kernel would send from to reach address; nothing when
// there is no route.
bool sourceAddressFor(uint32_t address, uint16_t port, uint32_t &source);

} // namespace qxci::client
