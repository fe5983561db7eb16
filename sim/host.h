// What a module needs from the process that runs it: time, timers, sending
// and the seeded random source.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace qxsim {

class Module;

// Where a request came from.
struct Peer
{
    uint32_t addr = 0; // network order
    uint16_t port = 0; // host order
    int ifIndex = 0;   // interface the request came in on
    // The request came by broadcast, not to the module's own address.
    bool broadcast = false;
};

class ModuleHost
{
public:
    virtual ~ModuleHost() = default;

    virtual int64_t nowMs() const = 0;
    // Runs fn after delayMs on the event loop.
    virtual void schedule(uint32_t delayMs, std::function<void()> fn) = 0;
    // Sends an answer of module to a request from peer, after delayMs.
    virtual void sendAnswer(const Module &module, const Peer &peer, std::span<const uint8_t> frame,
                            uint32_t delayMs) = 0;
    // Uniform in [0, n], from the seeded source.
    virtual uint32_t randomUpTo(uint32_t n) = 0;
    // The module now answers under another address.
    virtual void addressChanged(const Module &module, uint32_t oldIp) = 0;

    virtual uint32_t restartDelayMs() const = 0;
    virtual uint64_t flashRate() const = 0; // bytes per second; 0: unlimited
};

} // namespace qxsim
