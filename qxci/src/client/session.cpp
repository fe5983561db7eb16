#include "session.h"

#include "request.h"
#include "settings_record.h"

#include "proto/handshake.h"

#include <cstring>

namespace qxci::client {

namespace {

// The statuses dsc_Login documents; anything else a module sends is -1.
int32_t loginStatus(int32_t rc)
{
    switch (rc) {
    case QXCI_OK:
    case QXCI_E_FIRMWARE:
    case QXCI_E_NETWORK:
    case QXCI_E_SOCKET:
    case QXCI_E_KEY_MISMATCH:
    case QXCI_E_NO_MEMORY:
    case QXCI_E_NOT_LOGGED_IN: // the module did not keep the challenge: start again
        return rc;
    default:
        return QXCI_E_FIRMWARE;
    }
}

// One LoginBegin and Login. -12 when the module no longer knows the challenge.
int32_t handshake(Handle &h, std::string_view password, Clock::time_point deadline)
{
    proto::LoginChallenge challenge;
    int32_t rc = loginStatus(
        call(h, proto::Op::LoginBegin, proto::Empty{}, Auth::None, challenge, deadline));
    if (rc != QXCI_OK)
        return rc;
    if (!proto::pwhashParamsAcceptable(challenge.params))
        return QXCI_E_KEY_MISMATCH;

    proto::Key passwordKey;
    if (!proto::derivePasswordKey(password, challenge.salt, challenge.params, passwordKey))
        return QXCI_E_NO_MEMORY;
    proto::HandshakeTranscript t;
    t.mac = h.link.mac;
    t.record = challenge.record;
    t.nonceModule = challenge.nonceModule;
    proto::randomBytes(t.nonceClient);
    proto::HandshakeShare share;
    bool started = share.start(passwordKey, t);
    proto::wipe(passwordKey.data(), passwordKey.size());
    if (!started)
        return QXCI_E_FIRMWARE;

    proto::LoginRequest request;
    request.nonceModule = t.nonceModule;
    request.nonceClient = t.nonceClient;
    request.share = share.share();
    proto::LoginAccept accept;
    rc = loginStatus(call(h, proto::Op::Login, request, Auth::None, accept, deadline));
    if (rc != QXCI_OK)
        return rc;
    proto::Key key;
    std::array<uint8_t, proto::kProofSize> expected;
    // A module that does not know the password key cannot give the proof.
    rc = QXCI_E_KEY_MISMATCH;
    if (accept.sessionId != 0 && share.finish(t, accept.share, true, key)) {
        proto::acceptProof(key, accept.sessionId, expected);
        if (proto::constantTimeEqual(expected, accept.proof)) {
            h.session = std::make_unique<Session>(accept.sessionId, key);
            rc = QXCI_OK;
        }
    }
    proto::wipe(key.data(), key.size());
    return rc;
}

} // namespace

int32_t login(Handle &h, const char *password)
{
    const char *text = password ? password : "";
    size_t length = strnlen(text, QXCI_PASSWORD_SIZE);
    if (length >= QXCI_PASSWORD_SIZE)
        return QXCI_E_INVALID_ARG;
    h.session.reset();
    forgetRecord(h);
    // The whole login, a second try included, stays within one request's time.
    const auto deadline = Clock::now() + kGiveUpAfter;
    std::string_view pw(text, length);
    int32_t rc = handshake(h, pw, deadline);
    if (rc == QXCI_E_NOT_LOGGED_IN) // a lost challenge: once more with a new one
        rc = handshake(h, pw, deadline);
    return rc == QXCI_E_NOT_LOGGED_IN ? QXCI_E_NETWORK : rc;
}

int32_t logout(Handle &h)
{
    if (!h.session)
        return QXCI_E_NOT_LOGGED_IN;
    int32_t rc = QXCI_OK;
    if (h.session->restartsAtLogout()) {
        // The module restarts as the logout comes in, so no answer is
        // awaited; a second copy makes up for one lost frame, and a module
        // that hears neither restarts after its grace time.
        sendWithoutWaiting(h, proto::Op::Logout, {}, 2);
    } else {
        rc = command(h, proto::Op::Logout, proto::Empty{}, Auth::Session);
    }
    h.session.reset();
    return rc;
}

int32_t saveAndRestart(Handle &h)
{
    int32_t rc = command(h, proto::Op::SaveAndRestart, proto::Empty{}, Auth::Session);
    if (rc == QXCI_OK)
        h.session->markSaved();
    return rc;
}

} // namespace qxci::client
