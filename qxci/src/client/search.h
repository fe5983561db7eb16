// Broadcast search and search by address. See PROTOCOL.md, "Search".
#pragma once

#include "qxci_sdk.h"

namespace qxci::client {

int32_t enumSearch(uint32_t target, dsc_SearchCallback callback);

} // namespace qxci::client
