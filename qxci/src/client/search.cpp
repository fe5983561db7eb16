#include "search.h"

#include "adapters.h"
#include "options.h"
#include "request.h"
#include "udp_socket.h"

#include "proto/crypto.h"
#include "proto/frame.h"
#include "proto/known_answers.h"
#include "proto/payloads.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace qxci::client {
namespace {

using std::chrono::milliseconds;

// A search by address sends its request this many times, W/8 apart.
constexpr int kCopiesPerRound = 5;
constexpr size_t kMaxReported = 4096;
constexpr size_t kTooManyPerAdapter = 255;
constexpr int kSearchReceiveBuffer = 4 << 20;
// While nothing comes the callback still hears from the search this often,
// with a null reply, so that its caller can stop a silent search.
constexpr milliseconds kIdleCallback{50};

struct Target
{
    Adapter adapter;
    bool broadcast = true;
    uint32_t unicastAddress = 0; // for a search by address
};

uint64_t macKey(const proto::Mac &mac)
{
    uint64_t key = 0;
    for (auto b : mac)
        key = key << 8 | b;
    return key;
}

class Search final
{
public:
    Search(std::vector<Target> targets, uint32_t filter, dsc_SearchCallback callback)
        : targets_(std::move(targets)), filter_(filter), callback_(callback),
          heardOn_(targets_.size())
    {}

    int32_t run()
    {
        if (!socket_.open(kSearchReceiveBuffer))
            return QXCI_E_SOCKET;
        const auto options = searchOptions();
        const milliseconds window(options.windowMs);
        const bool byAddress = filter_ != 0;
        const uint16_t spread =
            byAddress ? 0 : uint16_t(std::min<int32_t>(options.windowMs / 4, 250));
        requestId_ = proto::randomU32();
        lastCallback_ = Clock::now();

        for (int32_t round = 0; round <= options.retries && !stopped_; ++round) {
            const auto start = Clock::now();
            const auto end = start + window;
            // A broadcast search repeats its request W/16 after the last
            // copy, W/32 while new modules keep answering; each repeat names
            // the modules heard already (known answers) and asks for a
            // shorter spread, as few modules answer it. The last copy leaves
            // room for its answers within the window.
            const uint16_t repeatSpread =
                std::min<uint16_t>(spread, uint16_t(options.windowMs / 64));
            const auto lastCopy = end - std::chrono::milliseconds(repeatSpread) - window / 32;
            int copies = 0;
            auto sentAt = start;
            while (!stopped_ && !(byAddress && heard_ > 0)) {
                auto next = byAddress ? start + copies * window / 8
                                      : sentAt + (heardSinceCopy_ ? window / 32 : window / 16);
                const bool more = byAddress ? copies < kCopiesPerRound : next <= lastCopy;
                if (copies == 0)
                    next = start;
                auto now = Clock::now();
                if (more && now >= next) {
                    if (!sendCopy(copies == 0 ? spread : repeatSpread, copies) && copies == 0 &&
                        round == 0)
                        return QXCI_E_SOCKET;
                    ++copies;
                    sentAt = now;
                    heardSinceCopy_ = false;
                    continue;
                }
                if (now >= end)
                    break;
                if (!receiveUntil(more ? std::min(next, end) : end))
                    return QXCI_E_SOCKET;
            }
            reportPending();
            if (heard_ > 0)
                break;
        }
        if (heard_ == 0)
            return QXCI_E_NETWORK;
        return tooMany_ ? QXCI_E_TOO_MANY : QXCI_OK;
    }

private:
    // What the search knows of one module (by MAC).
    struct Heard
    {
        bool reported = false;
        // Held back while an adapter on the module's subnet may still hear it.
        SearchReply pending{};
        size_t pendingTarget = 0;
    };

    // Sends one copy of the request on every target, with the modules heard
    // through it as known answers; false when none went out.
    bool sendCopy(uint16_t spread, int copy)
    {
        bool any = false;
        for (size_t i = 0; i < targets_.size(); ++i) {
            const Target &t = targets_[i];
            proto::SearchRequest request{filter_, spread};
            std::optional<proto::KnownAnswerFilter> known;
            if (t.broadcast && !heardOn_[i].empty()) {
                known = proto::KnownAnswerFilter::sizedFor(heardOn_[i].size(), uint8_t(copy));
                for (const auto &mac : heardOn_[i])
                    known->add(mac);
            }
            constexpr size_t kMaxSearchPayload = 16 + proto::kMaxFilterBytes;
            std::array<uint8_t, kMaxSearchPayload> payload;
            auto size = proto::encodeSearchQuery(request, known ? &*known : nullptr, payload);
            if (!size)
                continue;
            proto::FrameHeader header;
            header.op = uint16_t(proto::Op::Search);
            header.requestId = requestId_;
            header.adapter = t.adapter.address;
            std::array<uint8_t, proto::kHeaderSize + kMaxSearchPayload> frame;
            size_t n = proto::encodeFrame(header, {payload.data(), *size}, nullptr, frame);
            std::span<const uint8_t> bytes(frame.data(), n);
            bool sent = t.broadcast ? socket_.broadcast(t.adapter.interfaceIndex, t.adapter.address,
                                                        modulePort(), bytes)
                                    : socket_.sendTo(t.unicastAddress, modulePort(), bytes);
            any = any || sent;
        }
        return any;
    }

    // Takes answers until the deadline; false on a socket error.
    bool receiveUntil(Clock::time_point deadline)
    {
        auto buffer = receiveBuffer();
        while (!stopped_) {
            if (Clock::now() - lastCallback_ >= kIdleCallback) {
                deliver(nullptr);
                continue;
            }
            long n = socket_.receive(buffer, std::min(deadline, lastCallback_ + kIdleCallback));
            if (n < 0)
                return false;
            if (n == 0) {
                if (Clock::now() >= deadline)
                    return true;
                continue;
            }
            const bool quiet = !heardSinceCopy_;
            take(buffer.first(size_t(n)));
            // A search by address ends at its answer; a broadcast one may
            // repeat its request sooner once a new module answered.
            if ((filter_ != 0 && heard_ > 0) || (quiet && heardSinceCopy_))
                return true;
        }
        return true;
    }

    void deliver(const SearchReply *reply)
    {
        lastCallback_ = Clock::now();
        if (callback_(reply) == 0)
            stopped_ = true;
    }

    void report(const SearchReply &reply, size_t targetIndex)
    {
        if (++perAdapter_[targetIndex] > kTooManyPerAdapter)
            tooMany_ = true;
        deliver(&reply);
    }

    // True when another adapter than this one lies on the subnet of ip.
    bool otherAdapterOnSubnet(uint32_t ip, size_t targetIndex) const
    {
        for (size_t i = 0; i < targets_.size(); ++i) {
            const Adapter &a = targets_[i].adapter;
            if (i != targetIndex && inSubnet(ip, a.address, a.netmask))
                return true;
        }
        return false;
    }

    void take(std::span<const uint8_t> datagram)
    {
        auto frame = proto::parseFrame(datagram);
        if (!frame)
            return;
        const auto &h = frame->header;
        if (h.kind != proto::Kind::Reply || h.op != uint16_t(proto::Op::Search) ||
            h.requestId != requestId_ || h.status != QXCI_OK || proto::isZeroMac(h.mac))
            return;
        auto answer = proto::decode<proto::SearchAnswer>(frame->payload);
        if (!answer || !moduleAddress(answer->ip) || (filter_ != 0 && answer->ip != filter_))
            return;
        size_t targetIndex = targets_.size();
        for (size_t i = 0; i < targets_.size(); ++i)
            if (targets_[i].adapter.address == h.adapter)
                targetIndex = i;
        if (targetIndex == targets_.size())
            return;

        // Each module once per search, even when several adapters hear it.
        const uint64_t key = macKey(h.mac);
        auto it = byMac_.find(key);
        if (it == byMac_.end()) {
            if (byMac_.size() >= kMaxReported)
                return;
            it = byMac_.emplace(key, Heard{}).first;
            ++heard_;
            heardSinceCopy_ = true;
        }
        // Known through this adapter from now on: its next copies say so.
        if (heardThrough_.insert(key | uint64_t(targetIndex) << 48).second)
            heardOn_[targetIndex].push_back(h.mac);
        if (it->second.reported)
            return;
        const Adapter &adapter = targets_[targetIndex].adapter;
        const bool onSubnet = inSubnet(answer->ip, adapter.address, adapter.netmask);
        SearchReply reply{};
        reply.apId = answer->apId;
        reply.modelId = answer->modelId;
        // A search by address reached the module by unicast, so its handle
        // talks unicast, through a router if need be.
        reply.directFlag = onSubnet || filter_ != 0 ? 1 : 0;
        reply.ifAddress = answer->ifAddress;
        reply.ip = answer->ip;
        reply.localIp = adapter.address;
        std::memcpy(reply.mac, h.mac.data(), sizeof reply.mac);

        Heard &heard = it->second;
        if (filter_ == 0 && !onSubnet && otherAdapterOnSubnet(answer->ip, targetIndex)) {
            // The adapter on the module's subnet is the better one: wait for it.
            if (heard.pending.ip == 0) {
                heard.pending = reply;
                heard.pendingTarget = targetIndex;
                pendingOrder_.push_back(key);
            }
            return;
        }
        heard.reported = true;
        report(reply, targetIndex);
    }

    // Reports the modules that only an adapter off their subnet heard.
    void reportPending()
    {
        for (uint64_t key : pendingOrder_) {
            Heard &heard = byMac_[key];
            if (stopped_ || heard.reported)
                continue;
            heard.reported = true;
            report(heard.pending, heard.pendingTarget);
        }
        pendingOrder_.clear();
    }

    std::vector<Target> targets_;
    uint32_t filter_;
    dsc_SearchCallback callback_;
    UdpSocket socket_;
    uint32_t requestId_ = 0;
    std::unordered_map<uint64_t, Heard> byMac_;
    std::vector<uint64_t> pendingOrder_;
    std::unordered_map<size_t, size_t> perAdapter_;
    std::vector<std::vector<proto::Mac>> heardOn_; // per target, in the order heard
    std::unordered_set<uint64_t> heardThrough_;    // MAC key | target index << 48
    bool heardSinceCopy_ = false;                  // a new module since the last copy
    Clock::time_point lastCallback_{};
    size_t heard_ = 0; // distinct modules, reported or held back
    bool tooMany_ = false;
    bool stopped_ = false;
};

} // namespace

int32_t enumSearch(uint32_t target, dsc_SearchCallback callback)
{
    if (!callback)
        return QXCI_E_INVALID_ARG;
    if (!proto::cryptoInit())
        return QXCI_E_NO_MEMORY;
    const auto adapters = listAdapters();
    std::vector<Target> targets;
    uint32_t filter = 0;
    if (target == 0xFFFFFFFFu) {
        for (const auto &a : adapters)
            targets.push_back({a, true, 0});
        if (targets.empty())
            return QXCI_E_SOCKET;
    } else {
        uint32_t source = 0;
        if (target == 0 || !sourceAddressFor(target, modulePort(), source))
            return QXCI_E_NETWORK;
        Adapter adapter;
        adapter.address = source;
        adapter.netmask = 0xFFFFFFFFu;
        if (auto known = findAdapter(adapters, source))
            adapter = *known;
        targets.push_back({adapter, false, target});
        filter = target;
    }
    return Search(std::move(targets), filter, callback).run();
}

} // namespace qxci::client
