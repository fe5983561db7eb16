// Login and logout.
#include "guard.h"

#include "client/session.h"

using namespace qxci;

extern "C" {

// Both calls run under withHandle. An unknown handle gives QXCI_E_BAD_HANDLE, and a call already
// running on the handle finishes first.
int32_t dsc_Login(uint32_t handle, const char *password)
{
    return api::withHandle(handle, [&](client::Handle &h) { return client::login(h, password); });
}

int32_t dsc_Logout(uint32_t handle)
{
    return api::withHandle(handle, [&](client::Handle &h) { return client::logout(h); });
}

} // extern "C"
