/*
 * Computes a file's SHA-256 with libsodium's streaming hash and returns it as lower-case hex. The
 * file is read in 64 KiB blocks, so a large image never has to fit in memory.
 */
#include "file_digest.h"

#include <sodium.h>

#include <fstream>
#include <vector>

namespace qxcli {

std::optional<std::string> sha256OfFile(const std::string &path)
{
    // libsodium must be initialised before it is used; a failed initialisation gives nullopt, just
    // as an unreadable file does.
    if (sodium_init() < 0)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> buffer(64 * 1024);
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        // gcount catches the short last block: read fails on it and ends the loop, but the bytes
        // it got are still hashed.
        const auto n = in.gcount();
        if (n > 0)
            crypto_hash_sha256_update(&state,
                                      reinterpret_cast<const unsigned char *>(buffer.data()),
                                      static_cast<unsigned long long>(n));
    }
    // bad() marks a real read error; eof and fail alone are the normal end of the file.
    if (in.bad())
        return std::nullopt;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex);
}

} // namespace qxcli
