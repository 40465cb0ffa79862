#include "base/crypt.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/mfc/memfile.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<BYTE>;

Bytes Pattern(size_t size) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<BYTE>((i * 131 + 7) & 0xFF);
  return b;
}

void Fill(CMemFile& file, const Bytes& bytes) {
  if (!bytes.empty()) file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
  file.SeekToBegin();
}

Bytes Contents(CFile& file) {
  Bytes bytes(static_cast<size_t>(file.GetLength()));
  file.SeekToBegin();
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
  return bytes;
}

Bytes Encrypt(CCrypt& crypt, const Bytes& plain, LPCSTR passPhrase) {
  CMemFile in, out;
  Fill(in, plain);
  EXPECT_TRUE(crypt.EncryptFile(in, out, passPhrase)) << std::hex << crypt.GetLastError();
  return Contents(out);
}

// Decrypts into an output that already holds a prefix, so a failure can be seen to cut back.
bool Decrypt(CCrypt& crypt, const Bytes& cipher, LPCSTR passPhrase, Bytes& plain) {
  CMemFile in, out;
  Fill(in, cipher);
  const Bytes prefix = {'p', 'r', 'e'};
  out.Write(prefix.data(), 3);
  const bool ok = crypt.DecryptFile(in, out, passPhrase) != FALSE;
  const Bytes all = Contents(out);
  EXPECT_GE(all.size(), 3u);
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 3), prefix);
  plain.assign(all.begin() + 3, all.end());
  if (!ok) {
    EXPECT_TRUE(plain.empty()) << "a failed decryption left " << plain.size() << " bytes";
  }
  return ok;
}

struct KeyPair {
  std::string publicPem;
  std::string privatePem;
};

KeyPair MakeKeyPair(unsigned bits) {
  EVP_PKEY* key = EVP_RSA_gen(bits);
  KeyPair pair;
  if (!key) return pair;
  BIO* pub = BIO_new(BIO_s_mem());
  BIO* priv = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(pub, key);
  PEM_write_bio_PrivateKey(priv, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(pub, &data);
  pair.publicPem.assign(data, static_cast<size_t>(n));
  n = BIO_get_mem_data(priv, &data);
  pair.privatePem.assign(data, static_cast<size_t>(n));
  BIO_free(pub);
  BIO_free(priv);
  EVP_PKEY_free(key);
  return pair;
}

// Generated once for the whole run; no key is kept in the sources.
const KeyPair& Receiver() {
  static const KeyPair pair = MakeKeyPair(2048);
  return pair;
}
const KeyPair& Stranger() {
  static const KeyPair pair = MakeKeyPair(2048);
  return pair;
}

constexpr size_t kPassHeader = 4 + 30;

TEST(CryptTest, PassPhraseRoundTripsAcrossChunkBoundaries) {
  for (BOOL block : {TRUE, FALSE}) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{999}, size_t{1000}, size_t{1001}, size_t{2500}}) {
      SCOPED_TRACE(std::string(block ? "block" : "stream") + " size " + std::to_string(size));
      CCrypt crypt(block);
      ASSERT_TRUE(crypt.InitProvider());
      const Bytes plain = Pattern(size);
      const Bytes cipher = Encrypt(crypt, plain, "report phrase");
      // Header, then every 1000-byte chunk and the short last one, each with its tag.
      const size_t chunks = size / 1000 + 1;
      EXPECT_EQ(cipher.size(), kPassHeader + size + 16 * chunks);
      EXPECT_EQ(cipher[4 + 2], block ? 1 : 2);
      Bytes back;
      CCrypt reader(!block);  // the header, not the object, decides the cipher
      ASSERT_TRUE(Decrypt(reader, cipher, "report phrase", back)) << std::hex << reader.GetLastError();
      EXPECT_EQ(back, plain);
    }
  }
}

TEST(CryptTest, SameInputEncryptsDifferentlyEachTime) {
  CCrypt crypt(FALSE);
  const Bytes plain(3000, 'A');
  const Bytes a = Encrypt(crypt, plain, "phrase");
  const Bytes b = Encrypt(crypt, plain, "phrase");
  EXPECT_NE(a, b);
  // No run of the plain text shows through.
  const std::string text(a.begin(), a.end());
  EXPECT_EQ(text.find(std::string(16, 'A')), std::string::npos);
}

TEST(CryptTest, WrongOrMissingPassPhraseFailsCleanly) {
  CCrypt crypt(TRUE);
  const Bytes cipher = Encrypt(crypt, Pattern(1500), "right");
  Bytes back;
  EXPECT_FALSE(Decrypt(crypt, cipher, "wrong", back));
  EXPECT_EQ(crypt.GetLastError(), static_cast<DWORD>(NTE_BAD_DATA));
  EXPECT_FALSE(Decrypt(crypt, cipher, nullptr, back));
  EXPECT_EQ(crypt.GetLastError(), static_cast<DWORD>(NTE_NO_KEY));
  EXPECT_TRUE(Decrypt(crypt, cipher, "right", back));
  EXPECT_EQ(crypt.GetLastError(), 0u);
}

TEST(CryptTest, EmptyPassPhraseIsRefused) {
  CCrypt crypt(FALSE);
  CMemFile in, out;
  Fill(in, Pattern(10));
  EXPECT_FALSE(crypt.EncryptFile(in, out, ""));
  EXPECT_EQ(crypt.GetLastError(), static_cast<DWORD>(NTE_BAD_KEY));
  EXPECT_EQ(out.GetLength(), 0u);
}

TEST(CryptTest, AnyChangeOrCutIsDetected) {
  CCrypt crypt(TRUE);
  ASSERT_TRUE(crypt.SetExchangeKey(Receiver().privatePem));
  const Bytes plain = Pattern(2100);
  const Bytes cipher = Encrypt(crypt, plain, nullptr);
  ASSERT_GT(cipher.size(), 2100u);
  Bytes back;
  ASSERT_TRUE(Decrypt(crypt, cipher, nullptr, back));
  ASSERT_EQ(back, plain);

  // Every cut, including at the chunk boundaries.
  for (size_t cut = 0; cut < cipher.size(); ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_FALSE(Decrypt(crypt, Bytes(cipher.begin(), cipher.begin() + cut), nullptr, back));
  }
  // One flipped bit in every region: length, header, sealed key, each chunk and each tag.
  const size_t header = 4 + 13 + 256;
  for (size_t pos : {size_t{0}, size_t{4}, size_t{6}, size_t{8}, size_t{20}, header - 1, header, header + 999,
                     header + 1000, header + 1015, header + 1016, cipher.size() - 17, cipher.size() - 1}) {
    SCOPED_TRACE(pos);
    Bytes bad = cipher;
    bad[pos] ^= 0x01;
    EXPECT_FALSE(Decrypt(crypt, bad, nullptr, back));
  }
  // Two chunks swapped.
  Bytes swapped = cipher;
  std::swap_ranges(swapped.begin() + header, swapped.begin() + header + 1016, swapped.begin() + header + 1016);
  EXPECT_FALSE(Decrypt(crypt, swapped, nullptr, back));
  // Anything after the end.
  Bytes longer = cipher;
  longer.push_back(0);
  EXPECT_FALSE(Decrypt(crypt, longer, nullptr, back));
}

TEST(CryptTest, DamagedHeadersAskForNothingUnbounded) {
  CCrypt crypt(FALSE);
  Bytes cipher = Encrypt(crypt, Pattern(50), "phrase");
  Bytes back;
  struct Case {
    size_t pos;
    BYTE value;
  };
  const Case cases[] = {
      {0, 0xFF},  {3, 0xFF},        // header length beyond the file
      {4, 2},                        // unknown format version
      {5, 9},                        // unknown key mode
      {6, 7},                        // unknown cipher
      {4 + 11, 40},                  // scrypt cost far beyond the limit
      {4 + 12, 0},                   // r = 0
      {4 + 13, 200},                 // p too large
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    Bytes bad = cipher;
    bad[c.pos] = c.value;
    EXPECT_FALSE(Decrypt(crypt, bad, "phrase", back));
    EXPECT_NE(crypt.GetLastError(), 0u);
  }
}

TEST(CryptTest, SealedSessionKeyNeedsTheReceiversPrivateKey) {
  CCrypt sender(FALSE);
  CMemFile in, out;
  Fill(in, Pattern(10));
  EXPECT_FALSE(sender.EncryptFile(in, out, nullptr));  // no exchange key set
  EXPECT_EQ(sender.GetLastError(), static_cast<DWORD>(NTE_NO_KEY));
  EXPECT_EQ(out.GetLength(), 0u);

  ASSERT_TRUE(sender.SetExchangeKey(Receiver().publicPem));
  const Bytes plain = Pattern(1234);
  const Bytes cipher = Encrypt(sender, plain, nullptr);
  Bytes back;
  EXPECT_FALSE(Decrypt(sender, cipher, nullptr, back));  // a public key cannot open it
  EXPECT_EQ(sender.GetLastError(), static_cast<DWORD>(NTE_NO_KEY));

  CCrypt stranger(FALSE);
  ASSERT_TRUE(stranger.SetExchangeKey(Stranger().privatePem));
  EXPECT_FALSE(Decrypt(stranger, cipher, nullptr, back));
  EXPECT_EQ(stranger.GetLastError(), static_cast<DWORD>(NTE_BAD_DATA));

  CCrypt receiver(TRUE);
  ASSERT_TRUE(receiver.SetExchangeKey(Receiver().privatePem));
  ASSERT_TRUE(Decrypt(receiver, cipher, nullptr, back));
  EXPECT_EQ(back, plain);
}

TEST(CryptTest, ExchangeKeyMustBeAnRsaKeyOfAtLeast2048Bits) {
  CCrypt crypt(TRUE);
  EXPECT_FALSE(crypt.SetExchangeKey("not a key"));
  EXPECT_EQ(crypt.GetLastError(), static_cast<DWORD>(NTE_BAD_KEY));
  EXPECT_FALSE(crypt.SetExchangeKey(MakeKeyPair(1024).publicPem));
  EXPECT_EQ(crypt.GetLastError(), static_cast<DWORD>(NTE_BAD_KEY));
  // An encrypted private key is refused rather than prompting for its pass phrase.
  EVP_PKEY* key = EVP_RSA_gen(2048);
  ASSERT_NE(key, nullptr);
  BIO* bio = BIO_new(BIO_s_mem());
  char secret[] = "kp";
  PEM_write_bio_PrivateKey(bio, key, EVP_aes_256_cbc(), nullptr, 0, nullptr, secret);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  EXPECT_FALSE(crypt.SetExchangeKey(std::string(data, static_cast<size_t>(n))));
  BIO_free(bio);
  EVP_PKEY_free(key);
}

TEST(CryptTest, WorksFromTheCurrentPositionsOfBothFiles) {
  CCrypt crypt(FALSE);
  const Bytes plain = Pattern(700);
  CMemFile in, out;
  const Bytes skipped = {'s', 'k', 'i', 'p'};
  in.Write(skipped.data(), 4);
  in.Write(plain.data(), static_cast<UINT>(plain.size()));
  in.Seek(4, CFile::begin);
  const Bytes head = {'H', 'D'};
  out.Write(head.data(), 2);
  ASSERT_TRUE(crypt.EncryptFile(in, out, "phrase"));
  const Bytes all = Contents(out);
  ASSERT_EQ(Bytes(all.begin(), all.begin() + 2), head);
  Bytes back;
  ASSERT_TRUE(Decrypt(crypt, Bytes(all.begin() + 2, all.end()), "phrase", back));
  EXPECT_EQ(back, plain);
}

TEST(CryptTest, FileFailureIsReportedAndCaught) {
  std::string templ = (fs::temp_directory_path() / "kvcrypt-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  const fs::path dir = templ;
  const fs::path target = dir / "report.clg";
  std::ofstream(target) << "";
  {
    CFile readOnly(target.string().c_str(), CFile::modeRead);
    CMemFile in;
    Fill(in, Pattern(100));
    CCrypt crypt(FALSE);
    EXPECT_FALSE(crypt.EncryptFile(in, readOnly, "phrase"));
    EXPECT_EQ(crypt.GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  // A real file round trip as the problem report uses it.
  {
    CFile out(target.string().c_str(), CFile::modeCreate | CFile::modeWrite);
    CMemFile in;
    Fill(in, Pattern(4000));
    CCrypt crypt(FALSE);
    ASSERT_TRUE(crypt.Initialize());
    ASSERT_TRUE(crypt.EncryptFile(in, out, "phrase"));
  }
  {
    CFile in(target.string().c_str(), CFile::modeRead);
    CMemFile out;
    CCrypt crypt(TRUE);
    ASSERT_TRUE(crypt.DecryptFile(in, out, "phrase"));
    EXPECT_EQ(Contents(out), Pattern(4000));
  }
  fs::remove_all(dir);
}

}  // namespace
