/*
 * Builds the CPace-style login exchange over ristretto255. Each side first derives the same
 * one-off generator point by hashing its password key and the shared transcript with SHA-512 and
 * mapping the result into the group. It then draws a random scalar and publishes that scalar times
 * the generator. finish multiplies its own scalar by the peer's share and hashes the result, both
 * nonces and both shares into the session key with BLAKE2b, and acceptProof turns that key and a
 * session id into a keyed BLAKE2b proof. start must run before finish on the same object, and both
 * sides must pass identical transcripts, or their generators and keys differ.
 */
#include "handshake.h"

#include <sodium.h>

#include <string_view>

namespace qxci::proto {
namespace {

// Each hash starts with its own label, so the generator, session-key and proof hashes never share
// an input even when every other field matches.
constexpr std::string_view kGeneratorLabel = "qxci-cpace-v2";
constexpr std::string_view kSessionLabel = "qxci-isk-v2";
constexpr std::string_view kAcceptLabel = "qxci-accept-v2";

// Each field with its length in front, so that no two transcripts hash alike.
void sha512Field(crypto_hash_sha512_state &st, const void *p, size_t n)
{
    // The length prefix is a single byte, so it records n faithfully only while n stays below 256.
    uint8_t len = uint8_t(n);
    crypto_hash_sha512_update(&st, &len, 1);
    crypto_hash_sha512_update(&st, static_cast<const unsigned char *>(p), n);
}

// The same length-prefixed framing, fed to a BLAKE2b state instead of a SHA-512 one.
void blakeField(crypto_generichash_state &st, const void *p, size_t n)
{
    uint8_t len = uint8_t(n);
    crypto_generichash_update(&st, &len, 1);
    crypto_generichash_update(&st, static_cast<const unsigned char *>(p), n);
}

// The password generator: hash to the group of the password key and the
// whole transcript, so that the generator is new for every exchange.
bool generator(const Key &passwordKey, const HandshakeTranscript &t, Point &g)
{
    uint8_t hash[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_state st;
    crypto_hash_sha512_init(&st);
    sha512Field(st, kGeneratorLabel.data(), kGeneratorLabel.size());
    sha512Field(st, passwordKey.data(), passwordKey.size());
    sha512Field(st, t.mac.data(), t.mac.size());
    sha512Field(st, t.record.data(), t.record.size());
    sha512Field(st, t.nonceModule.data(), t.nonceModule.size());
    sha512Field(st, t.nonceClient.data(), t.nonceClient.size());
    crypto_hash_sha512_final(&st, hash);
    // The 64-byte SHA-512 output is mapped onto a ristretto255 point; a non-zero return makes the
    // whole start fail.
    bool ok = crypto_core_ristretto255_from_hash(g.data(), hash) == 0;
    // The digest and the hash state both come from the password key, so they are cleared before
    // return whether or not the mapping succeeded.
    wipe(hash, sizeof hash);
    wipe(&st, sizeof st);
    return ok;
}

} // namespace

HandshakeShare::~HandshakeShare()
{
    // Only the scalar is secret; share_ is sent in the clear, so it is left as it is.
    wipe(scalar_.data(), scalar_.size());
}

bool HandshakeShare::start(const Key &passwordKey, const HandshakeTranscript &t)
{
    // Ties scalar_ and Point to libsodium's sizes, so the raw data() pointers passed below always
    // cover whole values.
    static_assert(crypto_core_ristretto255_SCALARBYTES == 32 &&
                  crypto_core_ristretto255_BYTES == kPointSize);
    Point g;
    if (!generator(passwordKey, t, g))
        return false;
    // Every call draws a new scalar, so calling start again replaces both the scalar and the
    // share.
    crypto_core_ristretto255_scalar_random(scalar_.data());
    bool ok = crypto_scalarmult_ristretto255(share_.data(), scalar_.data(), g.data()) == 0;
    wipe(g.data(), g.size());
    return ok;
}

bool HandshakeShare::finish(const HandshakeTranscript &t,
                            std::span<const uint8_t, kPointSize> theirs, bool weAreClient,
                            Key &sessionKeyOut) const
{
    // A peer that echoes our own share back is refused; the comparison runs in constant time.
    if (sodium_memcmp(theirs.data(), share_.data(), kPointSize) == 0)
        return false;
    uint8_t z[crypto_scalarmult_ristretto255_BYTES];
    // Fails for an invalid encoding and for the identity.
    if (crypto_scalarmult_ristretto255(z, scalar_.data(), theirs.data()) != 0)
        return false;
    // Both sides must hash the shares in the same order. The client passes weAreClient true, so
    // client is its own share_; the module passes false, so client is theirs, which holds the very
    // same bytes.
    const uint8_t *client = weAreClient ? share_.data() : theirs.data();
    const uint8_t *module = weAreClient ? theirs.data() : share_.data();
    crypto_generichash_state st;
    // An unkeyed BLAKE2b whose output length is the size of the session key.
    crypto_generichash_init(&st, nullptr, 0, sessionKeyOut.size());
    blakeField(st, kSessionLabel.data(), kSessionLabel.size());
    blakeField(st, t.nonceModule.data(), t.nonceModule.size());
    blakeField(st, t.nonceClient.data(), t.nonceClient.size());
    // Both sides reach the same z, because a·(b·G) equals b·(a·G).
    blakeField(st, z, sizeof z);
    blakeField(st, client, kPointSize);
    blakeField(st, module, kPointSize);
    crypto_generichash_final(&st, sessionKeyOut.data(), sessionKeyOut.size());
    wipe(z, sizeof z);
    wipe(&st, sizeof st);
    return true;
}

// Keyed with the session key, so only a side that derived the same key can produce a matching
// proof for this session id.
void acceptProof(const Key &sessionKey, uint32_t sessionId, std::span<uint8_t, kProofSize> out)
{
    // The session id goes in big-endian: 0x01020304 hashes as the bytes 01 02 03 04.
    uint8_t id[4] = {uint8_t(sessionId >> 24), uint8_t(sessionId >> 16), uint8_t(sessionId >> 8),
                     uint8_t(sessionId)};
    crypto_generichash_state st;
    crypto_generichash_init(&st, sessionKey.data(), sessionKey.size(), out.size());
    blakeField(st, kAcceptLabel.data(), kAcceptLabel.size());
    blakeField(st, id, sizeof id);
    crypto_generichash_final(&st, out.data(), out.size());
    wipe(&st, sizeof st);
}

} // namespace qxci::proto
