// One request to an attached module, with retransmission, and the matching
// of its reply. See PROTOCOL.md, "Requests and retransmission".
#pragma once

#include "handle.h"

#include "proto/ops.h"
#include "proto/payloads.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

namespace qxci::client {

// With no matching answer this long after its first send, a request gives up.
// It is sent again after waits from the round-trip estimate (retransmit.h).
inline constexpr std::chrono::milliseconds kGiveUpAfter{3100};

enum class Auth { None, Session };

// Asked while a request waits (every kPollWake; it decides itself whether
// to ask further, at least every kPollEvery): false stops the wait, and the
// request returns -4.
using KeepGoing = std::function<bool()>;
inline constexpr std::chrono::milliseconds kPollEvery{50};
inline constexpr std::chrono::milliseconds kPollWake{10};

struct Reply
{
    int16_t status = 0;
    size_t size = 0;
    std::array<uint8_t, 1024> payload{};
    std::span<const uint8_t> bytes() const { return {payload.data(), size}; }
};

// Sends op with payload and waits for the module's answer, until the resend
// schedule ends or the deadline passes, whichever is first. Returns 1 when an
// answer came (its status is in reply.status), -2 when none did, -12 for a
// session op without a session, -13 for a payload that does not fit, -4 when
// keepGoing said stop.
// With firstCopies n the first send goes n times, back to back (a lossy link
// then costs a resend wait less often; the module answers a repeat from its
// cache). A session op takes only answers tagged under the session key; the untagged
// "no session" answer (which anyone could forge) counts only when no tagged
// answer came by the end.
int32_t exchange(Handle &h, proto::Op op, std::span<const uint8_t> payload, Auth auth, Reply &reply,
                 Clock::time_point deadline = Clock::time_point::max(),
                 const KeepGoing *keepGoing = nullptr, int firstCopies = 1);

// A module's status as the library reports it: a status the library defines
// passes, anything else (0 and positive values included) is -1.
int32_t moduleStatus(int16_t status);

// Sends one frame to the module the way its link says (unicast or broadcast).
bool sendToModule(Handle &h, Datagram frame);

// Sends a session request `copies` times without waiting for an answer
// (a fresh request id). Needs a session.
void sendWithoutWaiting(Handle &h, proto::Op op, std::span<const uint8_t> payload, int copies);

// Per-thread buffer for one received datagram.
std::span<uint8_t> receiveBuffer();

// Calls op and returns the module's status; on 1 decodes the answer into out
// (a malformed answer gives -1).
template <typename Request, typename Answer>
int32_t call(Handle &h, proto::Op op, const Request &request, Auth auth, Answer &out,
             Clock::time_point deadline = Clock::time_point::max(),
             const KeepGoing *keepGoing = nullptr, int firstCopies = 1)
{
    std::array<uint8_t, 256> buffer;
    auto size = proto::encode(request, buffer);
    if (!size)
        return QXCI_E_INVALID_ARG;
    Reply reply;
    int32_t rc =
        exchange(h, op, std::span<const uint8_t>(buffer.data(), *size), auth, reply, deadline,
                 keepGoing, firstCopies);
    if (rc != QXCI_OK)
        return rc;
    if (reply.status != QXCI_OK)
        return moduleStatus(reply.status);
    auto decoded = proto::decode<Answer>(reply.bytes());
    if (!decoded)
        return QXCI_E_FIRMWARE;
    out = *decoded;
    return QXCI_OK;
}

// Calls op when the answer has no payload; returns the module's status.
template <typename Request>
int32_t command(Handle &h, proto::Op op, const Request &request, Auth auth)
{
    proto::Empty none;
    return call(h, op, request, auth, none);
}

} // namespace qxci::client
