// Image files: a 128-byte header and a body. See PROTOCOL.md, "Images".
#pragma once

#include "crypto.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qxci::proto {

enum class ImageType : uint8_t { AP = 1, Kernel = 2, Firmware = 3 };

// What an upload is for; the module accepts only the matching image type.
enum class UploadKind : uint8_t { AP = 1, Kernel = 2, WebKernel = 3, Firmware = 4 };
ImageType imageTypeFor(UploadKind kind);

inline constexpr size_t kImageHeaderSize = 128;
inline constexpr size_t kMaxImageBody = 16u << 20;
inline constexpr uint32_t kImageHasAp = 0x1;
inline constexpr size_t kBindingTagOffset = 68;
inline constexpr size_t kHeaderCrcOffset = 124;

struct ImageHeader
{
    ImageType type = ImageType::AP;
    uint32_t bodyLength = 0;
    uint32_t bodyCrc = 0;
    uint32_t kernelVersion = 0;
    uint32_t apId = 0;
    uint32_t apVersion = 0;
    char apName[40] = {};
    uint8_t bindingTag[16] = {};
    uint32_t flags = 0;

    bool carriesAp() const
    {
        return type == ImageType::AP || (type == ImageType::Firmware && (flags & kImageHasAp));
    }
    bool isBound() const;
};

// Status codes of the checks, as the SDK reports them.
inline constexpr int kImageOk = 1;
inline constexpr int kImageWrongType = -7;
inline constexpr int kImageDamaged = -9;
inline constexpr int kImageKeyMismatch = -5;

// Checks the first kImageHeaderSize bytes: known magic (else -7), header
// size, header CRC and text fields (else -9).
int parseImageHeader(std::span<const uint8_t> bytes, ImageHeader &out);
// Checks a whole image: its header, then that the length is exactly header
// plus body and that the body CRC matches (else -9). A caller that has
// computed the body's CRC already passes it in bodyCrc.
int checkImage(std::span<const uint8_t> image, ImageHeader &out, const uint32_t *bodyCrc = nullptr);
// An image that carries an AP must be bound to the module's private key when
// the module has one (-5 otherwise). keyDigest null: the module has no key.
int checkBinding(std::span<const uint8_t> image, const ImageHeader &header, const Key *keyDigest);

struct ImageSpec
{
    ImageType type = ImageType::AP;
    bool lowerCaseMagic = false; // "ap01" instead of "AP01"
    uint32_t kernelVersion = 0;
    uint32_t apId = 0;
    uint32_t apVersion = 0;
    std::string_view apName;
    bool firmwareWithAp = false;
};
// Builds an image; keyText non-empty binds it to that private key.
std::vector<uint8_t> buildImage(const ImageSpec &layout, std::span<const uint8_t> body,
                                std::string_view keyText = {});

} // namespace qxci::proto
