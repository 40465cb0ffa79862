#include "mail/common/storedsecret.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "mail/common/codedecode.h"
#include "mail/common/programfolder.h"
#include "platform/vcl/sysutils.h"

namespace mail {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

std::mutex gKeyMutex;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Reads the key; creates it when missing and `create` is set. Empty on failure.
std::string LoadKey(bool create, std::string& error) {
  std::lock_guard<std::mutex> lock(gKeyMutex);
  const std::string path = StoredSecretKeyPath();
  std::string key;
  if (vcl::ReadFileBytes(path, key)) {
    if (key.size() == kKeySize) return key;
    error = "the key file " + path + " is damaged";
    return {};
  }
  if (errno != ENOENT) {
    error = "cannot read the key file " + path + ": " + vcl::LastErrorText();
    return {};
  }
  if (!create) {
    error = "the key file " + path + " is missing";
    return {};
  }
  key.resize(kKeySize);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(kKeySize)) != 1) {
    error = "no random bytes for a key";
    return {};
  }
  // Written under a temporary name and linked into place, so no reader ever sees half a key and
  // a key that appeared meanwhile is never replaced.
  const std::string temp = path + ".new" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot create the key file " + path + ": " + vcl::LastErrorText();
    return {};
  }
  const bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                       ::fsync(fd) == 0;
  ::close(fd);
  const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
  const int linkErrno = errno;
  ::unlink(temp.c_str());
  if (!linked) {
    if (written && linkErrno == EEXIST && vcl::ReadFileBytes(path, key) && key.size() == kKeySize) return key;
    error = "cannot create the key file " + path;
    return {};
  }
  return key;
}

}  // namespace

std::string StoredSecretKeyPath() { return ProgramFile("stored-secrets.key"); }

bool IsSealedPassword(std::string_view stored) {
  return stored.size() >= 1 + kNonceSize + kTagSize && stored[0] == kPasswordSealedMarker;
}

std::string SealStoredPassword(std::string_view plain) {
  if (plain.empty()) return {};
  std::string error;
  const std::string key = LoadKey(true, error);
  if (key.empty()) throw vcl::EWriteError("Cannot seal a password: " + error);

  std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
  out[0] = kPasswordSealedMarker;
  auto* nonce = reinterpret_cast<unsigned char*>(out.data() + 1);
  auto* cipher = nonce + kNonceSize;
  auto* tag = cipher + plain.size();
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) throw vcl::EWriteError("Cannot seal a password: no nonce");

  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  const auto* aad = reinterpret_cast<const unsigned char*>(out.data());
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad, 1) == 1 &&
      EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
  if (!ok) throw vcl::EWriteError("Cannot seal a password: cipher failure");
  return out;
}

TStoredPasswordForm OpenStoredPassword(std::string_view stored, std::string& plain) {
  plain.clear();
  if (!IsSealedPassword(stored)) {
    plain = std::string(stored);
    return TStoredPasswordForm::Plain;
  }
  std::string error;
  const std::string key = LoadKey(false, error);
  if (key.empty()) return TStoredPasswordForm::Unreadable;

  const auto* nonce = reinterpret_cast<const unsigned char*>(stored.data() + 1);
  const auto* cipher = nonce + kNonceSize;
  const size_t cipherLen = stored.size() - 1 - kNonceSize - kTagSize;
  std::string tag(stored.substr(stored.size() - kTagSize));
  std::string out(cipherLen, '\0');
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  int total = 0;
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(stored.data()), 1) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, cipher,
                        static_cast<int>(cipherLen)) == 1 &&
      (total = len, EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1) &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &len) == 1;
  if (!ok) return TStoredPasswordForm::Unreadable;
  out.resize(static_cast<size_t>(total + len));
  plain = std::move(out);
  return TStoredPasswordForm::Sealed;
}

std::string OpenAnyStoredPassword(std::string_view stored, std::string_view keyText) {
  if (stored.empty()) return {};
  if (IsSealedPassword(stored)) {
    std::string plain;
    OpenStoredPassword(stored, plain);
    return plain;
  }
  if (stored[0] == kPasswordCodedMarker) return CodeStoredPassword(stored, keyText, false);
  if (stored[0] == kPasswordPlainMarker) return std::string(stored.substr(1));
  return std::string(stored);
}

}  // namespace mail
