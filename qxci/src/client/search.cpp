#include "search.h"

#include "adapters.h"
#include "options.h"
#include "request.h"
#include "udp_socket.h"

#include "proto/crypto.h"
#include "proto/frame.h"
#include "proto/payloads.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace qxci::client {
namespace {

using std::chrono::milliseconds;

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
        : targets_(std::move(targets)), filter_(filter), callback_(callback)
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
            int copies = 0;
            while (!stopped_ && !(byAddress && heard_ > 0)) {
                auto now = Clock::now();
                if (copies < kCopiesPerRound && now >= start + copies * window / 8) {
                    if (!sendCopy(spread) && copies == 0 && round == 0)
                        return QXCI_E_SOCKET;
                    ++copies;
                }
                if (now >= end)
                    break;
                auto until = copies < kCopiesPerRound ? start + copies * window / 8 : end;
                if (!receiveUntil(std::min(until, end)))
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

    // Sends one copy of the request on every target; false when none went out.
    bool sendCopy(uint16_t spread)
    {
        bool any = false;
        for (const auto &t : targets_) {
            proto::SearchRequest request{filter_, spread};
            std::array<uint8_t, 16> payload;
            auto size = proto::encode(request, payload);
            proto::FrameHeader header;
            header.op = uint16_t(proto::Op::Search);
            header.requestId = requestId_;
            header.adapter = t.adapter.address;
            std::array<uint8_t, proto::kHeaderSize + 16> frame;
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
            take(buffer.first(size_t(n)));
            if (filter_ != 0 && heard_ > 0)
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
        if (!answer || answer->ip == 0 || (filter_ != 0 && answer->ip != filter_))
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
        if (it != byMac_.end() && it->second.reported)
            return;
        if (it == byMac_.end()) {
            if (byMac_.size() >= kMaxReported)
                return;
            it = byMac_.emplace(key, Heard{}).first;
            ++heard_;
        }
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
