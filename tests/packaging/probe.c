/* A third-party program against the installed library: searches the
   simulator's modules on loopback and reads each one's name. Prints
   "modules: N" and one "name: ..." line per module; exits 0 when every read
   worked. */
#include <qxci_sdk.h>

#include <stdio.h>

#define MAX_MODULES 16

static SearchReply found[MAX_MODULES];
static int foundCount;

static int32_t onReply(const SearchReply *reply)
{
    if (reply != NULL && foundCount < MAX_MODULES)
        found[foundCount++] = *reply;
    return 1;
}

int main(void)
{
    if (dsc_SetSearchOpt(500, 0) != QXCI_OK)
        return 1;
    const int32_t status = dsc_EnumSearch(0xFFFFFFFFu, onReply);
    if (status != QXCI_OK) {
        fprintf(stderr, "search: %s\n", qxci_strerror(status));
        return 1;
    }
    printf("modules: %d\n", foundCount);
    for (int i = 0; i < foundCount; ++i) {
        uint32_t handle = 0;
        char name[QXCI_NAME_SIZE];
        if (dsc_Attach(&found[i], &handle) != QXCI_OK || dsc_GetName(handle, name) != QXCI_OK)
            return 1;
        printf("name: %s\n", name);
        dsc_Detach(handle);
    }
    return 0;
}
