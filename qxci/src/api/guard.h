// What every C entry point does around its work: find the handle, hold its
// lock, and keep exceptions inside the library.
#pragma once

#include "client/handle.h"

#include <new>

namespace qxci::api {

template <typename Fn>
int32_t guarded(Fn &&fn) noexcept
{
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        return QXCI_E_NO_MEMORY;
    } catch (...) {
        return QXCI_E_FIRMWARE;
    }
}

template <typename Fn>
int32_t withHandle(uint32_t value, Fn &&fn) noexcept
{
    return guarded([&]() -> int32_t {
        auto handle = client::findHandle(value);
        if (!handle)
            return QXCI_E_BAD_HANDLE;
        std::lock_guard lock(handle->mutex);
        return fn(*handle);
    });
}

} // namespace qxci::api
