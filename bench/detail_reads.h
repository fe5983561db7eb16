// The reads that the desktop tool's detail pass makes for one module, in its
// order, shared by the search benchmarks.
#pragma once

#include "qxci_sdk.h"

// Attaches to the module of r (handle is written) and reads what the detail
// pass reads; false at the first failure.
bool readDetailPass(const SearchReply &r, uint32_t &handle);
