// File encryption with an authenticated cipher.
//
// CCrypt encrypts everything from a file's current position to its end into another file, either
// under a key derived from a pass phrase or under a random session key that is stored with the
// output sealed with an RSA exchange key (the receiver's public key; only the holder of the
// private key can decrypt). No key or pass phrase is built in and nothing is kept in any key
// store: both come from the caller, who reads them from the settings. Key material is wiped
// after use and never logged.
//
// Output: [uint32 header length][header][cipher text]. Header (little-endian):
//   0      format version, 1
//   1      key mode: 1 pass phrase, 2 sealed session key
//   2      cipher: 1 AES-256-GCM (block-cipher object), 2 ChaCha20-Poly1305 (stream-cipher object)
//   3      0
//   4..10  nonce prefix, 7 random bytes
//   mode 1: 11 log2 of the scrypt cost N, 12 r, 13 p, 14..29 salt (16 random bytes)
//   mode 2: 11..12 length W of the sealed key, then W bytes: RSA-OAEP (SHA-256) of the 32-byte key
// The cipher text is the input in chunks of 1000 bytes, the last one shorter (possibly empty);
// each chunk is followed by its 16-byte tag. Chunk i uses the nonce prefix, i as a big-endian
// uint32 and 1 for the last chunk (else 0); the length field and header are the associated data
// of every chunk. So any change, reordering or truncation fails decryption, and a wrong pass
// phrase fails on the first chunk before anything is written.
//
// One object is used by one thread at a time.
#pragma once

#include <string>

#include "platform/mfc/file.h"
#include "platform/win/types.h"

class CCrypt {
 public:
  // Nonzero: AES-256-GCM; zero: ChaCha20-Poly1305.
  explicit CCrypt(BOOL blockCipher);
  virtual ~CCrypt();
  CCrypt(const CCrypt&) = delete;
  CCrypt& operator=(const CCrypt&) = delete;

  // 1 when the cipher and the random source are usable, else 0 (last error NTE_BAD_ALGID or
  // NTE_FAIL). Creates nothing.
  BOOL InitProvider();
  BOOL Initialize() { return InitProvider(); }

  // The RSA exchange key in PEM form: a public key (enough to encrypt) or an unencrypted private
  // key (needed to decrypt). At least 2048 bits. 0 with NTE_BAD_KEY for anything else.
  BOOL SetExchangeKey(const std::string& pem);

  // Encrypts `input` from its position to its end into `output` at its position. With a pass
  // phrase (not empty) its key is derived with scrypt and a random salt; without one (null) a
  // random session key is sealed with the exchange key (NTE_NO_KEY when none is set). 1 on
  // success; 0 with the last error kept, and the output cut back to where it started when it
  // was written at its end. File exceptions of either file count as failures.
  BOOL EncryptFile(CFile& input, CFile& output, LPCSTR passPhrase);
  // The reverse: writes the plain text of `input` into `output`. The header decides the cipher
  // and the key mode; a pass-phrase file needs the pass phrase, a sealed one the private key.
  // 0 with NTE_BAD_DATA for a damaged file or a wrong pass phrase or key; only verified chunks
  // are written, and on failure the output is cut back as for EncryptFile.
  BOOL DecryptFile(CFile& input, CFile& output, LPCSTR passPhrase);

  // NTE_* codes of the cryptography, or the Win32 code of a file failure.
  DWORD GetLastError() const { return m_lastError; }
  BOOL IsAvailable() const { return m_available; }

 private:
  BOOL Fail(DWORD error);

  BOOL m_available = FALSE;
  BOOL m_blockCipher = FALSE;
  DWORD m_lastError = 0;
  void* m_exchangeKey = nullptr;  // EVP_PKEY
  BOOL m_exchangePrivate = FALSE;
};
