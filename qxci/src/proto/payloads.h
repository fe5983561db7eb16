// Payload layouts of every QXCI operation, with their codecs. Both sides use
// these, so a layout is written down once. See PROTOCOL.md, "Operations".
#pragma once

#include "bytes.h"
#include "crypto.h"
#include "handshake.h"
#include "image.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace qxci::proto {

inline constexpr size_t kMaxInterfaces = 8;
inline constexpr size_t kMaxPorts = 8;
inline constexpr size_t kNameField = 32;
inline constexpr size_t kApNameField = 40;
inline constexpr size_t kHostField = 40;
inline constexpr size_t kFsInfoSize = 48;

// ---- search
struct SearchRequest
{
    // A request that names one target lets every other module ignore it.
    uint32_t targetIp = 0; // network order; 0: every module
    uint16_t spreadMs = 0; // longest delay a module may add before it answers
    void write(ByteWriter &w) const { w.addr(targetIp), w.u16(spreadMs); }
    void read(ByteReader &r) { targetIp = r.addr(), spreadMs = r.u16(); }
};

struct SearchAnswer
{
    // Encodes to 20 bytes (4 + 2 + 2 + 4·3), the same as kModuleRecordSize, which is the record
    // that LoginChallenge carries.
    uint32_t apId = 0;
    uint16_t modelId = 0;
    uint32_t ip = 0;        // network order
    uint32_t ifAddress = 0; // network order
    uint32_t netmask = 0;   // network order
    void write(ByteWriter &w) const
    {
        // The zero u16 is padding: written as zero and skipped unread by read.
        w.u32(apId), w.u16(modelId), w.u16(0), w.addr(ip), w.addr(ifAddress), w.addr(netmask);
    }
    void read(ByteReader &r)
    {
        apId = r.u32(), modelId = r.u16(), r.u16(), ip = r.addr(), ifAddress = r.addr(),
        netmask = r.addr();
    }
};

// ---- reads
struct ApInfoValue
{
    // Encodes to 44 bytes, the first term of kMaxSettingsRecord.
    char name[kApNameField] = {};
    uint32_t version = 0;
    void write(ByteWriter &w) const { w.text(name, kApNameField), w.u32(version); }
    void read(ByteReader &r) { r.text(name, kApNameField), version = r.u32(); }
};

struct KernelInfoValue
{
    // 12 bytes, the second term of kMaxSettingsRecord.
    uint32_t version = 0;
    uint32_t serialNo = 0;
    uint32_t flags = 0;
    void write(ByteWriter &w) const { w.u32(version), w.u32(serialNo), w.u32(flags); }
    void read(ByteReader &r) { version = r.u32(), serialNo = r.u32(), flags = r.u32(); }
};

struct U8Value
{
    uint8_t value = 0;
    void write(ByteWriter &w) const { w.u8(value); }
    void read(ByteReader &r) { value = r.u8(); }
};

struct U32Value
{
    uint32_t value = 0;
    void write(ByteWriter &w) const { w.u32(value); }
    void read(ByteReader &r) { value = r.u32(); }
};

struct AddrValue
{
    uint32_t addr = 0; // network order
    void write(ByteWriter &w) const { w.addr(addr); }
    void read(ByteReader &r) { addr = r.addr(); }
};

struct NameValue
{
    char name[kNameField] = {};
    void write(ByteWriter &w) const { w.text(name, kNameField); }
    void read(ByteReader &r) { r.text(name, kNameField); }
};

struct IfIndexRequest
{
    uint16_t ifIndex = 0;
    void write(ByteWriter &w) const { w.u16(ifIndex); }
    void read(ByteReader &r) { ifIndex = r.u16(); }
};

struct IfConfigEntry
{
    uint16_t ifNumber = 0;
    uint16_t flag = 0;
    // 16 bytes per entry on the wire: two u16 values and three addresses.
    uint32_t ip = 0, netmask = 0, gateway = 0; // network order
};

struct IfConfigList
{
    // The wire form is this count byte followed by count entries, so three interfaces take 1 +
    // 3·16 = 49 bytes.
    uint8_t count = 0;
    std::array<IfConfigEntry, kMaxInterfaces> entries{};
    void write(ByteWriter &w) const
    {
        w.u8(count);
        for (size_t i = 0; i < count && i < kMaxInterfaces; ++i) {
            const auto &e = entries[i];
            w.u16(e.ifNumber), w.u16(e.flag), w.addr(e.ip), w.addr(e.netmask), w.addr(e.gateway);
        }
    }
    void read(ByteReader &r)
    {
        count = r.u8();
        // More entries than the array holds: the reader is failed and entries stay as they were.
        if (count > kMaxInterfaces) {
            r.bytes(r.remaining() + 1); // fail the reader
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            auto &e = entries[i];
            e.ifNumber = r.u16(), e.flag = r.u16(), e.ip = r.addr(), e.netmask = r.addr(),
            e.gateway = r.addr();
        }
    }
};

struct IpLocationValue
{
    // Encodes to 44 bytes: 40 of host, then port and period.
    char host[kHostField] = {};
    uint16_t port = 0;
    uint16_t period = 0;
    void write(ByteWriter &w) const { w.text(host, kHostField), w.u16(port), w.u16(period); }
    void read(ByteReader &r) { r.text(host, kHostField), port = r.u16(), period = r.u16(); }
};

struct SerialRequest
{
    // Ports are numbered from 1, not 0.
    uint8_t port = 0; // from 1
    uint8_t count = 0;
    void write(ByteWriter &w) const { w.u8(port), w.u8(count); }
    void read(ByteReader &r) { port = r.u8(), count = r.u8(); }
};

struct SerialIoctlEntry
{
    // Each entry takes 6 bytes on the wire.
    uint32_t baud = 0;
    uint8_t lineFormat = 0;
    uint8_t flowControl = 0;
};

struct SerialIoctlList
{
    uint8_t count = 0;
    std::array<SerialIoctlEntry, kMaxPorts> entries{};
    void write(ByteWriter &w) const
    {
        w.u8(count);
        for (size_t i = 0; i < count && i < kMaxPorts; ++i)
            w.u32(entries[i].baud), w.u8(entries[i].lineFormat), w.u8(entries[i].flowControl);
    }
    void read(ByteReader &r)
    {
        count = r.u8();
        if (count > kMaxPorts) {
            // Fails the reader in the same way as IfConfigList.
            r.bytes(r.remaining() + 1);
            return;
        }
        for (size_t i = 0; i < count; ++i)
            entries[i].baud = r.u32(), entries[i].lineFormat = r.u8(),
            entries[i].flowControl = r.u8();
    }
};

// A count byte followed by up to kMaxPorts single bytes.
struct ByteList
{
    uint8_t count = 0;
    std::array<uint8_t, kMaxPorts> values{};
    void write(ByteWriter &w) const
    {
        w.u8(count);
        for (size_t i = 0; i < count && i < kMaxPorts; ++i)
            w.u8(values[i]);
    }
    void read(ByteReader &r)
    {
        count = r.u8();
        if (count > kMaxPorts) {
            r.bytes(r.remaining() + 1);
            return;
        }
        for (size_t i = 0; i < count; ++i)
            values[i] = r.u8();
    }
};

// An opaque 48-byte block, copied as is in both directions.
struct FsInfoValue
{
    std::array<uint8_t, kFsInfoSize> bytes{};
    void write(ByteWriter &w) const { w.bytes(bytes.data(), bytes.size()); }
    void read(ByteReader &r) { r.copy(bytes.data(), bytes.size()); }
};

// The whole settings record (GetSettings): what the reads above give, in one
// answer. The first interface is the main one (index 255).
struct SettingsInterface
{
    IfConfigEntry config;
    uint32_t ipConfig = 0;
    IpLocationValue location;
};

struct SettingsPort
{
    SerialIoctlEntry ioctl;
    uint8_t fifo = 0;
    uint8_t interface = 0;
};

// Reads and writes its parts in declaration order, with each interface and port inlined rather
// than written through the list types.
struct SettingsRecord
{
    ApInfoValue ap;
    KernelInfoValue kernel;
    uint32_t envMode = 0;
    NameValue name;
    uint8_t interfaceCount = 0;
    std::array<SettingsInterface, kMaxInterfaces> interfaces{};
    uint8_t portCount = 0;
    std::array<SettingsPort, kMaxPorts> ports{};

    void write(ByteWriter &w) const
    {
        ap.write(w), kernel.write(w), w.u32(envMode), name.write(w);
        w.u8(interfaceCount);
        for (size_t i = 0; i < interfaceCount && i < kMaxInterfaces; ++i) {
            const auto &f = interfaces[i];
            const auto &e = f.config;
            // Each interface takes 16 + 4 + 44 = 64 bytes, the kMaxInterfaces·64 term below.
            w.u16(e.ifNumber), w.u16(e.flag), w.addr(e.ip), w.addr(e.netmask), w.addr(e.gateway),
                w.u32(f.ipConfig), f.location.write(w);
        }
        w.u8(portCount);
        for (size_t i = 0; i < portCount && i < kMaxPorts; ++i) {
            const auto &p = ports[i];
            // Each port takes 4 + 1 + 1 + 1 + 1 = 8 bytes.
            w.u32(p.ioctl.baud), w.u8(p.ioctl.lineFormat), w.u8(p.ioctl.flowControl), w.u8(p.fifo),
                w.u8(p.interface);
        }
    }
    void read(ByteReader &r)
    {
        ap.read(r), kernel.read(r), envMode = r.u32(), name.read(r);
        interfaceCount = r.u8();
        // A bad count stops reading at once, so the port section is never read.
        if (interfaceCount > kMaxInterfaces) {
            r.bytes(r.remaining() + 1); // fail the reader
            return;
        }
        for (size_t i = 0; i < interfaceCount; ++i) {
            auto &f = interfaces[i];
            auto &e = f.config;
            e.ifNumber = r.u16(), e.flag = r.u16(), e.ip = r.addr(), e.netmask = r.addr(),
            e.gateway = r.addr(), f.ipConfig = r.u32(), f.location.read(r);
        }
        portCount = r.u8();
        if (portCount > kMaxPorts) {
            r.bytes(r.remaining() + 1);
            return;
        }
        for (size_t i = 0; i < portCount; ++i) {
            auto &p = ports[i];
            p.ioctl.baud = r.u32(), p.ioctl.lineFormat = r.u8(), p.ioctl.flowControl = r.u8(),
            p.fifo = r.u8(), p.interface = r.u8();
        }
    }
};
// Its largest encoding.
inline constexpr size_t kMaxSettingsRecord =
    44 + 12 + 4 + kNameField + 1 + kMaxInterfaces * 64 + 1 + kMaxPorts * 8;

// ---- login
struct LoginChallenge
{
    // The client returns this nonce unchanged in LoginRequest.
    std::array<uint8_t, kNonceSize> nonceModule{}; // the module's stateless cookie
    std::array<uint8_t, kSaltSize> salt{};
    // opslimit and memlimit each go on the wire as a u32.
    PwhashParams params{};
    // The same 20 bytes as the module's SearchAnswer, so both sides can put it into
    // HandshakeTranscript.
    std::array<uint8_t, kModuleRecordSize> record{}; // the module's search answer
    void write(ByteWriter &w) const
    {
        w.bytes(nonceModule.data(), kNonceSize), w.bytes(salt.data(), kSaltSize),
            w.u32(params.opslimit), w.u32(params.memlimit), w.bytes(record.data(), record.size());
    }
    void read(ByteReader &r)
    {
        r.copy(nonceModule.data(), kNonceSize), r.copy(salt.data(), kSaltSize),
            params.opslimit = r.u32(), params.memlimit = r.u32(),
            r.copy(record.data(), record.size());
    }
};

struct LoginRequest
{
    std::array<uint8_t, kNonceSize> nonceModule{};
    std::array<uint8_t, kNonceSize> nonceClient{};
    // The client's public share from HandshakeShare::share().
    Point share{};
    void write(ByteWriter &w) const
    {
        w.bytes(nonceModule.data(), kNonceSize), w.bytes(nonceClient.data(), kNonceSize),
            w.bytes(share.data(), share.size());
    }
    void read(ByteReader &r)
    {
        r.copy(nonceModule.data(), kNonceSize), r.copy(nonceClient.data(), kNonceSize),
            r.copy(share.data(), share.size());
    }
};

struct LoginAccept
{
    uint32_t sessionId = 0;
    // The module's public share; the client feeds it to finish.
    Point share{};
    // The module's acceptProof over the new session key and sessionId.
    std::array<uint8_t, kProofSize> proof{};
    void write(ByteWriter &w) const
    {
        w.u32(sessionId), w.bytes(share.data(), share.size()), w.bytes(proof.data(), kProofSize);
    }
    void read(ByteReader &r)
    {
        sessionId = r.u32(), r.copy(share.data(), share.size()), r.copy(proof.data(), kProofSize);
    }
};

// ---- sets
struct SealedSecret
{
    // A fixed-size block of kSealedSize bytes, copied whole.
    std::array<uint8_t, kSealedSize> sealed{};
    void write(ByteWriter &w) const { w.bytes(sealed.data(), sealed.size()); }
    void read(ByteReader &r) { r.copy(sealed.data(), sealed.size()); }
};

struct IfAddrValue
{
    uint16_t ifIndex = 0;
    uint32_t addr = 0; // network order
    void write(ByteWriter &w) const { w.u16(ifIndex), w.addr(addr); }
    void read(ByteReader &r) { ifIndex = r.u16(), addr = r.addr(); }
};

struct IfCodeValue
{
    uint16_t ifIndex = 0;
    uint32_t code = 0;
    void write(ByteWriter &w) const { w.u16(ifIndex), w.u32(code); }
    void read(ByteReader &r) { ifIndex = r.u16(), code = r.u32(); }
};

struct IfLocationValue
{
    uint16_t ifIndex = 0;
    IpLocationValue location;
    void write(ByteWriter &w) const { w.u16(ifIndex), location.write(w); }
    void read(ByteReader &r) { ifIndex = r.u16(), location.read(r); }
};

struct SerialIoctlSet
{
    // Four single bytes. speed is sent as a code here, while SerialIoctlEntry carries a u32 baud.
    uint8_t port = 0, speedCode = 0, lineFormat = 0, flowControl = 0;
    void write(ByteWriter &w) const
    {
        w.u8(port), w.u8(speedCode), w.u8(lineFormat), w.u8(flowControl);
    }
    void read(ByteReader &r)
    {
        port = r.u8(), speedCode = r.u8(), lineFormat = r.u8(), flowControl = r.u8();
    }
};

struct SerialByteSet
{
    uint8_t port = 0, value = 0;
    void write(ByteWriter &w) const { w.u8(port), w.u8(value); }
    void read(ByteReader &r) { port = r.u8(), value = r.u8(); }
};

// For ops whose request or answer has no payload; decode<Empty> accepts only a zero-length
// payload.
struct Empty
{
    void write(ByteWriter &) const {}
    void read(ByteReader &) {}
};

// ---- upload
struct UploadBeginRequest
{
    UploadKind kind = UploadKind::AP;
    uint32_t totalSize = 0;
    uint32_t blockSize = 0; // largest block the client wants to send
    std::array<uint8_t, kUploadNonceSize> nonceClient{};
    std::array<uint8_t, kImageHeaderSize> imageHeader{};
    FsInfoValue fsInfo; // zeros unless kind is WebKernel
    void write(ByteWriter &w) const
    {
        w.u8(uint8_t(kind)), w.u32(totalSize), w.u32(blockSize),
            w.bytes(nonceClient.data(), nonceClient.size()),
            w.bytes(imageHeader.data(), imageHeader.size()), fsInfo.write(w);
    }
    void read(ByteReader &r)
    {
        uint8_t k = r.u8();
        // An unknown kind byte falls back to AP and fails the reader, so decode refuses the whole
        // request.
        kind = (k >= 1 && k <= 4) ? UploadKind(k) : UploadKind::AP;
        if (k < 1 || k > 4)
            r.bytes(r.remaining() + 1);
        totalSize = r.u32(), blockSize = r.u32(), r.copy(nonceClient.data(), nonceClient.size()),
        r.copy(imageHeader.data(), imageHeader.size()), fsInfo.read(r);
    }
};

struct UploadBeginAnswer
{
    uint32_t transferId = 0;
    uint32_t blockSize = 0;   // block size to use
    uint32_t windowBytes = 0; // most unacknowledged bytes the module takes
    std::array<uint8_t, kUploadNonceSize> nonceModule{};
    // Blocks 0..heldBlocks-1 the module holds already, from an earlier
    // transfer of the same image that broke: the client goes on from there.
    uint32_t heldBlocks = 0;
    void write(ByteWriter &w) const
    {
        w.u32(transferId), w.u32(blockSize), w.u32(windowBytes),
            w.bytes(nonceModule.data(), nonceModule.size()), w.u32(heldBlocks);
    }
    void read(ByteReader &r)
    {
        transferId = r.u32(), blockSize = r.u32(), windowBytes = r.u32(),
        r.copy(nonceModule.data(), nonceModule.size()), heldBlocks = r.u32();
    }
};

// Data frames carry the transfer id as request id; payload: this, then data.
inline constexpr uint8_t kDataAckRequested = 0x01;
// The 4-byte block index plus the 1-byte flags below; the block data starts after these 5 bytes.
inline constexpr size_t kDataHeaderSize = 5;
struct UploadDataHeader
{
    uint32_t blockIndex = 0;
    uint8_t flags = 0;
    void write(ByteWriter &w) const { w.u32(blockIndex), w.u8(flags); }
    void read(ByteReader &r) { blockIndex = r.u32(), flags = r.u8(); }
};

struct UploadAck
{
    // For example, contiguous 5 with bitmap 0b101 means blocks 0..4 are in, block 5 is missing,
    // and blocks 6 and 8 are in.
    uint32_t contiguous = 0; // blocks 0 .. contiguous-1 are in
    // Bit i starts at contiguous + 1 because block contiguous is the first missing one by
    // definition.
    uint64_t bitmap = 0;     // bit i: block contiguous+1+i is in
    uint32_t received = 0;   // blocks in, counted once each
    void write(ByteWriter &w) const { w.u32(contiguous), w.u64(bitmap), w.u32(received); }
    void read(ByteReader &r) { contiguous = r.u32(), bitmap = r.u64(), received = r.u32(); }
};

struct UploadEndRequest
{
    uint32_t transferId = 0;
    void write(ByteWriter &w) const { w.u32(transferId); }
    void read(ByteReader &r) { transferId = r.u32(); }
};

inline constexpr uint8_t kUploadWriting = 0;
inline constexpr uint8_t kUploadDone = 1;
struct UploadEndAnswer
{
    uint8_t state = kUploadWriting;
    // Only meaningful while state is kUploadWriting.
    uint8_t percent = 0; // of the flash write
    void write(ByteWriter &w) const { w.u8(state), w.u8(percent); }
    void read(ByteReader &r) { state = r.u8(), percent = r.u8(); }
};

struct UploadAbortRequest
{
    uint32_t transferId = 0;
    void write(ByteWriter &w) const { w.u32(transferId); }
    void read(ByteReader &r) { transferId = r.u32(); }
};

// Decodes a payload that must be exactly one T.
template <typename T>
std::optional<T> decode(std::span<const uint8_t> payload)
{
    ByteReader r(payload);
    T value;
    value.read(r);
    // done() fails on a read past the end and on leftover bytes alike, so only an exact fit
    // returns a value.
    if (!r.done())
        return std::nullopt;
    return value;
}

// Encodes value into out; returns the size, nothing when it does not fit or
// a text field is too long.
template <typename T>
std::optional<size_t> encode(const T &value, std::span<uint8_t> out)
{
    ByteWriter w(out);
    value.write(w);
    if (!w.ok())
        return std::nullopt;
    // The number of bytes written, counted from the start of out.
    return w.size();
}

} // namespace qxci::proto
