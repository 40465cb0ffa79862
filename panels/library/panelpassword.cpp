// The author password: kept as a salted PBKDF2-SHA256 hash, never as the text itself.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "panels/library/panel.h"

namespace {

constexpr int kIterations = 100000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
constexpr const char* kPrefix = "pbkdf2-sha256$";

std::string Hex(const unsigned char* bytes, int n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

bool Unhex(const std::string& text, unsigned char* out, int n) {
  if (static_cast<int>(text.size()) != 2 * n) return false;
  for (int i = 0; i < 2 * n; ++i) {
    const char c = text[static_cast<std::size_t>(i)];
    int v = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
    if (v < 0) return false;
    if (i % 2 == 0)
      out[i / 2] = static_cast<unsigned char>(v << 4);
    else
      out[i / 2] |= static_cast<unsigned char>(v);
  }
  return true;
}

bool Derive(const char* text, const unsigned char* salt, int iterations, unsigned char* hash) {
  return PKCS5_PBKDF2_HMAC(text, static_cast<int>(std::strlen(text)), salt, kSaltBytes, iterations, EVP_sha256(),
                           kHashBytes, hash) == 1;
}

// "pbkdf2-sha256$<iterations>$<salt>$<hash>", the fields parsed.
bool Parse(const std::string& stored, int* iterations, unsigned char* salt, unsigned char* hash) {
  if (stored.compare(0, std::strlen(kPrefix), kPrefix) != 0) return false;
  const std::size_t a = std::strlen(kPrefix);
  const std::size_t b = stored.find('$', a);
  if (b == std::string::npos) return false;
  const std::size_t c = stored.find('$', b + 1);
  if (c == std::string::npos) return false;
  const std::string count = stored.substr(a, b - a);
  if (count.empty() || count.size() > 7 || count.find_first_not_of("0123456789") != std::string::npos) return false;
  *iterations = std::stoi(count);
  if (*iterations < 1 || *iterations > 1000000) return false;
  return Unhex(stored.substr(b + 1, c - b - 1), salt, kSaltBytes) && Unhex(stored.substr(c + 1), hash, kHashBytes);
}

}  // namespace

bool IsPanelPasswordHash(const std::string& stored) {
  int iterations = 0;
  unsigned char salt[kSaltBytes];
  unsigned char hash[kHashBytes];
  return Parse(stored, &iterations, salt, hash);
}

void CPanel::SetPassword(const char* text) {
  while (text && *text == ' ') ++text;
  m_password.clear();
  if (text == nullptr || *text == 0) return;
  unsigned char salt[kSaltBytes];
  unsigned char hash[kHashBytes];
  if (RAND_bytes(salt, kSaltBytes) != 1 || !Derive(text, salt, kIterations, hash)) return;
  m_password = kPrefix + std::to_string(kIterations) + "$" + Hex(salt, kSaltBytes) + "$" + Hex(hash, kHashBytes);
}

void CPanel::SetPasswordHash(const std::string& stored) {
  if (IsPanelPasswordHash(stored))
    m_password = stored;
  else
    SetPassword(stored.c_str());  // older files hold the text itself
}

bool CPanel::CheckPassword(const char* text) const {
  if (m_password.empty()) return true;
  if (text == nullptr) return false;
  while (*text == ' ') ++text;
  int iterations = 0;
  unsigned char salt[kSaltBytes];
  unsigned char stored[kHashBytes];
  unsigned char given[kHashBytes];
  if (!Parse(m_password, &iterations, salt, stored) || !Derive(text, salt, iterations, given)) return false;
  return CRYPTO_memcmp(stored, given, kHashBytes) == 0;
}
