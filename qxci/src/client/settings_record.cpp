/*
 * Serves a handle's settings record from its cache while it is younger than kRecordLifetime.
 * Otherwise it fetches the record with one GetSettings call and keeps it with its arrival time.
 */
#include "settings_record.h"

#include "request.h"

namespace qxci::client {

int32_t settingsRecord(Handle &h, const proto::SettingsRecord *&out)
{
    if (h.record && Clock::now() - h.record->fetched < kRecordLifetime) {
        out = &h.record->value;
        return QXCI_OK;
    }
    // Dropped before fetching, so a failed fetch leaves no stale record behind.
    h.record.reset();
    CachedRecord fetched;
    int32_t rc = call(h, proto::Op::GetSettings, proto::Empty{}, Auth::None, fetched.value);
    if (rc != QXCI_OK)
        return rc;
    fetched.fetched = Clock::now();
    h.record = fetched;
    out = &h.record->value;
    return QXCI_OK;
}

void forgetRecord(Handle &h)
{
    h.record.reset();
}

} // namespace qxci::client
