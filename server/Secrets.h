#pragma once
// Random tokens and ids, token hashing and comparisons that do not leak timing. Any thread;
// needs sodium_init() (called by the first use).

#include <string>
#include <string_view>

namespace orvelcloud {

// `bytes` random bytes as unpadded base64url text.
std::string RandomToken(size_t bytes = 32);
// A 28-character account id of letters and digits (about 166 random bits).
std::string RandomUid();
// Hex BLAKE2b-256 of a token: what the store keeps instead of the token.
std::string HashToken(std::string_view token);
bool ConstantTimeEquals(std::string_view a, std::string_view b);
// Base64 of the MD5 digest (the storage metadata's md5Hash).
std::string Md5Base64(std::string_view bytes);
// A random version-4 UUID in its 36-character lower-case form.
std::string RandomUuid();

}  // namespace orvelcloud
