/*
 * Routes datagrams from one UDP socket to the simulated modules and sends their answers back, all
 * on one thread. run polls the socket, the stop descriptor, the control socket and the debug
 * consoles, then fires due timers. Each received frame passes the impairer (loss, copies, delay)
 * before dispatch picks modules by destination address, or by MAC for a broadcast. byIp_ and
 * byMac_ map to indexes into modules_. The constructor fills both, and addressChanged keeps byIp_
 * current. Answers pass the impairer again in transmit.
 */
#include "simulator.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace qxsim {

using namespace qxci::proto;

namespace {
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;
constexpr size_t kReceiveBuffer = 65536; // larger than any UDP datagram
constexpr int kDatagramsPerTurn = 256;   // then timers and the control socket get a turn

// Packs the MAC bytes in order, first byte highest. For a six-byte address, 00:11:22:33:44:55
// gives 0x001122334455.
uint64_t macKey(const Mac &mac)
{
    uint64_t v = 0;
    for (auto b : mac)
        v = v << 8 | b;
    return v;
}
} // namespace

Simulator::Simulator(const SimConfig &config)
    : config_(config), impairer_(config.impairment), rxBuffer_(kReceiveBuffer)
{
    modules_.reserve(config_.count);
    for (uint32_t i = 0; i < config_.count; ++i) {
        auto m = std::make_unique<Module>(*this, i, moduleSetupFor(config_, i));
        // byIp_ is a multimap because modules may share an address. If two modules share a MAC,
        // emplace keeps the first one in byMac_.
        byIp_.emplace(m->netIp(), i);
        byMac_.emplace(macKey(m->mac()), i);
        modules_.push_back(std::move(m));
    }
    for (const auto &f : config_.faults) {
        if (f.module)
            modules_[*f.module]->setFault(f.fault);
        else
            for (auto &m : modules_)
                m->setFault(f.fault);
    }
}

Simulator::~Simulator() = default;

bool Simulator::open(std::string &error)
{
    if (!udp_.open(config_.bindAddr, config_.port, error))
        return false;
    if (!config_.controlPath.empty() && !control_.open(config_.controlPath, error))
        return false;
    // A debug port given on the command line must open. A default one that fails is only reported.
    if (config_.debugPort != 0 && !console_.open(config_.bindAddr, config_.debugPort, error)) {
        if (config_.debugPortGiven)
            return false;
        // Another simulator in this namespace has it: this one goes without.
        std::fprintf(stderr, "tarvolink-sim: no debug consoles: %s\n", error.c_str());
        error.clear();
    }
    return true;
}

int64_t Simulator::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Simulator::schedule(uint32_t delayMs, std::function<void()> fn)
{
    // The deadline is absolute on the nowMs clock, so a zero delay runs at the next runDue.
    timers_.add(nowMs() + delayMs, std::move(fn));
}

void Simulator::addressChanged(const Module &module, uint32_t oldIp)
{
    // Only this module's entry under the old address is removed, since other modules may share it.
    // The module is then filed under its new address.
    auto range = byIp_.equal_range(oldIp);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == module.index()) {
            byIp_.erase(it);
            break;
        }
    }
    byIp_.emplace(module.netIp(), module.index());
}

void Simulator::run(int stopFd)
{
    std::vector<pollfd> fds;
    while (true) {
        // With no timer pending, poll waits indefinitely. Otherwise it waits until the next
        // deadline, clamped to 0-1000 ms, so an overdue timer gives a zero wait.
        int timeout = -1;
        if (auto next = timers_.nextDeadline())
            timeout = int(std::clamp<int64_t>(*next - nowMs(), 0, 1000));
        fds.clear();
        fds.push_back({udp_.fd(), POLLIN, 0});
        fds.push_back({stopFd, POLLIN, 0});
        control_.addPollFds(fds);
        console_.addPollFds(fds);
        int n = poll(fds.data(), fds.size(), timeout);
        // EINTR goes round again, and any other poll error ends the loop.
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0) {
            // stopFd is index 1 by push order. When it is readable, the loop ends before any other
            // input is handled.
            if (fds[1].revents)
                break;
            if (fds[0].revents & POLLIN)
                drainSocket();
            control_.onPoll(fds, [this](std::string_view line) { return command(line); });
            console_.onPoll(fds);
        }
        timers_.runDue(nowMs());
    }
    control_.close();
    console_.close();
}

void Simulator::drainSocket()
{
    Datagram d;
    // At most kDatagramsPerTurn are handled per call, and the rest wait in the socket for the next
    // turn. The length is capped to the buffer size.
    for (int i = 0; i < kDatagramsPerTurn && udp_.receive(rxBuffer_, d); ++i)
        onDatagram({rxBuffer_.data(), std::min(d.size, rxBuffer_.size())}, d.from, d.dst);
}

void Simulator::onDatagram(std::span<const uint8_t> data, const Peer &from, uint32_t dst)
{
    // One decision per received frame. A lost frame is dropped; otherwise each of fate.copies is
    // dispatched now or after its own delay.
    FrameFate fate = impairer_.decide();
    if (fate.lost)
        return;
    for (int i = 0; i < fate.copies; ++i) {
        // A delayed copy owns its bytes, because rxBuffer_ is overwritten by the next receive
        // before the timer fires.
        if (fate.delayMs[i] == 0) {
            dispatch(data, from, dst);
            continue;
        }
        // Held back so that later frames overtake it.
        schedule(fate.delayMs[i], [this, copy = std::vector<uint8_t>(data.begin(), data.end()),
                                   from, dst] { dispatch(copy, from, dst); });
    }
}

void Simulator::dispatch(std::span<const uint8_t> data, const Peer &from, uint32_t dst)
{
    auto frame = parseFrame(data);
    // Unparsable frames and replies are never handed to a module.
    if (!frame || frame->header.kind == Kind::Reply)
        return;
    // A Search with an all-zero MAC goes to every module the broadcast reaches, not to one found
    // by MAC.
    const bool anyModule = frame->header.op == uint16_t(Op::Search) && isZeroMac(frame->header.mac);

    // An address that matches modules goes to all of them. An address that matches none falls
    // through to the broadcast path, which covers directed broadcasts.
    if (dst != kLimitedBroadcast) {
        auto range = byIp_.equal_range(dst);
        if (range.first != range.second) {
            // Copied first: a handler may move its module to another address.
            targets_.clear();
            for (auto it = range.first; it != range.second; ++it)
                targets_.push_back(it->second);
            for (uint32_t i : targets_)
                modules_[i]->handle(*frame, from);
            return;
        }
    }
    // Broadcast: to 255.255.255.255, or to the directed broadcast address of
    // a module's subnet.
    auto reaches = [dst](const Module &m) {
        return dst == kLimitedBroadcast || dst == (m.netIp() | ~m.netMask());
    };
    Peer peer = from;
    // Marks the peer so that sendAnswer knows the request did not come by unicast.
    peer.broadcast = true;
    if (anyModule) {
        for (auto &m : modules_)
            if (reaches(*m))
                m->handle(*frame, peer);
        return;
    }
    // Otherwise only the module with the frame's MAC handles it, and only if the broadcast reaches
    // its subnet.
    auto it = byMac_.find(macKey(frame->header.mac));
    if (it != byMac_.end() && reaches(*modules_[it->second]))
        modules_[it->second]->handle(*frame, peer);
}

void Simulator::sendAnswer(const Module &module, const Peer &peer, std::span<const uint8_t> frame,
                           uint32_t delayMs)
{
    // Unicast to a source inside the module's own subnet, and to a request
    // that came by unicast from elsewhere when the module has a gateway (the
    // namespace's routes stand for it). Otherwise the module cannot reach
    // the source and broadcasts out of the interface it heard.
    bool sameSubnet = ((peer.addr ^ module.netIp()) & module.netMask()) == 0;
    bool unicast = sameSubnet || (!peer.broadcast && module.netGateway() != 0);
    uint32_t dst = unicast ? peer.addr : kLimitedBroadcast;
    // Interface 0 leaves the choice to routing. A broadcast leaves by the interface the request
    // came in on.
    int ifIndex = unicast ? 0 : peer.ifIndex;
    transmit(frame, dst, peer.port, ifIndex, module.netIp(), delayMs);
}

void Simulator::transmit(std::span<const uint8_t> frame, uint32_t dst, uint16_t port, int ifIndex,
                         uint32_t source, uint32_t delayMs)
{
    // A second, separate decision is made for the answer, so it can be lost or copied even when
    // its request was not.
    FrameFate fate = impairer_.decide();
    if (fate.lost)
        return;
    for (int i = 0; i < fate.copies; ++i) {
        // The module's own answer delay adds to the impairment delay, and only a total of zero is
        // sent at once.
        uint32_t delay = delayMs + fate.delayMs[i];
        if (delay == 0) {
            udp_.send(frame, dst, port, ifIndex, source);
            continue;
        }
        schedule(delay, [this, copy = std::vector<uint8_t>(frame.begin(), frame.end()), dst, port,
                         ifIndex, source] { udp_.send(copy, dst, port, ifIndex, source); });
    }
}

} // namespace qxsim
