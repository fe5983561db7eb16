/*
 * Reads, checks and writes image files made of a 128-byte header and a body. parseImageHeader
 * decodes the header with a ByteReader and checks its magic, size, flags and CRC. checkImage adds
 * the exact-length and body-CRC checks, and checkBinding recomputes the keyed binding tag.
 * buildImage writes the same layout in a fixed order: the binding tag is computed while its own
 * field is still zero, and only then is the header CRC over bytes 0..123 written, because that CRC
 * also covers the tag.
 */
#include "image.h"

#include "bytes.h"
#include "crc32c.h"

#include <cstring>

namespace qxci::proto {
namespace {

struct Magic
{
    // Four magic characters plus the literal's terminating zero; only the first four are compared.
    char text[5];
    ImageType type;
};
// Both the upper-case and the lower-case AP magic map to ImageType::AP.
constexpr Magic kMagics[] = {
    {"AP01", ImageType::AP},
    {"ap01", ImageType::AP},
    {"KR01", ImageType::Kernel},
    {"*FRM", ImageType::Firmware},
};

} // namespace

// WebKernel and Firmware both map to Firmware; so does any value outside the enum, which falls out
// of the switch.
ImageType imageTypeFor(UploadKind kind)
{
    switch (kind) {
    case UploadKind::AP:
        return ImageType::AP;
    case UploadKind::Kernel:
        return ImageType::Kernel;
    case UploadKind::WebKernel:
    case UploadKind::Firmware:
        break;
    }
    return ImageType::Firmware;
}

// An all-zero tag field counts as unbound.
bool ImageHeader::isBound() const
{
    for (auto b : bindingTag)
        if (b)
            return true;
    return false;
}

int parseImageHeader(std::span<const uint8_t> bytes, ImageHeader &out)
{
    // out is reset first, so a failed parse leaves no fields from an earlier call.
    out = {};
    // Too short even for a magic, the input is reported as the wrong type rather than as damaged.
    if (bytes.size() < 4)
        return kImageWrongType;
    const Magic *magic = nullptr;
    for (const auto &m : kMagics)
        if (std::memcmp(bytes.data(), m.text, 4) == 0)
            magic = &m;
    if (!magic)
        return kImageWrongType;
    // A known magic on a buffer shorter than the header is a truncated image, so it reports
    // damaged (-9), not wrong type (-7).
    if (bytes.size() < kImageHeaderSize)
        return kImageDamaged;
    auto header = bytes.first(kImageHeaderSize);
    ByteReader r(header);
    // Skips the magic, which has already been matched.
    r.bytes(4);
    out.type = magic->type;
    uint32_t headerSize = r.u32();
    out.bodyLength = r.u32();
    out.bodyCrc = r.u32();
    out.kernelVersion = r.u32();
    out.apId = r.u32();
    out.apVersion = r.u32();
    // The name fills bytes 28..67, the binding tag 68..83 (kBindingTagOffset) and the flags
    // 84..87.
    r.text(out.apName, sizeof out.apName);
    r.copy(out.bindingTag, sizeof out.bindingTag);
    out.flags = r.u32();
    // Skips the reserved bytes 88..123 (36 of them) and lands on the CRC at kHeaderCrcOffset.
    r.bytes(kHeaderCrcOffset - 88);
    uint32_t headerCrc = r.u32();
    // Damaged when the size field is not 128, the body is over 16 MiB, any flag other than
    // kImageHasAp is set, the CRC over bytes 0..123 differs, or the reader did not end cleanly.
    if (!r.done() || headerSize != kImageHeaderSize || out.bodyLength > kMaxImageBody ||
        (out.flags & ~kImageHasAp) || headerCrc != crc32c(0, header.first(kHeaderCrcOffset)))
        return kImageDamaged;
    return kImageOk;
}

int checkImage(std::span<const uint8_t> image, ImageHeader &out, const uint32_t *bodyCrc)
{
    int rc = parseImageHeader(image, out);
    if (rc != kImageOk)
        return rc;
    // The size_t cast keeps the sum from wrapping. A bodyLength of 1000 requires exactly 1128
    // bytes, no more and no fewer.
    if (image.size() != kImageHeaderSize + size_t(out.bodyLength))
        return kImageDamaged;
    // A CRC passed in by the caller is used instead of hashing the body a second time.
    uint32_t crc = bodyCrc ? *bodyCrc : crc32c(0, image.subspan(kImageHeaderSize));
    if (crc != out.bodyCrc)
        return kImageDamaged;
    return kImageOk;
}

int checkBinding(std::span<const uint8_t> image, const ImageHeader &header, const Key *keyDigest)
{
    // No module key, or an image that carries no AP: no binding is required.
    if (!keyDigest || !header.carriesAp())
        return kImageOk;
    // A keyed module refuses an unbound AP-carrying image with -5.
    if (!header.isBound() || image.size() < kImageHeaderSize)
        return kImageKeyMismatch;
    // Rebuilds the header as it stood when the tag was made: bytes 0..123 with the 16 tag bytes
    // zeroed.
    uint8_t zeroed[kHeaderCrcOffset];
    std::memcpy(zeroed, image.data(), kHeaderCrcOffset);
    std::memset(zeroed + kBindingTagOffset, 0, 16);
    uint8_t expected[16];
    imageBindingTag(*keyDigest, zeroed, image.subspan(kImageHeaderSize), expected);
    // The tags are compared in constant time.
    return constantTimeEqual(expected, header.bindingTag) ? kImageOk : kImageKeyMismatch;
}

std::vector<uint8_t> buildImage(const ImageSpec &layout, std::span<const uint8_t> body,
                                std::string_view keyText)
{
    // The vector starts zero-filled, so reserved bytes and name padding need no separate clearing.
    std::vector<uint8_t> image(kImageHeaderSize + body.size());
    // lowerCaseMagic has an effect only for AP images.
    const char *magic = layout.type == ImageType::AP ? (layout.lowerCaseMagic ? "ap01" : "AP01")
                        : layout.type == ImageType::Kernel ? "KR01"
                                                           : "*FRM";
    // The name is cut to 39 characters so it fits the 40-byte field with room left for a zero
    // byte.
    std::string_view name = layout.apName.substr(0, 39);
    ByteWriter w(std::span<uint8_t>(image).first(kImageHeaderSize));
    w.bytes(magic, 4);
    w.u32(kImageHeaderSize);
    w.u32(uint32_t(body.size()));
    w.u32(crc32c(0, body));
    w.u32(layout.kernelVersion);
    w.u32(layout.apId);
    w.u32(layout.apVersion);
    w.text(name, 40);
    w.zeros(16); // binding tag, filled below
    // kImageHasAp is set only on firmware built with an AP; AP images carry an AP by their type
    // alone.
    w.u32(layout.type == ImageType::Firmware && layout.firmwareWithAp ? kImageHasAp : 0);
    // w.size() is 88 here, so this writes the 36 reserved zero bytes up to the CRC.
    w.zeros(kHeaderCrcOffset - w.size());
    if (!body.empty())
        std::memcpy(image.data() + kImageHeaderSize, body.data(), body.size());
    // The tag is computed while its field is still zero and before the CRC exists, which is
    // exactly the state checkBinding rebuilds.
    if (!keyText.empty()) {
        Key digest = privateKeyDigest(keyText);
        imageBindingTag(digest, std::span<const uint8_t>(image).first(kHeaderCrcOffset),
                        std::span<const uint8_t>(image).subspan(kImageHeaderSize),
                        std::span<uint8_t, 16>(image.data() + kBindingTagOffset, 16));
    }
    // The CRC comes last because it covers the tag written just above.
    uint32_t headerCrc = crc32c(0, std::span<const uint8_t>(image).first(kHeaderCrcOffset));
    ByteWriter tail(std::span<uint8_t>(image).subspan(kHeaderCrcOffset, 4));
    tail.u32(headerCrc);
    return image;
}

} // namespace qxci::proto
