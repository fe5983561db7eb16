// One upload into a module: the image buffer, which blocks came, and the
// result that stays with the transfer.
#pragma once

#include "proto/crc32c.h"
#include "proto/crypto.h"
#include "proto/image.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qxsim {

inline constexpr uint32_t kMaxBlockSize = 61440;
inline constexpr uint32_t kMinBlockSize = 512;
// Blocks the client may keep unacknowledged: as many as an acknowledgement's
// bitmap reaches past a gap, so that a lost block does not stop the flow
// while it is sent again.
inline constexpr uint32_t kWindowBlocks = 64;
// How long the blocks of a transfer that broke are kept for a client that
// uploads the same image again.
inline constexpr int64_t kKeepBrokenUploadMs = 600'000;

struct Transfer
{
    enum class Phase { Receiving, Writing, Done, Failed };

    uint32_t id = 0;
    uint32_t sessionId = 0;
    // Aborted: no longer part of any session, its blocks kept only so that
    // an upload of the same image can go on from them.
    bool kept = false;
    qxci::proto::UploadKind kind = qxci::proto::UploadKind::AP;
    uint32_t totalSize = 0;
    // The image's header as UploadBegin gave it: with the kind and the size,
    // what an upload of the same image is known by. It holds the body's
    // length and CRC, and the whole image is checked again at the end.
    std::array<uint8_t, qxci::proto::kImageHeaderSize> header{};
    int64_t lastUsedMs = 0;
    uint32_t blockSize = 0;
    uint32_t blockCount = 0;
    qxci::proto::Key key{}; // the upload key, for block tags
    // The image as it comes in; not zeroed first, as every block is written
    // before anything reads it.
    std::unique_ptr<uint8_t[]> buffer;
    std::span<const uint8_t> image() const { return {buffer.get(), buffer ? totalSize : 0u}; }
    void allocate() { buffer = std::make_unique_for_overwrite<uint8_t[]>(totalSize); }
    void release() { buffer.reset(); }
    std::vector<bool> have;
    uint32_t contiguous = 0; // blocks 0..contiguous-1 are in
    int64_t lastIndex = -1;  // the block that came last
    uint32_t received = 0;
    // The body CRC runs over the image as it comes in, in order, so that the
    // end of an upload does not wait for a pass over all of it.
    uint32_t bodyCrc = 0;
    Phase phase = Phase::Receiving;
    int16_t result = 0; // status of a failed transfer
    int64_t writeStartMs = 0;
    int64_t writeMs = 0;

    uint32_t blockLength(uint32_t index) const
    {
        uint64_t start = uint64_t(index) * blockSize;
        return uint32_t(std::min<uint64_t>(blockSize, totalSize - start));
    }

    // Stores one block; false when it was in already.
    bool store(uint32_t index, const uint8_t *data)
    {
        if (have[index])
            return false;
        std::copy(data, data + blockLength(index), buffer.get() + size_t(index) * blockSize);
        have[index] = true;
        ++received;
        while (contiguous < blockCount && have[contiguous]) {
            digest(contiguous);
            ++contiguous;
        }
        return true;
    }

    void digest(uint32_t index)
    {
        const size_t start = size_t(index) * blockSize;
        std::span<const uint8_t> block(buffer.get() + start, blockLength(index));
        if (start + block.size() > qxci::proto::kImageHeaderSize) {
            size_t skip =
                start < qxci::proto::kImageHeaderSize ? qxci::proto::kImageHeaderSize - start : 0;
            bodyCrc = qxci::proto::crc32c(bodyCrc, block.subspan(skip));
        }
    }

    // Goes on under another block size: keeps the blocks from 0 that came
    // in one run (the bytes they hold, cut to whole blocks of the new size),
    // forgets the rest, and digests them again.
    void keepRun(uint32_t newBlockSize)
    {
        if (newBlockSize == blockSize) {
            // The body CRC covers just this run already.
            std::fill(have.begin() + contiguous, have.end(), false);
            received = contiguous;
            return;
        }
        uint64_t bytes = std::min<uint64_t>(uint64_t(contiguous) * blockSize, totalSize);
        blockSize = newBlockSize;
        blockCount = (totalSize + blockSize - 1) / blockSize;
        uint32_t run = bytes == totalSize ? blockCount : uint32_t(bytes / blockSize);
        have.assign(blockCount, false);
        std::fill_n(have.begin(), run, true);
        contiguous = received = run;
        bodyCrc = 0;
        for (uint32_t i = 0; i < run; ++i)
            digest(i);
    }

    // Bit i: block contiguous + 1 + i is in.
    uint64_t bitmapAfterGap() const
    {
        uint64_t bits = 0;
        for (uint32_t i = 0; i < 64; ++i) {
            uint64_t b = uint64_t(contiguous) + 1 + i;
            if (b < blockCount && have[size_t(b)])
                bits |= uint64_t(1) << i;
        }
        return bits;
    }

    ~Transfer() { qxci::proto::wipe(key.data(), key.size()); }
};

} // namespace qxsim
