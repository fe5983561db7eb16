/* The public header used from plain C: it compiles, links and the record
   sizes match what the library writes. */
#include "qxci_sdk.h"

#include <stdio.h>
#include <string.h>

static int32_t on_reply(const SearchReply *reply)
{
    (void)reply;
    return 0;
}

int main(void)
{
    uint32_t handle = 0;
    SearchReply reply;
    memset(&reply, 0, sizeof reply);
    if (sizeof(SearchReply) != 28 || sizeof(InterfaceAddress) != 64 || sizeof(IpLocation) != 44)
        return 1;
    /* Bad arguments give their statuses without touching the network. */
    if (dsc_Attach(NULL, &handle) != QXCI_E_INVALID_ARG)
        return 2;
    if (dsc_Attach(&reply, &handle) != QXCI_E_INVALID_ARG) /* no MAC, no address */
        return 3;
    if (dsc_Detach(0) != QXCI_E_BAD_HANDLE || dsc_GetName(12345, NULL) != QXCI_E_INVALID_ARG)
        return 4;
    if (dsc_SetSearchOpt(10, 2) != QXCI_E_INVALID_ARG ||
        dsc_EnumSearch(0xFFFFFFFFu, NULL) != QXCI_E_INVALID_ARG)
        return 5;
    if (strcmp(qxci_strerror(-8), "unknown status") != 0)
        return 6;
    (void)on_reply;
    printf("qxci %s\n", qxci_version());
    return 0;
}
