#include "session.h"

#include "request.h"
#include "settings_record.h"

#include <cstring>

namespace qxci::client {

int32_t login(Handle &h, const char *password)
{
    const char *text = password ? password : "";
    size_t length = strnlen(text, QXCI_PASSWORD_SIZE);
    if (length >= QXCI_PASSWORD_SIZE)
        return QXCI_E_INVALID_ARG;
    h.session.reset();
    forgetRecord(h);

    proto::LoginChallenge challenge;
    int32_t rc = call(h, proto::Op::LoginBegin, proto::Empty{}, Auth::None, challenge);
    if (rc != QXCI_OK)
        return rc;
    if (!proto::pwhashParamsAcceptable(challenge.params))
        return QXCI_E_KEY_MISMATCH;

    proto::Key passwordKey;
    if (!proto::derivePasswordKey(std::string_view(text, length), challenge.salt, challenge.params,
                                  passwordKey))
        return QXCI_E_NO_MEMORY;
    proto::LoginRequest request;
    request.nonceModule = challenge.nonceModule;
    proto::randomBytes(request.nonceClient);
    proto::loginProof(passwordKey, request.nonceModule, request.nonceClient, h.link.mac,
                      request.proof);
    proto::Key key = proto::sessionKey(passwordKey, request.nonceModule, request.nonceClient);
    proto::wipe(passwordKey.data(), passwordKey.size());

    proto::LoginAccept accept;
    rc = call(h, proto::Op::Login, request, Auth::None, accept);
    if (rc == QXCI_OK) {
        std::array<uint8_t, proto::kProofSize> expected;
        proto::acceptProof(key, accept.sessionId, expected);
        if (accept.sessionId != 0 && proto::constantTimeEqual(expected, accept.proof))
            h.session = std::make_unique<Session>(accept.sessionId, key);
        else
            rc = QXCI_E_KEY_MISMATCH; // the answer does not come from a module that knows the key
    }
    proto::wipe(key.data(), key.size());
    return rc;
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
