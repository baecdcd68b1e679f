/*
 * Makes random tokens and ids and hashes or compares secrets with libsodium, using OpenSSL only
 * for MD5. Each public function calls EnsureSodium first, so callers need no set-up step. Beyond
 * that one-time start the functions share no state of their own.
 */
#include "Secrets.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace orvelcloud {

namespace {

// Threads that arrive during the first call wait until it has finished. sodium_init() returns 1
// when the library is already initialised, so only a negative result is a failure.
void EnsureSodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no safe randomness: nothing may continue
  });
}

}  // namespace

std::string RandomToken(size_t bytes) {
  EnsureSodium();
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  // The encoded length includes the closing NUL: 32 bytes need 43 characters and 1 more. The
  // resize below cuts it off.
  std::string text(sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  text.resize(text.find('\0'));
  // Wipes the raw bytes before the vector's memory is freed; the returned text is the caller's to
  // protect.
  sodium_memzero(raw.data(), raw.size());
  return text;
}

std::string RandomUid() {
  EnsureSodium();
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string uid(28, 'A');
  // randombytes_uniform picks without the bias a plain modulo would give. The 62 leaves out the
  // literal's closing NUL.
  for (char& c : uid) c = kAlphabet[randombytes_uniform(62)];
  return uid;
}

std::string HashToken(std::string_view token) {
  EnsureSodium();
  unsigned char digest[32];
  // No key is used, so the same token always gives the same hash and can be looked up by it.
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex, 64);
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  EnsureSodium();
  // Compare digests so the length of the secret does not show either.
  unsigned char da[32];
  unsigned char db[32];
  crypto_generichash(da, sizeof da, reinterpret_cast<const unsigned char*>(a.data()), a.size(), nullptr, 0);
  crypto_generichash(db, sizeof db, reinterpret_cast<const unsigned char*>(b.data()), b.size(), nullptr, 0);
  // sodium_memcmp needs equal lengths, which the two 32-byte digests provide.
  return sodium_memcmp(da, db, sizeof da) == 0;
}

std::string Md5Base64(std::string_view bytes) {
  EnsureSodium();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  // MD5 gives 16 bytes, so the padded text is 24 characters long.
  std::string text(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), digest, length, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  return text;
}

std::string RandomUuid() {
  EnsureSodium();
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // Sets the version digit to 4 and keeps the low four random bits: 0xab becomes 0x4b.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  // Sets the top two bits to 10, the standard variant: 0xff becomes 0xbf, so this group starts
  // with 8, 9, a or b.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

}  // namespace orvelcloud
