// Handles, search and status texts.
#include "guard.h"
#include "qx_version.h"

#include "client/options.h"
#include "client/search.h"

using namespace qxci;

namespace {

// The callback and user pointer of the dsc_EnumSearchEx() running on this
// thread (the search calls back on the thread that searches).
struct SearchExTarget;
// Points at the innermost SearchExTarget alive on this thread, or is null outside
// dsc_EnumSearchEx.
thread_local const SearchExTarget *t_searchEx = nullptr;

struct SearchExTarget
{
    // The constructor pushes this target, keeping the previous one in outer, and the destructor
    // pops it. A nested dsc_EnumSearchEx on the same thread therefore leaves the outer call's
    // callback in place when it returns.
    SearchExTarget(dsc_SearchCallbackEx cb, void *u) : callback(cb), user(u), outer(t_searchEx)
    {
        t_searchEx = this;
    }
    ~SearchExTarget() { t_searchEx = outer; }
    // Copying is deleted because t_searchEx holds this object's address.
    SearchExTarget(const SearchExTarget &) = delete;
    SearchExTarget &operator=(const SearchExTarget &) = delete;

    dsc_SearchCallbackEx callback;
    void *user;
    const SearchExTarget *outer;
};

int32_t forwardSearchEx(const SearchReply *reply)
{
    // Has the plain dsc_SearchCallback shape that client::enumSearch takes. It dereferences
    // t_searchEx without a check, so it must only run while a SearchExTarget is alive on this
    // thread.
    return t_searchEx->callback(reply, t_searchEx->user);
}

bool validSearchOptions(int32_t timeout_ms, int32_t retries)
{
    // Both ranges are inclusive: timeout 100 to 60000 ms, retries 0 to 10.
    return timeout_ms >= 100 && timeout_ms <= 60000 && retries >= 0 && retries <= 10;
}

} // namespace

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
    // Any code not listed gets this text, so the result is never null.
    default:
        return "unknown status";
    }
}

const char *qxci_version(void)
{
    return QX_VERSION;
}

int32_t dsc_SetSearchOpt(int32_t timeout_ms, int32_t retries)
{
    if (!validSearchOptions(timeout_ms, retries))
        return QXCI_E_INVALID_ARG;
    client::setSearchOptions({timeout_ms, retries});
    return QXCI_OK;
}

int32_t dsc_EnumSearch(uint32_t target, dsc_SearchCallback callback)
{
    return api::guarded([&] { return client::enumSearch(target, callback); });
}

int32_t dsc_EnumSearchEx(uint32_t target, int32_t timeout_ms, int32_t retries,
                         dsc_SearchCallbackEx callback, void *user)
{
    // Bad arguments are refused before api::guarded runs, so nothing is searched.
    if (!callback || !validSearchOptions(timeout_ms, retries))
        return QXCI_E_INVALID_ARG;
    return api::guarded([&] {
        // The target and the scoped options live only for the lambda, so they cover exactly the
        // enumSearch call.
        const SearchExTarget here(callback, user);
        const client::ScopedSearchOptions options({timeout_ms, retries});
        return client::enumSearch(target, forwardSearchEx);
    });
}

int32_t dsc_Attach(const SearchReply *reply, uint32_t *handle)
{
    // Null pointers are refused before the handle table is touched.
    if (!reply || !handle)
        return QXCI_E_INVALID_ARG;
    return api::guarded([&] { return client::attachHandle(*reply, *handle); });
}

int32_t dsc_Detach(uint32_t handle)
{
    return api::guarded([&] { return client::detachHandle(handle); });
}

} // extern "C"
