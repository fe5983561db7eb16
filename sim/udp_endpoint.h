// The simulator's one UDP socket: receives with the destination address and
// interface of each datagram, and sends from a chosen source address.
#pragma once

#include "host.h"

#include <cstdint>
#include <span>
#include <string>

namespace qxsim {

struct Datagram
{
    size_t size = 0;
    Peer from;
    uint32_t dst = 0; // destination address of the datagram, network order
};

class UdpEndpoint
{
public:
    UdpEndpoint() = default;
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint &) = delete;
    UdpEndpoint &operator=(const UdpEndpoint &) = delete;

    bool open(uint32_t bindAddr, uint16_t port, std::string &error);
    int fd() const { return fd_; }

    // One datagram into buf; false when none is waiting.
    bool receive(std::span<uint8_t> buf, Datagram &out);
    // Sends from source (network order; 0 lets the kernel choose), out of
    // ifIndex when it is not 0. A source the kernel refuses is dropped and
    // the frame sent from the kernel's choice.
    void send(std::span<const uint8_t> frame, uint32_t dst, uint16_t port, int ifIndex,
              uint32_t source);

private:
    bool sendOnce(std::span<const uint8_t> frame, uint32_t dst, uint16_t port, int ifIndex,
                  uint32_t source);
    int fd_ = -1;
};

} // namespace qxsim
