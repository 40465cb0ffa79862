#include "base/crypt.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr UINT kChunk = 1000;
constexpr size_t kTagSize = 16;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kPrefixSize = 7;
constexpr size_t kSaltSize = 16;

constexpr BYTE kFormatVersion = 1;
constexpr BYTE kModePassPhrase = 1;
constexpr BYTE kModeSealed = 2;
constexpr BYTE kCipherAesGcm = 1;
constexpr BYTE kCipherChaCha = 2;

// scrypt cost for new files: N = 2^15, r = 8, p = 1 (32 MiB).
constexpr BYTE kLogN = 15;
constexpr BYTE kScryptR = 8;
constexpr BYTE kScryptP = 1;
// What a file may ask of the reader, so a damaged header cannot demand unbounded work.
constexpr std::uint64_t kMaxScryptMemory = 256ull << 20;

constexpr size_t kPassHeaderSize = 14 + kSaltSize;
constexpr size_t kSealedHeaderBase = 13;
constexpr DWORD kMaxHeaderSize = 2048;

constexpr int kMinRsaBits = 2048;

struct CryptError {
  DWORD code;
};

[[noreturn]] void Throw(HRESULT code) { throw CryptError{static_cast<DWORD>(code)}; }

// Key material that is wiped when it goes.
struct SecretKey {
  unsigned char bytes[kKeySize] = {};
  SecretKey() = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  ~SecretKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
  void operator()(BIO* b) const { BIO_free(b); }
};

const EVP_CIPHER* CipherFor(BYTE id) {
  switch (id) {
    case kCipherAesGcm:
      return EVP_aes_256_gcm();
    case kCipherChaCha:
      return EVP_chacha20_poly1305();
    default:
      return nullptr;
  }
}

void PutLe32(BYTE* p, std::uint32_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}

std::uint32_t GetLe32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads until `count` bytes are in or the file ends.
UINT ReadFull(CFile& file, BYTE* buffer, UINT count) {
  UINT got = 0;
  while (got < count) {
    const UINT n = file.Read(buffer + got, count - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

void Random(BYTE* out, size_t count) {
  if (RAND_bytes(out, static_cast<int>(count)) != 1) Throw(NTE_FAIL);
}

void DeriveKey(LPCSTR passPhrase, const BYTE* salt, BYTE logN, BYTE r, BYTE p, SecretKey& key) {
  const std::uint64_t n = std::uint64_t{1} << logN;
  if (EVP_PBE_scrypt(passPhrase, std::strlen(passPhrase), salt, kSaltSize, n, r, p, kMaxScryptMemory + (4u << 20),
                     key.bytes, kKeySize) != 1) {
    Throw(NTE_FAIL);
  }
}

std::unique_ptr<EVP_PKEY_CTX, CtxFree> OaepContext(EVP_PKEY* pkey, bool encrypt) {
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(pkey, nullptr));
  if (!ctx) Throw(NTE_FAIL);
  const int init = encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get());
  if (init != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1) {
    Throw(NTE_BAD_KEY);
  }
  return ctx;
}

std::vector<BYTE> SealKey(EVP_PKEY* pkey, const SecretKey& key) {
  auto ctx = OaepContext(pkey, true);
  size_t size = 0;
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &size, key.bytes, kKeySize) != 1) Throw(NTE_BAD_KEY);
  std::vector<BYTE> sealed(size);
  if (EVP_PKEY_encrypt(ctx.get(), sealed.data(), &size, key.bytes, kKeySize) != 1) Throw(NTE_BAD_KEY);
  sealed.resize(size);
  return sealed;
}

void UnsealKey(EVP_PKEY* pkey, const BYTE* sealed, size_t sealedSize, SecretKey& key) {
  auto ctx = OaepContext(pkey, false);
  size_t size = 0;
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &size, sealed, sealedSize) != 1) Throw(NTE_BAD_DATA);
  std::vector<BYTE> plain(size);
  const bool ok = EVP_PKEY_decrypt(ctx.get(), plain.data(), &size, sealed, sealedSize) == 1 && size == kKeySize;
  if (ok) std::memcpy(key.bytes, plain.data(), kKeySize);
  OPENSSL_cleanse(plain.data(), plain.size());
  if (!ok) Throw(NTE_BAD_DATA);
}

// One chunk through the cipher; `tag` is written when encrypting and checked when decrypting.
bool CryptChunk(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const SecretKey& key, const BYTE* nonce,
                const std::vector<BYTE>& aad, const BYTE* in, int size, BYTE* out, BYTE* tag, bool encrypt) {
  int n = 0;
  if (EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_CipherInit_ex(ctx, nullptr, nullptr, key.bytes, nonce, encrypt ? 1 : 0) != 1 ||
      EVP_CipherUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) != 1) {
    return false;
  }
  if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize), tag) != 1) return false;
  int total = 0;
  if (size > 0) {
    if (EVP_CipherUpdate(ctx, out, &n, in, size) != 1) return false;
    total = n;
  }
  if (EVP_CipherFinal_ex(ctx, out + total, &n) != 1) return false;
  total += n;
  if (total != size) return false;
  return !encrypt || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
}

void MakeNonce(const BYTE* prefix, std::uint32_t counter, bool last, BYTE* nonce) {
  std::memcpy(nonce, prefix, kPrefixSize);
  nonce[7] = static_cast<BYTE>(counter >> 24);
  nonce[8] = static_cast<BYTE>(counter >> 16);
  nonce[9] = static_cast<BYTE>(counter >> 8);
  nonce[10] = static_cast<BYTE>(counter);
  nonce[11] = last ? 1 : 0;
}

int NoPassword(char*, int, int, void*) { return 0; }

// Cuts the output back to where it started, when it was written at its end.
void Rollback(CFile& output, ULONGLONG start, bool atEnd) {
  if (!atEnd) return;
  try {
    output.SetLength(start);
    output.Seek(static_cast<LONGLONG>(start), CFile::begin);
  } catch (const CException&) {
  }
}

// Runs one encryption or decryption: turns every failure into a last-error code.
template <typename Work>
DWORD Guarded(CFile& output, Work&& work) {
  ULONGLONG start = 0;
  bool atEnd = false;
  try {
    start = output.GetPosition();
    atEnd = start == output.GetLength();
  } catch (const CFileException& e) {
    return e.m_lOsError != -1 ? static_cast<DWORD>(e.m_lOsError) : static_cast<DWORD>(ERROR_GEN_FAILURE);
  } catch (const CException&) {
    return static_cast<DWORD>(ERROR_GEN_FAILURE);
  }
  DWORD error = 0;
  try {
    work();
    return 0;
  } catch (const CryptError& e) {
    error = e.code;
  } catch (const CFileException& e) {
    error = e.m_lOsError != -1 ? static_cast<DWORD>(e.m_lOsError) : static_cast<DWORD>(ERROR_GEN_FAILURE);
  } catch (const CMemoryException&) {
    error = static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
  } catch (const CException&) {
    error = static_cast<DWORD>(ERROR_GEN_FAILURE);
  } catch (const std::bad_alloc&) {
    error = static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
  }
  ERR_clear_error();
  Rollback(output, start, atEnd);
  return error;
}

}  // namespace

CCrypt::CCrypt(BOOL blockCipher) : m_blockCipher(blockCipher ? TRUE : FALSE) {
  m_available = CipherFor(m_blockCipher ? kCipherAesGcm : kCipherChaCha) != nullptr ? TRUE : FALSE;
}

CCrypt::~CCrypt() { EVP_PKEY_free(static_cast<EVP_PKEY*>(m_exchangeKey)); }

BOOL CCrypt::Fail(DWORD error) {
  m_lastError = error;
  return FALSE;
}

BOOL CCrypt::InitProvider() {
  if (!m_available) return Fail(static_cast<DWORD>(NTE_BAD_ALGID));
  if (RAND_status() != 1) return Fail(static_cast<DWORD>(NTE_FAIL));
  return TRUE;
}

BOOL CCrypt::SetExchangeKey(const std::string& pem) {
  std::unique_ptr<BIO, CtxFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return Fail(static_cast<DWORD>(NTE_FAIL));
  bool isPrivate = true;
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr);
  if (!key) {
    isPrivate = false;
    BIO_reset(bio.get());
    key = PEM_read_bio_PUBKEY(bio.get(), nullptr, NoPassword, nullptr);
  }
  ERR_clear_error();
  if (!key || !EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_get_bits(key) < kMinRsaBits) {
    EVP_PKEY_free(key);
    return Fail(static_cast<DWORD>(NTE_BAD_KEY));
  }
  EVP_PKEY_free(static_cast<EVP_PKEY*>(m_exchangeKey));
  m_exchangeKey = key;
  m_exchangePrivate = isPrivate ? TRUE : FALSE;
  return TRUE;
}

BOOL CCrypt::EncryptFile(CFile& input, CFile& output, LPCSTR passPhrase) {
  if (!m_available) return Fail(static_cast<DWORD>(NTE_BAD_ALGID));
  if (passPhrase && !*passPhrase) return Fail(static_cast<DWORD>(NTE_BAD_KEY));
  if (!passPhrase && !m_exchangeKey) return Fail(static_cast<DWORD>(NTE_NO_KEY));

  const BYTE cipherId = m_blockCipher ? kCipherAesGcm : kCipherChaCha;
  const EVP_CIPHER* cipher = CipherFor(cipherId);
  const DWORD error = Guarded(output, [&] {
    SecretKey key;
    std::vector<BYTE> header(11);
    header[0] = kFormatVersion;
    header[1] = passPhrase ? kModePassPhrase : kModeSealed;
    header[2] = cipherId;
    header[3] = 0;
    Random(&header[4], kPrefixSize);
    if (passPhrase) {
      BYTE salt[kSaltSize];
      Random(salt, sizeof salt);
      header.insert(header.end(), {kLogN, kScryptR, kScryptP});
      header.insert(header.end(), salt, salt + sizeof salt);
      DeriveKey(passPhrase, salt, kLogN, kScryptR, kScryptP, key);
    } else {
      Random(key.bytes, kKeySize);
      const std::vector<BYTE> sealed = SealKey(static_cast<EVP_PKEY*>(m_exchangeKey), key);
      header.push_back(static_cast<BYTE>(sealed.size()));
      header.push_back(static_cast<BYTE>(sealed.size() >> 8));
      header.insert(header.end(), sealed.begin(), sealed.end());
    }
    std::vector<BYTE> aad(4);
    PutLe32(aad.data(), static_cast<std::uint32_t>(header.size()));
    aad.insert(aad.end(), header.begin(), header.end());
    output.Write(aad.data(), static_cast<UINT>(aad.size()));

    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) Throw(NTE_FAIL);
    std::vector<BYTE> plain(kChunk);
    std::vector<BYTE> sealedChunk(kChunk + kTagSize);
    BYTE nonce[kNonceSize];
    for (std::uint32_t counter = 0;; ++counter) {
      const UINT got = ReadFull(input, plain.data(), kChunk);
      const bool last = got < kChunk;
      if (!last && counter == UINT32_MAX) Throw(NTE_BAD_DATA);  // beyond what the nonce can count
      MakeNonce(&header[4], counter, last, nonce);
      if (!CryptChunk(ctx.get(), cipher, key, nonce, aad, plain.data(), static_cast<int>(got), sealedChunk.data(),
                      sealedChunk.data() + got, true)) {
        Throw(NTE_FAIL);
      }
      output.Write(sealedChunk.data(), static_cast<UINT>(got + kTagSize));
      if (last) break;
    }
    OPENSSL_cleanse(plain.data(), plain.size());
  });
  if (error) return Fail(error);
  m_lastError = 0;
  return TRUE;
}

BOOL CCrypt::DecryptFile(CFile& input, CFile& output, LPCSTR passPhrase) {
  const DWORD error = Guarded(output, [&] {
    std::vector<BYTE> aad(4);
    if (ReadFull(input, aad.data(), 4) != 4) Throw(NTE_BAD_DATA);
    const std::uint32_t headerSize = GetLe32(aad.data());
    const ULONGLONG position = input.GetPosition();
    const ULONGLONG length = input.GetLength();
    const ULONGLONG remaining = length > position ? length - position : 0;
    if (headerSize < 11 || headerSize > kMaxHeaderSize || headerSize > remaining) Throw(NTE_BAD_DATA);
    std::vector<BYTE> header(headerSize);
    if (ReadFull(input, header.data(), headerSize) != headerSize) Throw(NTE_BAD_DATA);
    aad.insert(aad.end(), header.begin(), header.end());

    const EVP_CIPHER* cipher = CipherFor(header[2]);
    if (header[0] != kFormatVersion || header[3] != 0) Throw(NTE_BAD_DATA);
    if (!cipher) Throw(NTE_BAD_ALGID);

    SecretKey key;
    if (header[1] == kModePassPhrase) {
      if (headerSize != kPassHeaderSize) Throw(NTE_BAD_DATA);
      const BYTE logN = header[11], r = header[12], p = header[13];
      if (logN < 10 || logN > 24 || r < 1 || r > 32 || p < 1 || p > 4 ||
          (std::uint64_t{128} * r << logN) > kMaxScryptMemory) {
        Throw(NTE_BAD_DATA);
      }
      if (!passPhrase || !*passPhrase) Throw(NTE_NO_KEY);
      DeriveKey(passPhrase, &header[14], logN, r, p, key);
    } else if (header[1] == kModeSealed) {
      if (headerSize < kSealedHeaderBase) Throw(NTE_BAD_DATA);
      const size_t sealedSize = header[11] | (static_cast<size_t>(header[12]) << 8);
      if (headerSize != kSealedHeaderBase + sealedSize) Throw(NTE_BAD_DATA);
      if (!m_exchangeKey || !m_exchangePrivate) Throw(NTE_NO_KEY);
      UnsealKey(static_cast<EVP_PKEY*>(m_exchangeKey), &header[kSealedHeaderBase], sealedSize, key);
    } else {
      Throw(NTE_BAD_DATA);
    }

    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) Throw(NTE_FAIL);
    std::vector<BYTE> sealedChunk(kChunk + kTagSize);
    std::vector<BYTE> plain(kChunk);
    BYTE nonce[kNonceSize];
    for (std::uint32_t counter = 0;; ++counter) {
      const UINT got = ReadFull(input, sealedChunk.data(), static_cast<UINT>(sealedChunk.size()));
      if (got < kTagSize) Throw(NTE_BAD_DATA);  // cut off
      const bool last = got < sealedChunk.size();
      if (!last && counter == UINT32_MAX) Throw(NTE_BAD_DATA);
      const UINT size = static_cast<UINT>(got - kTagSize);
      MakeNonce(&header[4], counter, last, nonce);
      if (!CryptChunk(ctx.get(), cipher, key, nonce, aad, sealedChunk.data(), static_cast<int>(size), plain.data(),
                      sealedChunk.data() + size, false)) {
        Throw(NTE_BAD_DATA);
      }
      output.Write(plain.data(), size);
      if (last) break;
    }
    OPENSSL_cleanse(plain.data(), plain.size());
  });
  if (error) return Fail(error);
  m_lastError = 0;
  return TRUE;
}
