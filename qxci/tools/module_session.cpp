/*
 * Owns one library handle and its login for the length of one operation. open attaches and then
 * logs in. The destructor logs out, if logged in, and then detaches, so any early return leaves no
 * session open on the module.
 */
#include "module_session.h"

namespace qxcli {

std::string statusText(const std::string &what, int32_t status)
{
    return what + ": " + qxci_strerror(status) + " (" + std::to_string(status) + ")";
}

ModuleSession::~ModuleSession()
{
    logout();
    if (handle_)
        dsc_Detach(handle_);
}

int32_t ModuleSession::attach(const SearchReply &reply, std::string &error)
{
    int32_t rc = dsc_Attach(&reply, &handle_);
    if (rc != QXCI_OK) {
        // A failed attach leaves handle_ at 0, so the destructor does not detach it.
        handle_ = 0;
        error = statusText("attach", rc);
    }
    return rc;
}

int32_t ModuleSession::open(const SearchReply &reply, const std::string &password,
                            std::string &error)
{
    int32_t rc = attach(reply, error);
    if (rc != QXCI_OK)
        return rc;
    rc = dsc_Login(handle_, password.c_str());
    // A failed login keeps the handle attached; loggedIn_ stays false, so destruction only
    // detaches.
    if (rc != QXCI_OK) {
        error = statusText("login", rc);
        return rc;
    }
    loggedIn_ = true;
    return rc;
}

int32_t ModuleSession::logout()
{
    if (!loggedIn_)
        return QXCI_OK;
    // loggedIn_ is cleared before the call, so a failing logout is not tried again by the
    // destructor.
    loggedIn_ = false;
    return dsc_Logout(handle_);
}

} // namespace qxcli
