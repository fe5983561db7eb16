// Requests that need no session: search, reads, Locate, and the two login
// steps (in module_login.cpp).
#include "module.h"

#include "models.h"

#include "proto/known_answers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

namespace qxsim {

using namespace qxci::proto;

namespace {
// Interface index that validInterface accepts on top of the numbered range, so a request that
// names it reaches the module's single set of addresses.
constexpr uint16_t kMainInterface = 255;
// First numbered interface. It is also the number reported in the single IfConfig entry and in the
// settings record.
constexpr uint16_t kInterfaceNumber = 1;
// Bit that the kernel info and settings record flags carry only while a password is set.
constexpr uint32_t kKernelFlagPassword = 0x1;
constexpr uint32_t kFsRecordVersion = 1;
// 2u << 20 is 2097152 bytes, which fsInfo always counts as used flash before it adds any installed
// AP's size.
constexpr uint32_t kKernelAreaSize = 2u << 20;
} // namespace

// Handles every request that needs no session. Each case decodes its payload first: a payload that
// does not decode gets no answer at all (dropped), while a payload that decodes but holds an
// out-of-range value gets failure(-1). Search and the two login steps are passed on to their own
// methods, and any other op is dropped here.
Module::Answer Module::executeOpen(Op op, const Frame &f, const Peer &from)
{
    const auto payload = f.payload;
    switch (op) {
    case Op::Search:
        return search(f, from);
    case Op::GetSettings:
        if (!decode<Empty>(payload))
            return Answer::dropped();
        return settingsRecord();
    case Op::GetAPInfo: {
        if (!decode<Empty>(payload))
            return Answer::dropped();
        ApInfoValue v;
        std::memcpy(v.name, ap_.name, sizeof v.name);
        v.version = ap_.version;
        return Answer::ok(v);
    }
    case Op::GetKernelInfo: {
        if (!decode<Empty>(payload))
            return Answer::dropped();
        KernelInfoValue v;
        v.version = kernel_;
        v.serialNo = serial_;
        v.flags = settings_.password.isSet() ? kKernelFlagPassword : 0;
        return Answer::ok(v);
    }
    case Op::GetEnvironmentMode:
        if (!decode<Empty>(payload))
            return Answer::dropped();
        return Answer::ok(U32Value{settings_.envMode});
    case Op::GetName: {
        if (!decode<Empty>(payload))
            return Answer::dropped();
        NameValue v;
        std::memcpy(v.name, settings_.name, sizeof v.name);
        return Answer::ok(v);
    }
    case Op::GetIfConfig: {
        if (!decode<Empty>(payload))
            return Answer::dropped();
        IfConfigList v;
        v.count = 1;
        v.entries[0] = {kInterfaceNumber, 1, settings_.ip, settings_.netmask, settings_.gateway};
        return Answer::ok(v);
    }
    case Op::GetIP:
    case Op::GetNetmask:
    case Op::GetGateway:
    case Op::GetIPConfig:
    case Op::GetIPLocation: {
        // The same IfIndexRequest serves all five getters. The interface check runs before the
        // branch, so a bad index fails for every one of them.
        auto r = decode<IfIndexRequest>(payload);
        if (!r)
            return Answer::dropped();
        if (!validInterface(r->ifIndex))
            return Answer::failure(-1);
        if (op == Op::GetIP)
            return Answer::ok(AddrValue{settings_.ip});
        if (op == Op::GetNetmask)
            return Answer::ok(AddrValue{settings_.netmask});
        if (op == Op::GetGateway)
            return Answer::ok(AddrValue{settings_.gateway});
        if (op == Op::GetIPConfig)
            return Answer::ok(U32Value{settings_.ipConfig});
        // Only GetIPLocation is left once the four ops above have returned.
        IpLocationValue v;
        std::memcpy(v.host, settings_.locationHost, sizeof v.host);
        v.port = settings_.locationPort;
        v.period = settings_.locationPeriod;
        return Answer::ok(v);
    }
    case Op::GetSerialIOCtl:
    case Op::GetSerialFIFO:
    case Op::GetSerialInterface: {
        auto r = decode<SerialRequest>(payload);
        if (!r)
            return Answer::dropped();
        // Ports are 1-based, and port + count - 1 is the last port asked for. Example: with 4
        // ports, port 3 and count 2 end at port 4 and pass, but port 3 and count 3 end at 5 and
        // fail.
        if (r->port < 1 || r->count < 1 || r->port + r->count - 1 > portCount())
            return Answer::failure(-1);
        if (op == Op::GetSerialIOCtl) {
            SerialIoctlList v;
            v.count = r->count;
            for (uint8_t i = 0; i < r->count; ++i) {
                // Subtracting 1 turns the 1-based port number into an index into settings_.ports.
                const auto &p = settings_.ports[r->port - 1 + i];
                v.entries[i] = {p.baud, p.lineFormat, p.flowControl};
            }
            return Answer::ok(v);
        }
        ByteList v;
        v.count = r->count;
        for (uint8_t i = 0; i < r->count; ++i) {
            const auto &p = settings_.ports[r->port - 1 + i];
            // A single ByteList type carries both the FIFO and the interface values, and the op
            // decides which field is read.
            v.values[i] = op == Op::GetSerialFIFO ? p.fifo : p.interface;
        }
        return Answer::ok(v);
    }
    case Op::GetFsInfo: {
        if (!decode<Empty>(payload))
            return Answer::dropped();
        FsInfoValue v;
        v.bytes = fsInfo();
        return Answer::ok(v);
    }
    case Op::Locate: {
        auto r = decode<U8Value>(payload);
        if (!r)
            return Answer::dropped();
        // Only 0 (stop) and 1 (flash) are accepted.
        if (r->value > 1)
            return Answer::failure(-1);
        // The Ready light is what a user looks for: say when it changes.
        if (locating_ != (r->value == 1))
            std::fprintf(stderr, "tarvolink-sim: module %u: Ready light %s\n", index_,
                         r->value == 1 ? "flashing (locate)" : "steady again");
        // The state is stored on every request, but the message above is printed only when the
        // state changes, so a repeated request makes no output.
        locating_ = r->value == 1;
        applied(op);
        return Answer{};
    }
    case Op::LoginBegin:
        return loginBegin(f, from);
    case Op::Login:
        return login(f, from);
    default:
        return Answer::dropped();
    }
}

// A query aimed at another address is dropped, and a target of 0 matches any module. The
// comparison uses netIp_, the address the module answers under now, not an IP that is only staged.
Module::Answer Module::search(const Frame &f, const Peer &from)
{
    auto q = decodeSearchQuery(f.payload);
    if (!q || (q->request.targetIp != 0 && q->request.targetIp != netIp_))
        return Answer::dropped();
    // The adapter is recorded before the known-list filter, so a module that stays silent still
    // notes the adapter that searched.
    noteSearchAdapter(f.header.adapter);
    // A module the client has heard already stays silent.
    if (q->known && q->known->mayContain(mac_))
        return Answer::dropped();
    // Spread the answers to a broadcast so that hundreds of modules do not
    // answer at once.
    const uint32_t spread = std::min<uint32_t>(q->request.spreadMs, kMaxSearchSpreadMs);
    // Only a broadcast with a nonzero spread is delayed; the answer is sent later from the timer
    // and nothing goes out now. A unicast query, or one with a spread of 0, is answered at once.
    if (from.broadcast && spread > 0) {
        answerSearchLater(f, from, host_.randomUpTo(spread));
        return Answer::dropped();
    }
    return searchAnswer();
}

// Keeps a list of distinct adapter numbers, up to kSearchAdapters of them. A duplicate is not
// added, and once the list is full any new adapter is ignored.
void Module::noteSearchAdapter(uint32_t adapter)
{
    // This view covers only the slots filled so far, so the unused tail of the array is never
    // searched.
    const auto heard = std::span(searchAdapters_).first(searchAdapterCount_);
    if (searchAdapterCount_ < kSearchAdapters &&
        std::find(heard.begin(), heard.end(), adapter) == heard.end())
        searchAdapters_[searchAdapterCount_++] = adapter;
}

// apId is 0 whenever no AP is installed. moduleRecord copies this same answer into the login
// challenge and transcript.
Module::Answer Module::searchAnswer() const
{
    SearchAnswer a;
    a.apId = ap_.installed() ? ap_.id : 0;
    a.modelId = kModels[model_].id;
    a.ip = netIp_;
    a.ifAddress = netIp_;
    a.netmask = netMask_;
    return Answer::ok(a);
}

void Module::answerSearchLater(const Frame &f, const Peer &from, uint32_t delayMs)
{
    // One answer at a time per search and client: a repeat that comes while
    // the answer waits is answered by it. The number held is bounded, so a
    // flood of searches costs the module no memory.
    for (const auto &d : delayedSearches_)
        if (d.requestId == f.header.requestId && d.adapter == f.header.adapter &&
            d.peer.addr == from.addr && d.peer.port == from.port)
            return;
    // Once kMaxDelayedAnswers answers are waiting, any further broadcast search goes unanswered.
    if (delayedSearches_.size() >= kMaxDelayedAnswers)
        return;
    delayedSearches_.push_back({f.header.requestId, f.header.adapter, from});
    // Only plain values are captured, not the frame. If epoch_ has changed by the time the timer
    // fires, the callback does nothing.
    const uint32_t epoch = epoch_, requestId = f.header.requestId, adapter = f.header.adapter;
    host_.schedule(delayMs, [this, epoch, requestId, adapter, peer = from] {
        if (epoch_ != epoch)
            return;
        auto it = std::find_if(delayedSearches_.begin(), delayedSearches_.end(),
                               [&](const DelayedSearch &d) {
                                   return d.requestId == requestId && d.adapter == adapter &&
                                          d.peer.addr == peer.addr && d.peer.port == peer.port;
                               });
        // If no matching entry is found, the answer is no longer owed and nothing is sent.
        if (it == delayedSearches_.end())
            return;
        // The entry is erased before the state check, so a module that is not running does not
        // keep it in the list.
        delayedSearches_.erase(it);
        if (state_ != State::Running)
            return;
        // A minimal header with the op, request id and adapter of the original search is enough to
        // address the reply to it.
        Frame request;
        request.header.op = uint16_t(Op::Search);
        request.header.requestId = requestId;
        request.header.adapter = adapter;
        send(request, peer, searchAnswer(), nullptr);
    });
}

// Gathers the values of the separate getters into one record: the AP, the kernel, the name, one
// interface and each serial port up to portCount().
Module::Answer Module::settingsRecord() const
{
    SettingsRecord r;
    std::memcpy(r.ap.name, ap_.name, sizeof r.ap.name);
    r.ap.version = ap_.version;
    r.kernel.version = kernel_;
    r.kernel.serialNo = serial_;
    r.kernel.flags = settings_.password.isSet() ? kKernelFlagPassword : 0;
    r.envMode = settings_.envMode;
    std::memcpy(r.name.name, settings_.name, sizeof r.name.name);
    r.interfaceCount = 1;
    auto &main = r.interfaces[0];
    main.config = {kInterfaceNumber, 1, settings_.ip, settings_.netmask, settings_.gateway};
    main.ipConfig = settings_.ipConfig;
    std::memcpy(main.location.host, settings_.locationHost, sizeof main.location.host);
    main.location.port = settings_.locationPort;
    main.location.period = settings_.locationPeriod;
    r.portCount = portCount();
    for (uint8_t i = 0; i < r.portCount; ++i) {
        const auto &p = settings_.ports[i];
        r.ports[i] = {{p.baud, p.lineFormat, p.flowControl}, p.fifo, p.interface};
    }
    return Answer::ok(r);
}

// Accepts 255, or a number from 1 up to the model's interface count. Example: on a model with one
// interface only 1 and 255 pass, while 0 and 2 fail.
bool Module::validInterface(uint16_t ifIndex) const
{
    return ifIndex == kMainInterface ||
           (ifIndex >= kInterfaceNumber && ifIndex < kInterfaceNumber + kModels[model_].interfaces);
}

// The cap at kMaxSerialPorts keeps every loop and index over settings_.ports inside the array.
uint8_t Module::portCount() const
{
    return uint8_t(std::min<size_t>(kModels[model_].serialPorts, kMaxSerialPorts));
}

// Fills the record in this order: the "QXFS" magic, the version, the flash size, the free bytes,
// the boot token and 16 zero bytes. Any bytes left over stay zero.
std::array<uint8_t, kFsInfoSize> Module::fsInfo() const
{
    std::array<uint8_t, kFsInfoSize> bytes{};
    uint32_t used = kKernelAreaSize + (ap_.installed() ? ap_.size : 0);
    // Free space stops at 0 instead of wrapping when more is used than the flash holds. Example: 2
    // MiB of kernel plus a 1 MiB AP leaves kFlashSize minus 3 MiB.
    uint32_t freeBytes = used < kFlashSize ? kFlashSize - used : 0;
    ByteWriter w(bytes);
    w.bytes("QXFS", 4);
    w.u32(kFsRecordVersion);
    w.u32(kFlashSize);
    w.u32(freeBytes);
    w.bytes(bootToken_.data(), bootToken_.size());
    w.zeros(16);
    return bytes;
}

} // namespace qxsim
