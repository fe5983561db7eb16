// Image files as the library reads them and a module checks them.
#include "proto/image.h"

#include <cstddef>
#include <cstdint>

using namespace qxci::proto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::span<const uint8_t> image(data, size);
    ImageHeader header;
    if (parseImageHeader(image, header) == kImageOk && header.apName[sizeof header.apName - 1])
        __builtin_trap(); // a parsed name is always terminated
    if (checkImage(image, header) == kImageOk) {
        static const Key key = privateKeyDigest("fuzz");
        (void)checkBinding(image, header, &key);
        (void)checkBinding(image, header, nullptr);
    }
    return 0;
}
