#include "handle.h"

#include "adapters.h"

#include <array>

namespace qxci::client {
namespace {

constexpr size_t kSlots = 1024;
constexpr uint32_t kSlotBits = 11;

struct HandleTable
{
    std::mutex mutex;
    std::array<std::shared_ptr<Handle>, kSlots> slots;
    uint32_t generation = 0;
};

HandleTable &table()
{
    static HandleTable t;
    return t;
}

} // namespace

int32_t attachHandle(const SearchReply &reply, uint32_t &value)
{
    proto::Mac mac;
    std::copy(std::begin(reply.mac), std::end(reply.mac), mac.begin());
    if (proto::isZeroMac(mac) || reply.ip == 0)
        return QXCI_E_INVALID_ARG;
    if (!proto::cryptoInit())
        return QXCI_E_NO_MEMORY;

    auto handle = std::make_shared<Handle>();
    handle->link.mac = mac;
    handle->link.ip = reply.ip;
    handle->link.adapter = reply.localIp;
    // A module on the adapter's subnet, or one that a search reached by
    // unicast (behind a router, perhaps: directFlag 1), is asked by unicast;
    // one on the same wire in another subnet by broadcast out of the
    // adapter, addressed by its MAC.
    handle->link.direct = reply.directFlag != 0;
    auto adapter = findAdapter(listAdapters(), reply.localIp);
    if (adapter) {
        handle->link.interfaceIndex = adapter->interfaceIndex;
        handle->link.mtu = adapter->mtu;
        handle->link.direct =
            handle->link.direct || inSubnet(reply.ip, adapter->address, adapter->netmask);
    }
    if (!handle->socket.open())
        return QXCI_E_SOCKET;
    handle->nextRequestId = proto::randomU32();

    auto &t = table();
    std::lock_guard lock(t.mutex);
    for (size_t i = 0; i < kSlots; ++i) {
        if (t.slots[i])
            continue;
        t.generation = (t.generation + 1) & ((1u << (32 - kSlotBits)) - 1);
        if (t.generation == 0)
            t.generation = 1;
        handle->value = t.generation << kSlotBits | uint32_t(i + 1);
        t.slots[i] = handle;
        value = handle->value;
        return QXCI_OK;
    }
    return QXCI_E_NO_MEMORY;
}

namespace {

// The slot of the handle with this value, null when no handle has it. Call
// with the table's mutex held.
std::shared_ptr<Handle> *slotOf(HandleTable &t, uint32_t value)
{
    uint32_t slot = value & ((1u << kSlotBits) - 1);
    if (slot == 0 || slot > kSlots)
        return nullptr;
    auto &h = t.slots[slot - 1];
    return h && h->value == value ? &h : nullptr;
}

} // namespace

std::shared_ptr<Handle> findHandle(uint32_t value)
{
    auto &t = table();
    std::lock_guard lock(t.mutex);
    auto *h = slotOf(t, value);
    return h ? *h : nullptr;
}

int32_t detachHandle(uint32_t value)
{
    std::shared_ptr<Handle> handle;
    {
        auto &t = table();
        std::lock_guard lock(t.mutex);
        auto *h = slotOf(t, value);
        if (!h)
            return QXCI_E_BAD_HANDLE;
        handle = std::move(*h);
    }
    // Wait for a call that is still running on the handle before it goes.
    std::lock_guard wait(handle->mutex);
    return QXCI_OK;
}

} // namespace qxci::client
