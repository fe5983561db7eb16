/*
 * Helpers and a UDP client that let simulator tests speak the module protocol by hand. RawClient
 * owns one socket bound to a kernel-chosen port. Its call() encodes a header and payload, sends
 * them once through sendRaw() and blocks in await() until the answer with the same op and request
 * id arrives or the time runs out. ModuleLink sits on a RawClient and keeps per-module state: the
 * MAC, the address, a rising request id and, once login() succeeds, the session id and key that
 * call() and sessionFrame() put on their frames. LoginAttempt holds the client side of the
 * password handshake between the LoginBegin and Login answers.
 */
#include "raw_client.h"

#include "proto/packet_info.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simtest {

using namespace qxci::proto;

uint32_t ipv4(const char *text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// Bytes 3 to 5 hold index + 1, big-endian, after a fixed three-byte prefix. Index 0 gives
// ..:00:00:01 and index 255 gives ..:00:01:00.
Mac moduleMac(uint32_t index)
{
    Mac m{0x02, 0x51, 0x58, 0, 0, 0};
    uint32_t v = 1 + index;
    m[3] = uint8_t(v >> 16), m[4] = uint8_t(v >> 8), m[5] = uint8_t(v);
    return m;
}

uint32_t moduleIp(uint32_t index)
{
    return htonl(ntohl(ipv4("127.0.0.10")) + index);
}

uint16_t freeUdpPort()
{
    // Binding port 0 makes the kernel pick a free port, which getsockname reads back before the
    // socket is closed. The result is 0 when any step fails. The port is only known free at that
    // moment, so something else may take it before it is used.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    socklen_t len = sizeof sa;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

int64_t monotonicMs()
{
    using namespace std::chrono;
    // steady_clock, so deadlines built on it do not jump when the wall clock is changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

RawClient::RawClient(uint16_t simPort) : simPort_(simPort)
{
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    int on = 1;
    // SO_BROADCAST is required before sending to the broadcast address. IP_PKTINFO makes recvmsg
    // deliver the destination address, which await() stores in Reply::dst.
    setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    // Asks for a receive buffer of 4 << 20 bytes (4 MiB) so answers can queue up between await()
    // calls; the kernel may grant a different size.
    int size = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // Binds to any address and port 0, so the kernel picks the port answers come back to. On
    // failure fd_ becomes -1 and isOpen() reports false.
    if (bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient()
{
    if (fd_ >= 0)
        close(fd_);
}

uint32_t RawClient::adapter() const
{
    return ipv4("127.0.0.1");
}

void RawClient::sendRaw(std::span<const uint8_t> bytes, uint32_t dst)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(simPort_);
    to.sin_addr.s_addr = dst;
    // iovec takes a non-const pointer, although sendmsg only reads the bytes.
    iovec iov{const_cast<uint8_t *>(bytes.data()), bytes.size()};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    qxci::proto::PacketInfoControl control;
    // The namespace has no default route: the broadcast goes out of lo, from
    // the adapter's address as a real client sends it.
    if (dst == kBroadcast)
        control.attachTo(msg, int(if_nametoindex("lo")), adapter());
    sendmsg(fd_, &msg, 0);
}

std::vector<uint8_t> RawClient::encode(const FrameHeader &h, std::span<const uint8_t> payload,
                                       const Key *key)
{
    // Sized for the largest frame, then shrunk to the length encodeFrame returns.
    std::vector<uint8_t> out(kMaxFrame);
    out.resize(encodeFrame(h, payload, key, out));
    return out;
}

std::optional<Reply> RawClient::await(const std::function<bool(const Reply &)> &match,
                                      int timeoutMs, const Key *key)
{
    const int64_t deadline = monotonicMs() + timeoutMs;
    // 64 KiB holds any UDP datagram, so a frame is never cut short.
    std::vector<uint8_t> buf(65536);
    while (true) {
        int64_t left = deadline - monotonicMs();
        if (left <= 0)
            return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        // A poll timeout or interrupt goes back to the deadline check, and that check ends the
        // wait.
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        iovec iov{buf.data(), buf.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // MSG_DONTWAIT keeps this from blocking past the deadline if the datagram poll saw is
        // already gone.
        ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
        if (n <= 0)
            continue;
        auto f = parseFrame({buf.data(), size_t(n)});
        if (!f)
            continue;
        Reply r;
        r.header = f->header;
        r.payload.assign(f->payload.begin(), f->payload.end());
        r.tagged = !f->tag.empty();
        r.atMs = monotonicMs();
        // The IP_PKTINFO block gives the destination the answer was addressed to, which tells a
        // broadcast answer from a unicast one. r.dst stays 0 if the block is absent.
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                r.dst = info.ipi_addr.s_addr;
            }
        }
        // Only tagged frames are checked. An untagged frame passes even when a key is given, and
        // ModuleLink::call screens those.
        if (key && r.tagged && !verifyTag(*f, *key))
            continue;
        if (match(r))
            return r;
    }
}

std::vector<Reply> RawClient::collect(const std::function<bool(const Reply &)> &match, int windowMs)
{
    std::vector<Reply> out;
    // Each await gets only what is left of the window, so the whole call ends near windowMs. No
    // key is passed, so tags are not checked.
    const int64_t deadline = monotonicMs() + windowMs;
    while (true) {
        int64_t left = deadline - monotonicMs();
        if (left <= 0)
            return out;
        auto r = await(match, int(left));
        if (!r)
            return out;
        out.push_back(std::move(*r));
    }
}

std::optional<Reply> RawClient::call(const FrameHeader &h, std::span<const uint8_t> payload,
                                     uint32_t dst, const Key *key, int timeoutMs)
{
    // Sent once with no retry, so a lost answer shows as an empty result after timeoutMs.
    auto bytes = encode(h, payload, key);
    sendRaw(bytes, dst);
    return await(
        [&](const Reply &r) {
            return r.header.kind == Kind::Reply && r.header.op == h.op &&
                   r.header.requestId == h.requestId;
        },
        timeoutMs, key);
}

FrameHeader RawClient::request(Op op, uint32_t requestId, const Mac &mac) const
{
    // sessionId keeps its default here; the session paths set it afterwards.
    FrameHeader h;
    h.kind = Kind::Request;
    h.op = uint16_t(op);
    h.requestId = requestId;
    h.mac = mac;
    h.adapter = adapter();
    return h;
}

ModuleLink::ModuleLink(RawClient &client, uint32_t index, uint32_t firstRequestId)
    : ModuleLink(client, moduleMac(index), moduleIp(index), firstRequestId)
{}

ModuleLink::ModuleLink(RawClient &client, const Mac &mac, uint32_t ip, uint32_t firstRequestId)
    : client_(client), mac_(mac), ip_(ip), requestId_(firstRequestId)
{}

std::optional<Reply> ModuleLink::get(Op op, std::span<const uint8_t> payload)
{
    // No key is passed, so any tag on the answer is not checked.
    return client_.call(client_.request(op, nextId(), mac_), payload, ip_);
}

// Each failure returns before sessionId_ and key_ are touched, so a failed login leaves an earlier
// session in place. For example, no LoginBegin answer gives status(nullopt) = 2, and a LoginBegin
// answered with -5 returns -5.
int ModuleLink::login(std::string_view password)
{
    auto begin = get(Op::LoginBegin);
    if (!begin || begin->header.status != 1)
        return status(begin);
    auto challenge = begin->as<LoginChallenge>();
    if (!challenge)
        return 2;
    LoginAttempt attempt;
    if (!attempt.start(mac_, *challenge, password))
        return 2;
    auto answer = get(Op::Login, bytesOf(attempt.request));
    if (!answer || answer->header.status != 1)
        return status(answer);
    auto accept = answer->as<LoginAccept>();
    if (!accept)
        return 2;
    Key ks;
    // A Login answered with 1 whose proof does not check out is reported as -5.
    if (!attempt.finish(*accept, ks))
        return -5;
    sessionId_ = accept->sessionId;
    key_ = ks;
    return 1;
}

bool LoginAttempt::start(const Mac &mac, const LoginChallenge &challenge, std::string_view password)
{
    Key k;
    if (!derivePasswordKey(password, challenge.salt, challenge.params, k))
        return false;
    transcript.mac = mac;
    transcript.record = challenge.record;
    transcript.nonceModule = challenge.nonceModule;
    // A fresh client nonce for each attempt.
    randomBytes(transcript.nonceClient);
    bool ok = share.start(k, transcript);
    // The password key is wiped whatever share.start returned. The request is filled in either
    // way, and ok tells whether it can be used.
    wipe(k.data(), k.size());
    request.nonceModule = transcript.nonceModule;
    request.nonceClient = transcript.nonceClient;
    request.share = share.share();
    return ok;
}

bool LoginAttempt::finish(const LoginAccept &accept, Key &sessionKey) const
{
    std::array<uint8_t, kProofSize> expected;
    // sessionKey is written before the proof is checked; login() copies it into the link only when
    // finish returns true.
    if (!share.finish(transcript, accept.share, true, sessionKey))
        return false;
    acceptProof(sessionKey, accept.sessionId, expected);
    // A constant-time comparison, so the time taken does not depend on where the two proofs
    // differ.
    return constantTimeEqual(expected, accept.proof);
}

std::vector<uint8_t> ModuleLink::sessionFrame(Op op, std::span<const uint8_t> payload,
                                              uint32_t requestId)
{
    // Takes the request id as given and leaves requestId_ alone.
    FrameHeader h = client_.request(op, requestId, mac_);
    h.sessionId = sessionId_;
    return RawClient::encode(h, payload, &key_);
}

std::optional<Reply> ModuleLink::call(Op op, std::span<const uint8_t> payload)
{
    FrameHeader h = client_.request(op, nextId(), mac_);
    h.sessionId = sessionId_;
    // With the key, await drops tagged answers whose tag fails, while untagged ones reach the
    // status check below.
    auto r = client_.call(h, payload, ip_, &key_);
    // Only the "no session" answer may come untagged.
    if (r && !r->tagged && r->header.status != -12)
        return std::nullopt;
    return r;
}

} // namespace simtest
