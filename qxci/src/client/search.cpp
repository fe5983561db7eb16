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
#include <unordered_set>

namespace qxci::client {
namespace {

using std::chrono::milliseconds;

constexpr int kCopiesPerRound = 5;
constexpr size_t kMaxReported = 4096;
constexpr size_t kTooManyPerAdapter = 255;
constexpr int kSearchReceiveBuffer = 4 << 20;

struct Target
{
    Adapter adapter;
    bool broadcast = true;
    uint32_t unicastAddress = 0; // for a search by address
};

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
            if (heard_ > 0)
                break;
        }
        if (heard_ == 0)
            return QXCI_E_NETWORK;
        return tooMany_ ? QXCI_E_TOO_MANY : QXCI_OK;
    }

private:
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
            long n = socket_.receive(buffer, deadline);
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            take(buffer.first(size_t(n)));
            if (filter_ != 0 && heard_ > 0)
                return true;
        }
        return true;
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

        uint64_t key = 0;
        for (auto b : h.mac)
            key = key << 8 | b;
        key |= uint64_t(targetIndex) << 48;
        if (seen_.count(key) || seen_.size() >= kMaxReported)
            return;
        seen_.insert(key);
        const Adapter &adapter = targets_[targetIndex].adapter;
        if (++perAdapter_[targetIndex] > kTooManyPerAdapter)
            tooMany_ = true;

        SearchReply reply{};
        reply.apId = answer->apId;
        reply.modelId = answer->modelId;
        reply.directFlag = inSubnet(answer->ip, adapter.address, adapter.netmask) ? 1 : 0;
        reply.ifAddress = answer->ifAddress;
        reply.ip = answer->ip;
        reply.localIp = adapter.address;
        std::memcpy(reply.mac, h.mac.data(), sizeof reply.mac);
        ++heard_;
        if (callback_(&reply) == 0)
            stopped_ = true;
    }

    std::vector<Target> targets_;
    uint32_t filter_;
    dsc_SearchCallback callback_;
    UdpSocket socket_;
    uint32_t requestId_ = 0;
    std::unordered_set<uint64_t> seen_;
    std::unordered_map<size_t, size_t> perAdapter_;
    size_t heard_ = 0;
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
