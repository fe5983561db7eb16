/*
 * Builds request frames for an attached module, sends them by unicast or by adapter broadcast, and
 * waits for the matching reply with retransmission. exchange encodes once under a fresh request id
 * and resends that frame on a schedule taken from the handle's or the adapter path's round-trip
 * estimate. It filters replies by kind, op, id, MAC and adapter, and verifies the session tag on
 * session ops. Round trips of requests sent once feed back into both estimators.
 */
#include "request.h"

#include "options.h"
#include "retransmit.h"
#include "settings_record.h"

#include "proto/frame.h"

#include <algorithm>
#include <vector>

namespace qxci::client {

std::span<uint8_t> receiveBuffer()
{
    thread_local std::vector<uint8_t> buffer;
    if (buffer.empty())
        buffer.resize(proto::kMaxFrame + 1);
    return buffer;
}

bool sendToModule(Handle &h, Datagram frame)
{
    const auto &link = h.link;
    // When the adapter has vanished (interface index 0), the frame falls back to unicast, because
    // a broadcast needs the interface.
    if (link.direct || link.interfaceIndex == 0)
        return h.socket.sendTo(link.ip, modulePort(), frame);
    return h.socket.broadcast(link.interfaceIndex, link.adapter, modulePort(), frame);
}

namespace {

// Request payloads above 512 bytes are refused; the frame array holds header, payload and tag.
constexpr size_t kMaxRequestPayload = 512;
using RequestFrame = std::array<uint8_t, proto::kHeaderSize + kMaxRequestPayload + proto::kTagSize>;

// Encodes a request to the handle's module under a fresh request id; 0 when
// the payload does not fit.
size_t encodeRequest(Handle &h, proto::Op op, std::span<const uint8_t> payload, Auth auth,
                     proto::FrameHeader &header, RequestFrame &frame)
{
    header.kind = proto::Kind::Request;
    header.op = uint16_t(op);
    // The id is taken before the size check, so even a refused payload uses up one. exchange
    // encodes once and resends the same frame, so resends share this id.
    header.requestId = h.nextRequestId++;
    header.mac = h.link.mac;
    header.adapter = h.link.adapter;
    const proto::Key *key = nullptr;
    // h.session is dereferenced without a check, so callers must hold a session; exchange checks
    // for one before calling this.
    if (auth == Auth::Session) {
        header.sessionId = h.session->id();
        key = &h.session->key();
    }
    if (payload.size() > kMaxRequestPayload)
        return 0;
    return proto::encodeFrame(header, payload, key, frame);
}

} // namespace

void sendWithoutWaiting(Handle &h, proto::Op op, std::span<const uint8_t> payload, int copies)
{
    // Clears the cached record first, as a session request may change it. All copies share one
    // request id.
    forgetRecord(h);
    proto::FrameHeader header;
    RequestFrame frame;
    size_t n = encodeRequest(h, op, payload, Auth::Session, header, frame);
    // When encoding fails, n is 0 and nothing is sent.
    for (int i = 0; n && i < copies; ++i)
        sendToModule(h, std::span<const uint8_t>(frame.data(), n));
}

int32_t moduleStatus(int16_t status)
{
    // Passes only the library's own codes; any other value, including an unknown one, becomes
    // QXCI_E_FIRMWARE.
    switch (status) {
    case QXCI_OK:
    case QXCI_E_FIRMWARE:
    case QXCI_E_NETWORK:
    case QXCI_E_SOCKET:
    case QXCI_E_USER_BREAK:
    case QXCI_E_KEY_MISMATCH:
    case QXCI_E_FILE_NOT_FOUND:
    case QXCI_E_FILE_FORMAT:
    case QXCI_E_FILE_CORRUPT:
    case QXCI_E_TOO_MANY:
    case QXCI_E_NO_MEMORY:
    case QXCI_E_NOT_LOGGED_IN:
    case QXCI_E_INVALID_ARG:
    case QXCI_E_BAD_HANDLE:
        return status;
    default:
        return QXCI_E_FIRMWARE;
    }
}

int32_t exchange(Handle &h, proto::Op op, std::span<const uint8_t> payload, Auth auth, Reply &reply,
                 Clock::time_point deadline, const KeepGoing *keepGoing, int firstCopies)
{
    if (auth == Auth::Session && (!h.session || h.session->saved()))
        return QXCI_E_NOT_LOGGED_IN; // after a save the module restarts: the session is over
    if (auth == Auth::Session)
        forgetRecord(h); // a session request may change what the record holds

    proto::FrameHeader header;
    RequestFrame frame;
    size_t frameSize = encodeRequest(h, op, payload, auth, header, frame);
    if (frameSize == 0)
        return QXCI_E_INVALID_ARG;
    std::span<const uint8_t> request(frame.data(), frameSize);

    auto buffer = receiveBuffer();
    const auto start = Clock::now();
    // Stops at kGiveUpAfter from the start or at the caller's deadline, whichever is earlier. For
    // example, a deadline 1 s away ends the wait after 1 s.
    const auto giveUp = std::min(start + kGiveUpAfter, deadline);
    // Uses the handle's own estimate once it has a sample. Until then it uses the shared
    // per-adapter estimate, which gives the initial wait when that adapter has no sample either.
    const Micros timeout =
        h.rtt.measured() ? h.rtt.timeout() : pathEstimate(h.link.adapter).timeout();
    unsigned sends = 0;
    auto nextSend = start;
    bool noSession = false; // an untagged "no session" answer came
    auto lastPoll = start;
    while (Clock::now() < giveUp) {
        auto now = Clock::now();
        if (now >= nextSend) {
            sendToModule(h, request); // a failed send counts as a lost one
            // Extra back-to-back copies go only in the first round; sends counts rounds, not
            // datagrams.
            for (int copy = 1; sends == 0 && copy < firstCopies; ++copy)
                sendToModule(h, request);
            // Each round doubles the wait. With a 200 ms timeout the rounds wait 200, 400 and 800
            // ms, clamped to the resend limits.
            nextSend = now + resendWait(timeout, sends);
            ++sends;
        }
        auto until = std::min(nextSend, giveUp);
        // With keepGoing set, the receive wakes at least every kPollWake so the callback can be
        // asked.
        if (keepGoing)
            until = std::min(until, lastPoll + kPollWake);
        long n = h.socket.receive(buffer, until);
        // A socket error ends the request at once, with no further resends.
        if (n < 0)
            return QXCI_E_SOCKET;
        if (keepGoing && Clock::now() >= lastPoll + kPollWake) {
            lastPoll = Clock::now();
            if (!(*keepGoing)())
                return QXCI_E_USER_BREAK;
        }
        if (n == 0)
            continue;
        auto frameIn = proto::parseFrame(buffer.first(size_t(n)));
        if (!frameIn)
            continue;
        const auto &rh = frameIn->header;
        // Skips anything that is not an answer to this exact request, such as late replies to
        // earlier ids or traffic from other modules.
        if (rh.kind != proto::Kind::Reply || rh.op != header.op ||
            rh.requestId != header.requestId || rh.mac != h.link.mac ||
            rh.adapter != h.link.adapter)
            continue;
        if (auth == Auth::Session) {
            // An untagged answer is never accepted. A not-logged-in one is only remembered, and
            // used only when no tagged answer arrives before giving up.
            if (!(rh.flags & proto::kFlagAuth)) {
                noSession = noSession || rh.status == QXCI_E_NOT_LOGGED_IN;
                continue;
            }
            if (!proto::verifyTag(*frameIn, h.session->key()))
                continue;
        }
        // A payload larger than Reply's buffer is dropped rather than truncated.
        if (frameIn->payload.size() > reply.payload.size())
            continue;
        // After a resend, the reply could answer any copy, so its timing is ambiguous and is not
        // sampled.
        if (sends == 1) {
            // Only an answer to a request sent once tells its round trip.
            auto rtt = std::chrono::duration_cast<Micros>(Clock::now() - start);
            h.rtt.sample(rtt);
            learnPath(h.link.adapter, rtt);
        }
        reply.status = rh.status;
        reply.size = frameIn->payload.size();
        std::copy(frameIn->payload.begin(), frameIn->payload.end(), reply.payload.begin());
        return QXCI_OK;
    }
    // Reported as an answered request carrying a not-logged-in status, so callers handle it
    // through moduleStatus like any module status.
    if (noSession) {
        reply.status = QXCI_E_NOT_LOGGED_IN;
        reply.size = 0;
        return QXCI_OK;
    }
    // No usable answer arrived before giving up.
    return QXCI_E_NETWORK;
}

} // namespace qxci::client
