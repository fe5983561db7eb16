// Handles, search and status texts.
#include "guard.h"

#include "client/options.h"
#include "client/search.h"

using namespace qxci;

extern "C" {

const char *qxci_strerror(int32_t status)
{
    switch (status) {
    case QXCI_OK:
        return "success";
    case QXCI_E_FIRMWARE:
        return "the module refused the operation";
    case QXCI_E_NETWORK:
        return "no answer from the module";
    case QXCI_E_SOCKET:
        return "no socket or no usable network interface";
    case QXCI_E_USER_BREAK:
        return "cancelled by the caller";
    case QXCI_E_KEY_MISMATCH:
        return "wrong password or private key";
    case QXCI_E_FILE_NOT_FOUND:
        return "image file cannot be read";
    case QXCI_E_FILE_FORMAT:
        return "image file of the wrong type";
    case QXCI_E_FILE_CORRUPT:
        return "image file damaged";
    case QXCI_E_TOO_MANY:
        return "more than 255 modules on one network";
    case QXCI_E_NO_MEMORY:
        return "out of memory or handles";
    case QXCI_E_NOT_LOGGED_IN:
        return "not logged in";
    case QXCI_E_INVALID_ARG:
        return "invalid argument";
    case QXCI_E_BAD_HANDLE:
        return "handle not attached";
    default:
        return "unknown status";
    }
}

const char *qxci_version(void)
{
    return "1.0.0";
}

int32_t dsc_SetSearchOpt(int32_t timeout_ms, int32_t retries)
{
    if (timeout_ms < 100 || timeout_ms > 60000 || retries < 0 || retries > 10)
        return QXCI_E_INVALID_ARG;
    client::setSearchOptions({timeout_ms, retries});
    return QXCI_OK;
}

int32_t dsc_EnumSearch(uint32_t target, dsc_SearchCallback callback)
{
    return api::guarded([&] { return client::enumSearch(target, callback); });
}

int32_t dsc_Attach(const SearchReply *reply, uint32_t *handle)
{
    if (!reply || !handle)
        return QXCI_E_INVALID_ARG;
    return api::guarded([&] { return client::attachHandle(*reply, *handle); });
}

int32_t dsc_Detach(uint32_t handle)
{
    return api::guarded([&] { return client::detachHandle(handle); });
}

} // extern "C"
