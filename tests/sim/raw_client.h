// A raw QXCI client for simulator tests: sends hand-made frames over
// loopback (broadcasts out of lo) and reads answers with bounded waits.
#pragma once

#include "proto/crypto.h"
#include "proto/frame.h"
#include "proto/handshake.h"
#include "proto/ops.h"
#include "proto/payloads.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace simtest {

using qxci::proto::Key;
using qxci::proto::Mac;
using qxci::proto::Op;

inline constexpr uint32_t kBroadcast = 0xFFFFFFFFu;

// Dotted address in network order.
uint32_t ipv4(const char *text);
// MAC of module i with the simulator's default --first-mac.
Mac moduleMac(uint32_t index);
// Address of module i with the default --first-ip.
uint32_t moduleIp(uint32_t index);
// A UDP port that nothing in this namespace has bound right now.
uint16_t freeUdpPort();

struct Reply
{
    qxci::proto::FrameHeader header;
    std::vector<uint8_t> payload;
    bool tagged = false;
    uint32_t dst = 0; // the address the answer was sent to
    int64_t atMs = 0; // when it arrived, on the monotonic clock

    template <typename T>
    std::optional<T> as() const
    {
        return qxci::proto::decode<T>(payload);
    }
};

int64_t monotonicMs();

class RawClient
{
public:
    explicit RawClient(uint16_t simPort);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    uint32_t adapter() const; // 127.0.0.1

    // Sends bytes as they are; to 255.255.255.255 out of lo when dst is kBroadcast.
    void sendRaw(std::span<const uint8_t> bytes, uint32_t dst);
    static std::vector<uint8_t> encode(const qxci::proto::FrameHeader &h,
                                       std::span<const uint8_t> payload, const Key *key = nullptr);

    // The first frame that match accepts within timeoutMs; others are skipped.
    // With a key, a tagged frame whose tag fails is skipped too.
    std::optional<Reply> await(const std::function<bool(const Reply &)> &match, int timeoutMs,
                               const Key *key = nullptr);
    // Every frame that match accepts within windowMs.
    std::vector<Reply> collect(const std::function<bool(const Reply &)> &match, int windowMs);

    // Sends once and waits for the answer of the same op and request id.
    std::optional<Reply> call(const qxci::proto::FrameHeader &h, std::span<const uint8_t> payload,
                              uint32_t dst, const Key *key = nullptr, int timeoutMs = 1000);

    // A request header from this client to a module.
    qxci::proto::FrameHeader request(Op op, uint32_t requestId, const Mac &mac) const;

private:
    int fd_ = -1;
    uint16_t simPort_;
};

template <typename T>
std::vector<uint8_t> bytesOf(const T &value)
{
    std::vector<uint8_t> out(qxci::proto::kMaxPayload);
    auto n = qxci::proto::encode(value, out);
    out.resize(n ? *n : 0);
    return out;
}

// The client's side of one login exchange, step by step, for tests that
// take the exchange apart.
struct LoginAttempt
{
    qxci::proto::HandshakeTranscript transcript;
    qxci::proto::HandshakeShare share;
    qxci::proto::LoginRequest request;

    // Derives the password key and builds the Login request.
    bool start(const Mac &mac, const qxci::proto::LoginChallenge &challenge,
               std::string_view password);
    // The session key, when the module's answer proves it knows the password.
    bool finish(const qxci::proto::LoginAccept &accept, Key &sessionKey) const;
};

// A client's view of one module: request ids and, after login, a session.
class ModuleLink
{
public:
    ModuleLink(RawClient &client, uint32_t index, uint32_t firstRequestId = 1000);
    ModuleLink(RawClient &client, const Mac &mac, uint32_t ip, uint32_t firstRequestId = 1000);

    uint32_t nextId() { return ++requestId_; }
    const Mac &mac() const { return mac_; }
    uint32_t ip() const { return ip_; }
    uint32_t sessionId() const { return sessionId_; }
    const Key &sessionKey() const { return key_; }

    // LoginBegin and Login; the status of Login (2 for no answer, -5 for an
    // answer that does not prove the password). On 1 the link holds the session.
    int login(std::string_view password);

    // An unauthenticated request; nothing when no answer came.
    std::optional<Reply> get(Op op, std::span<const uint8_t> payload = {});
    // A session request, tagged; the answer's tag must verify under the
    // session key (or the answer be the untagged -12).
    std::optional<Reply> call(Op op, std::span<const uint8_t> payload = {});
    template <typename T>
    std::optional<Reply> call(Op op, const T &value)
    {
        auto b = bytesOf(value);
        return call(op, std::span<const uint8_t>(b));
    }
    // The bytes of a tagged session request, for sending them more than once.
    std::vector<uint8_t> sessionFrame(Op op, std::span<const uint8_t> payload, uint32_t requestId);
    // Status of an answer, or 2 when none came (no real status is 2).
    static int status(const std::optional<Reply> &r) { return r ? r->header.status : 2; }

private:
    RawClient &client_;
    Mac mac_;
    uint32_t ip_;
    uint32_t requestId_;
    uint32_t sessionId_ = 0;
    Key key_{};
};

} // namespace simtest
