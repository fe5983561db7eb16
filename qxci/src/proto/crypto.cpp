/*
 * Implements the protocol's cryptography on libsodium: Argon2id password keys, keyed BLAKE2b frame
 * tags, secretbox-sealed secrets and per-upload keys. Derivations hash a fixed domain label first,
 * so the same key material used for different purposes gives unrelated outputs. An upload key
 * comes from the session key and both nonces, and each block's Poly1305 one-time key comes from
 * the upload key. Several functions wipe their intermediate keys, plaintexts and hash states
 * before returning.
 */
#include "crypto.h"

#include <sodium.h>

#include <cstring>
#include <mutex>

namespace qxci::proto {
namespace {

constexpr std::string_view kUploadLabel = "qxci-upload-v2";
constexpr std::string_view kBlockLabel = "qxci-block-v2";
constexpr std::string_view kApKeyLabel = "qxci-apkey-v1";

void hashPart(crypto_generichash_state &st, const void *p, size_t n)
{
    crypto_generichash_update(&st, static_cast<const unsigned char *>(p), n);
}

void hashLabel(crypto_generichash_state &st, std::string_view label)
{
    hashPart(st, label.data(), label.size());
}

} // namespace

bool pwhashParamsAcceptable(PwhashParams p)
{
    // Lower bounds are libsodium's minimums, and upper bounds cap what a module can make a client
    // compute. For example, the default {3, 1<<20} lies within the caps of 10 ops and 64<<20
    // bytes.
    return p.opslimit >= crypto_pwhash_OPSLIMIT_MIN && p.opslimit <= kMaxOpslimit &&
           p.memlimit >= crypto_pwhash_MEMLIMIT_MIN && p.memlimit <= kMaxMemlimit;
}

bool cryptoInit()
{
    static std::once_flag once;
    static bool ok = false;
    // call_once makes concurrent first callers run sodium_init exactly once, and all of them see
    // its result; sodium_init returns a negative value only on failure.
    std::call_once(once, [] { ok = sodium_init() >= 0; });
    return ok;
}

void randomBytes(std::span<uint8_t> out)
{
    randombytes_buf(out.data(), out.size());
}

uint32_t randomU32()
{
    return randombytes_random();
}

void wipe(void *p, size_t n)
{
    sodium_memzero(p, n);
}

bool constantTimeEqual(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    // Lengths are compared first; after that, sodium_memcmp's time depends only on the length, not
    // on where the bytes differ.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool derivePasswordKey(std::string_view password, std::span<const uint8_t, kSaltSize> salt,
                       PwhashParams params, Key &out)
{
    // Parameters are rejected before crypto_pwhash runs, so out-of-range values cost no
    // computation.
    if (!pwhashParamsAcceptable(params))
        return false;
    return crypto_pwhash(out.data(), out.size(), password.data(), password.size(), salt.data(),
                         params.opslimit, params.memlimit, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

void frameTag(const Key &sessionKey, std::span<const uint8_t> signedPart, std::span<uint8_t> out)
{
    crypto_generichash(out.data(), out.size(), signedPart.data(), signedPart.size(),
                       sessionKey.data(), sessionKey.size());
}

bool sealSecret(const Key &sessionKey, std::string_view text, std::span<uint8_t, kSealedSize> out)
{
    if (text.size() >= kSecretField)
        return false;
    // The plaintext has a fixed size of 32 bytes: "abc" becomes 3, 'a', 'b', 'c' and 28 zeros, so
    // the sealed size never reveals the text length.
    uint8_t plain[kSecretField] = {};
    plain[0] = uint8_t(text.size());
    std::memcpy(plain + 1, text.data(), text.size());
    // Output layout: the random nonce fills the first bytes, then crypto_secretbox_easy writes the
    // MAC and the ciphertext.
    uint8_t *nonce = out.data();
    randomBytes({nonce, crypto_secretbox_NONCEBYTES});
    int rc = crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES, plain, sizeof plain,
                                   nonce, sessionKey.data());
    wipe(plain, sizeof plain);
    return rc == 0;
}

bool openSecret(const Key &sessionKey, std::span<const uint8_t> sealed,
                std::span<char, kSecretField> text)
{
    static_assert(kSealedSize ==
                  crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + kSecretField);
    // The text is zeroed first so that every failure path leaves an empty string.
    std::memset(text.data(), 0, text.size());
    if (sealed.size() != kSealedSize)
        return false;
    uint8_t plain[kSecretField];
    if (crypto_secretbox_open_easy(plain, sealed.data() + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, sealed.data(),
                                   sessionKey.data()) != 0)
        return false;
    // A length byte below kSecretField copies at most 31 bytes, so the already-zeroed last byte
    // stays as the NUL.
    bool ok = plain[0] < kSecretField;
    if (ok)
        std::memcpy(text.data(), plain + 1, plain[0]);
    wipe(plain, sizeof plain);
    return ok;
}

Key uploadKey(const Key &sessionKey, uint32_t transferId,
              std::span<const uint8_t, kUploadNonceSize> nonceClient,
              std::span<const uint8_t, kUploadNonceSize> nonceModule)
{
    // Hash inputs go in this order: label, big-endian transfer id, client nonce, module nonce;
    // swapping the nonces yields a different key.
    uint8_t id[4] = {uint8_t(transferId >> 24), uint8_t(transferId >> 16), uint8_t(transferId >> 8),
                     uint8_t(transferId)};
    Key k;
    crypto_generichash_state st;
    crypto_generichash_init(&st, sessionKey.data(), sessionKey.size(), k.size());
    hashLabel(st, kUploadLabel);
    hashPart(st, id, sizeof id);
    hashPart(st, nonceClient.data(), nonceClient.size());
    hashPart(st, nonceModule.data(), nonceModule.size());
    crypto_generichash_final(&st, k.data(), k.size());
    wipe(&st, sizeof st);
    return k;
}

void blockTag(const Key &uploadKey, uint32_t blockIndex, uint8_t blockFlags,
              std::span<const uint8_t> head, std::span<const uint8_t> rest,
              std::span<uint8_t, kTagSize> out)
{
    // The big-endian index plus the flags byte select the key, so the same index with different
    // flags gets a different one-time key.
    uint8_t which[5] = {uint8_t(blockIndex >> 24), uint8_t(blockIndex >> 16),
                        uint8_t(blockIndex >> 8), uint8_t(blockIndex), blockFlags};
    uint8_t oneTime[crypto_onetimeauth_KEYBYTES];
    crypto_generichash_state st;
    crypto_generichash_init(&st, uploadKey.data(), uploadKey.size(), sizeof oneTime);
    hashLabel(st, kBlockLabel);
    hashPart(st, which, sizeof which);
    crypto_generichash_final(&st, oneTime, sizeof oneTime);
    crypto_onetimeauth_state auth;
    crypto_onetimeauth_init(&auth, oneTime);
    // Updating with head and then rest equals one pass over their concatenation, so the frame need
    // not be contiguous in memory.
    crypto_onetimeauth_update(&auth, head.data(), head.size());
    crypto_onetimeauth_update(&auth, rest.data(), rest.size());
    crypto_onetimeauth_final(&auth, out.data());
    wipe(oneTime, sizeof oneTime);
    wipe(&auth, sizeof auth);
}

Key privateKeyDigest(std::string_view keyText)
{
    Key k;
    crypto_generichash_state st;
    // The hash is unkeyed, so the digest depends only on the label and the key text.
    crypto_generichash_init(&st, nullptr, 0, k.size());
    hashLabel(st, kApKeyLabel);
    hashPart(st, keyText.data(), keyText.size());
    crypto_generichash_final(&st, k.data(), k.size());
    return k;
}

void imageBindingTag(const Key &keyDigest, std::span<const uint8_t> headerWithZeroTag,
                     std::span<const uint8_t> body, std::span<uint8_t, 16> out)
{
    crypto_generichash_state st;
    // The header and then the body are hashed under the digest as key, giving a 16-byte output.
    crypto_generichash_init(&st, keyDigest.data(), keyDigest.size(), out.size());
    hashPart(st, headerWithZeroTag.data(), headerWithZeroTag.size());
    hashPart(st, body.data(), body.size());
    crypto_generichash_final(&st, out.data(), out.size());
}

} // namespace qxci::proto
