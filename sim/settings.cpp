/*
 * Holds the stored settings. Text fields are copied into fixed, zero-padded char arrays. The
 * private key is kept only as its digest. A password record either derives its key at once or
 * keeps the text until key() first asks for it and then drops the text. isValidLineFormat checks a
 * serial line-format byte.
 */
#include "settings.h"

#include <algorithm>
#include <cstring>

namespace qxsim {
namespace {

void copyText(char *field, size_t size, std::string_view text)
{
    // Truncates to size - 1 bytes and zero-fills the rest, so the field always ends in a NUL. For
    // example, a 10-character text in an 8-byte field keeps 7 characters and one zero.
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

} // namespace

std::shared_ptr<const std::string> emptyPassword()
{
    // The function-local static is created on the first call, and every caller shares that one
    // string.
    static const auto empty = std::make_shared<const std::string>();
    return empty;
}

void PasswordRecord::assignLater(std::shared_ptr<const std::string> text)
{
    // A null text counts as no password, so pending_ is never null after this and key() still
    // derives a key.
    if (!text)
        text = emptyPassword();
    set_ = !text->empty();
    qxci::proto::randomBytes(salt_);
    qxci::proto::wipe(key_.data(), key_.size());
    keyReady_ = false;
    pending_ = std::move(text);
}

bool PasswordRecord::assignNow(std::string_view text)
{
    set_ = !text.empty();
    qxci::proto::randomBytes(salt_);
    pending_.reset();
    keyReady_ = qxci::proto::derivePasswordKey(text, salt_, qxci::proto::kDefaultPwhash, key_);
    return keyReady_;
}

const qxci::proto::Key *PasswordRecord::key()
{
    // The costly derivation runs at most once. After it, pending_ is dropped whether it succeeded
    // or not, so a failure stays a null key.
    if (!keyReady_ && pending_) {
        keyReady_ =
            qxci::proto::derivePasswordKey(*pending_, salt_, qxci::proto::kDefaultPwhash, key_);
        pending_.reset();
    }
    return keyReady_ ? &key_ : nullptr;
}

void Settings::setName(std::string_view text)
{
    copyText(name, sizeof name, text);
}

void Settings::setPrivateKey(std::string_view keyText)
{
    hasPrivateKey = !keyText.empty();
    privateKeyDigest = hasPrivateKey ? qxci::proto::privateKeyDigest(keyText) : qxci::proto::Key{};
}

void ApState::setName(std::string_view text)
{
    copyText(name, sizeof name, text);
}

bool isValidLineFormat(uint8_t format)
{
    if (format & 0xC0)
        return false;
    // The parity field is bits 5-3. The value 0 or any odd value passes (0, 1, 3, 5, 7), and 2, 4
    // and 6 are refused.
    uint8_t parity = (format >> 3) & 0x7;
    return parity == 0 || (parity & 1);
}

} // namespace qxsim
