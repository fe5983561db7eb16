// Bounds-checked big-endian readers and writers for wire payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace qxci::proto {

// Reads from a byte span. Any read past the end sets the failed state and
// returns zeros; callers check ok() once at the end.
class ByteReader final
{
public:
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

    uint8_t u8()
    {
        if (!need(1))
            return 0;
        return data_[pos_++];
    }
    uint16_t u16()
    {
        if (!need(2))
            return 0;
        uint16_t v = uint16_t(data_[pos_] << 8 | data_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    uint32_t u32()
    {
        if (!need(4))
            return 0;
        uint32_t v = uint32_t(data_[pos_]) << 24 | uint32_t(data_[pos_ + 1]) << 16 |
                     uint32_t(data_[pos_ + 2]) << 8 | uint32_t(data_[pos_ + 3]);
        pos_ += 4;
        return v;
    }
    uint64_t u64()
    {
        uint64_t hi = u32();
        return hi << 32 | u32();
    }
    // IPv4 address: four bytes kept in network order.
    uint32_t addr()
    {
        uint32_t v = 0;
        copy(&v, 4);
        return v;
    }
    std::span<const uint8_t> bytes(size_t n)
    {
        if (!need(n))
            return {};
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    void copy(void *out, size_t n)
    {
        if (!need(n)) {
            std::memset(out, 0, n);
            return;
        }
        std::memcpy(out, data_.data() + pos_, n);
        pos_ += n;
    }
    // A fixed-size text field: must hold a NUL; copies it (NUL included)
    // into out, which has room for `field` bytes.
    void text(char *out, size_t field)
    {
        auto s = bytes(field);
        if (!ok_)
            return;
        const void *nul = std::memchr(s.data(), 0, field);
        if (!nul) {
            ok_ = false;
            out[0] = 0;
            return;
        }
        size_t len = size_t(static_cast<const uint8_t *>(nul) - s.data());
        std::memcpy(out, s.data(), len);
        std::memset(out + len, 0, field - len);
    }
    std::span<const uint8_t> rest()
    {
        auto s = data_.subspan(pos_);
        pos_ = data_.size();
        return s;
    }

    size_t remaining() const { return data_.size() - pos_; }
    bool ok() const { return ok_; }
    // True when every byte was consumed and no read failed.
    bool done() const { return ok_ && pos_ == data_.size(); }

private:
    bool need(size_t n)
    {
        if (!ok_ || data_.size() - pos_ < n) {
            ok_ = false;
            return false;
        }
        return true;
    }

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Writes into a caller-provided buffer; overflowing sets the failed state.
class ByteWriter final
{
public:
    explicit ByteWriter(std::span<uint8_t> out) : out_(out) {}

    void u8(uint8_t v)
    {
        if (need(1))
            out_[pos_++] = v;
    }
    void u16(uint16_t v)
    {
        if (!need(2))
            return;
        out_[pos_++] = uint8_t(v >> 8);
        out_[pos_++] = uint8_t(v);
    }
    void u32(uint32_t v)
    {
        if (!need(4))
            return;
        out_[pos_++] = uint8_t(v >> 24);
        out_[pos_++] = uint8_t(v >> 16);
        out_[pos_++] = uint8_t(v >> 8);
        out_[pos_++] = uint8_t(v);
    }
    void u64(uint64_t v)
    {
        u32(uint32_t(v >> 32));
        u32(uint32_t(v));
    }
    void addr(uint32_t networkOrder) { bytes(&networkOrder, 4); }
    void bytes(const void *p, size_t n)
    {
        if (!need(n))
            return;
        if (n)
            std::memcpy(out_.data() + pos_, p, n);
        pos_ += n;
    }
    void bytes(std::span<const uint8_t> s) { bytes(s.data(), s.size()); }
    // Fixed-size text field, NUL-padded; the text must leave room for a NUL.
    void text(std::string_view s, size_t field)
    {
        if (s.size() >= field) {
            ok_ = false;
            return;
        }
        if (!need(field))
            return;
        std::memcpy(out_.data() + pos_, s.data(), s.size());
        std::memset(out_.data() + pos_ + s.size(), 0, field - s.size());
        pos_ += field;
    }
    // A char array field of the same size: at most field-1 characters are
    // taken, so an unterminated array cannot be over-read.
    void text(const char *s, size_t field) { text(std::string_view(s, strnlen(s, field)), field); }
    void zeros(size_t n)
    {
        if (!need(n))
            return;
        std::memset(out_.data() + pos_, 0, n);
        pos_ += n;
    }

    size_t size() const { return pos_; }
    bool ok() const { return ok_; }

private:
    bool need(size_t n)
    {
        if (!ok_ || out_.size() - pos_ < n) {
            ok_ = false;
            return false;
        }
        return true;
    }

    std::span<uint8_t> out_;
    size_t pos_ = 0;
    bool ok_ = true;
};

} // namespace qxci::proto
