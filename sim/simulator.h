// The simulator process: every module, the UDP socket, the control socket
// and the single-threaded event loop that drives them.
#pragma once

#include "config.h"
#include "control_server.h"
#include "debug_console.h"
#include "host.h"
#include "impairment.h"
#include "module.h"
#include "timer_queue.h"
#include "udp_endpoint.h"

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qxsim {

class Simulator final : public ModuleHost
{
public:
    explicit Simulator(const SimConfig &config);
    ~Simulator() override;

    // Binds the sockets; false with a message when that fails. A debug
    // console port that was not asked for is left out when it is taken.
    bool open(std::string &error);
    // Runs until stopFd becomes readable (the signal descriptor).
    void run(int stopFd);

    // One control command, one answer line.
    std::string command(std::string_view line);

    // ModuleHost
    int64_t nowMs() const override;
    void schedule(uint32_t delayMs, std::function<void()> fn) override;
    void sendAnswer(const Module &module, const Peer &peer, std::span<const uint8_t> frame,
                    uint32_t delayMs) override;
    uint32_t randomUpTo(uint32_t n) override { return impairer_.upTo(n); }
    void addressChanged(const Module &module, uint32_t oldIp) override;
    uint32_t restartDelayMs() const override { return config_.restartDelayMs; }
    uint64_t flashRate() const override { return config_.flashRate; }

private:
    void onDatagram(std::span<const uint8_t> data, const Peer &from, uint32_t dst);
    void dispatch(std::span<const uint8_t> data, const Peer &from, uint32_t dst);
    void transmit(std::span<const uint8_t> frame, uint32_t dst, uint16_t port, int ifIndex,
                  uint32_t source, uint32_t delayMs);
    void drainSocket();
    std::string dump();
    bool forModules(std::string_view which, const std::function<void(Module &)> &fn,
                    std::string &error);

    SimConfig config_;
    UdpEndpoint udp_;
    ControlServer control_;
    TimerQueue timers_;
    Impairer impairer_;
    std::vector<std::unique_ptr<Module>> modules_;
    std::unordered_multimap<uint32_t, uint32_t> byIp_; // address -> module index
    std::unordered_map<uint64_t, uint32_t> byMac_;
    DebugConsole console_{modules_};
    std::vector<uint8_t> rxBuffer_; // shared by every receive
    std::vector<uint32_t> targets_;
};

} // namespace qxsim
