/*
 * Fills the staging array from the front. stage resets the next slot, copies in the reply, derives
 * the programmable flag from the model bits and advances the count. clear wipes only the used
 * slots and resets the count.
 */
#include "staging_table.h"

#include "qxci_sdk.h"

DeviceEntry *StagingTable::stage(const SearchReply &reply)
{
    if (stagedCount < 0 || stagedCount >= kCapacity)
        return nullptr;
    DeviceEntry &entry = entries[static_cast<size_t>(stagedCount)];
    entry = DeviceEntry{};
    entry.reply = reply;
    entry.programmable = (reply.modelId & QXCI_MODEL_PROGRAMMABLE) != 0;
    ++stagedCount;
    return &entry;
}

void StagingTable::clear()
{
    for (int32_t i = 0; i < stagedCount && i < kCapacity; ++i)
        entries[static_cast<size_t>(i)] = DeviceEntry{};
    stagedCount = 0;
}
