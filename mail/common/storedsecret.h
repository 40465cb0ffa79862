// Passwords at rest: sealed with AES-256-GCM under a key file of the program's folder.
//
// The key file (32 random bytes) is created with mode 0600 the first time a password is sealed
// and never rewritten: replacing it would make every sealed password unreadable. A sealed value
// is the marker byte 5, a fresh 12-byte nonce, the ciphertext and the 16-byte tag, so it never
// looks like the older stored forms (plain text, or the client's markers 3 and 4), which still
// read as they are. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace mail {

constexpr char kPasswordSealedMarker = '\x05';

// The key file of the current program folder.
std::string StoredSecretKeyPath();

// The sealed form of a password; an empty password stays empty. Throws vcl::EWriteError when
// the key file cannot be read or created (nothing is ever stored unsealed instead).
std::string SealStoredPassword(std::string_view plain);

enum class TStoredPasswordForm {
  Plain,       // an older form, taken as it is
  Sealed,      // opened with the key file
  Unreadable,  // sealed, but the key file is missing or does not open it
};
// Opens a stored password. `plain` receives the password (empty when unreadable).
TStoredPasswordForm OpenStoredPassword(std::string_view stored, std::string& plain);

bool IsSealedPassword(std::string_view stored);

// A stored password in any of its forms to plain text: sealed (marker 5), coded (marker 4, keyed
// by the user name), typed (marker 3), or plain. An unreadable sealed value gives "".
std::string OpenAnyStoredPassword(std::string_view stored, std::string_view keyText);

// A password field of a stored list: plain in memory, sealed on disk. A sealed value that cannot
// be opened (its key file is gone) reads as no password and is written back exactly as it was
// until a new password is set, so losing the key never destroys the stored value.
class TStoredPassword {
 public:
  const std::string& Get() const { return fPlain; }
  void Set(std::string_view plain) {
    fPlain = std::string(plain);
    fUnreadable.clear();
  }
  bool Unreadable() const { return !fUnreadable.empty(); }
  // What to store: the sealed password (see SealStoredPassword for its errors).
  std::string StoredForm() const { return Unreadable() ? fUnreadable : SealStoredPassword(fPlain); }
  void LoadStoredForm(std::string_view stored) {
    fUnreadable.clear();
    if (OpenStoredPassword(stored, fPlain) == TStoredPasswordForm::Unreadable) fUnreadable = std::string(stored);
  }

 private:
  std::string fPlain;
  std::string fUnreadable;
};

}  // namespace mail
