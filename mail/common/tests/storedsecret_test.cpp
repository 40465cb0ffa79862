#include "mail/common/storedsecret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mail/common/programfolder.h"
#include "platform/vcl/sysutils.h"
#include "testing/tempdir.h"
using kvtest::TempDir;

using namespace mail;

namespace {
class StoredSecretTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProgramFolder(dir.path()); }
  void TearDown() override { SetProgramFolder(""); }
  TempDir dir;
};
}  // namespace

TEST_F(StoredSecretTest, SealedPasswordsOpenAgainAndNeverRepeat) {
  const std::string a = SealStoredPassword("correct horse");
  const std::string b = SealStoredPassword("correct horse");
  EXPECT_TRUE(IsSealedPassword(a));
  EXPECT_NE(a, b) << "a fresh nonce per value";
  EXPECT_EQ(a.find("correct"), std::string::npos);
  std::string plain;
  EXPECT_EQ(OpenStoredPassword(a, plain), TStoredPasswordForm::Sealed);
  EXPECT_EQ(plain, "correct horse");
  EXPECT_EQ(SealStoredPassword(""), "");

  struct stat st {};
  ASSERT_EQ(::stat(StoredSecretKeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST_F(StoredSecretTest, OlderFormsReadAsTheyAre) {
  for (const std::string& old : {std::string("pw"), std::string("\x04coded"), std::string(40, 'x'), std::string()}) {
    std::string plain;
    EXPECT_EQ(OpenStoredPassword(old, plain), TStoredPasswordForm::Plain);
    EXPECT_EQ(plain, old);
  }
}

TEST_F(StoredSecretTest, TamperingOrAnotherKeyMakesAValueUnreadable) {
  const std::string sealed = SealStoredPassword("secret");
  std::string plain;
  for (size_t i = 1; i < sealed.size(); ++i) {
    std::string bad = sealed;
    bad[i] = static_cast<char>(bad[i] ^ 1);
    EXPECT_EQ(OpenStoredPassword(bad, plain), TStoredPasswordForm::Unreadable) << "byte " << i;
    EXPECT_EQ(plain, "");
  }
  ASSERT_TRUE(vcl::DeleteFile(StoredSecretKeyPath()));
  EXPECT_EQ(OpenStoredPassword(sealed, plain), TStoredPasswordForm::Unreadable);
  EXPECT_FALSE(vcl::FileExists(StoredSecretKeyPath())) << "opening never makes a key";
  SealStoredPassword("x");  // a new key
  EXPECT_EQ(OpenStoredPassword(sealed, plain), TStoredPasswordForm::Unreadable);
}

TEST_F(StoredSecretTest, AFieldKeepsAnUnreadableValueUntilANewPasswordIsSet) {
  const std::string sealed = SealStoredPassword("secret");
  ASSERT_TRUE(vcl::DeleteFile(StoredSecretKeyPath()));
  TStoredPassword field;
  field.LoadStoredForm(sealed);
  EXPECT_TRUE(field.Unreadable());
  EXPECT_EQ(field.Get(), "");
  EXPECT_EQ(field.StoredForm(), sealed);
  field.Set("new");
  EXPECT_FALSE(field.Unreadable());
  std::string plain;
  EXPECT_EQ(OpenStoredPassword(field.StoredForm(), plain), TStoredPasswordForm::Sealed);
  EXPECT_EQ(plain, "new");
}

TEST_F(StoredSecretTest, NoKeyMeansNoStoringRatherThanStoringInTheClear) {
  ASSERT_TRUE(vcl::WriteFileAtomic(dir / "blocker", "a file, not a folder"));
  SetProgramFolder(dir / "blocker/inner");
  EXPECT_THROW(SealStoredPassword("secret"), vcl::EWriteError);
  SetProgramFolder(dir.path());
  ASSERT_TRUE(vcl::WriteFileAtomic(StoredSecretKeyPath(), "short"));
  EXPECT_THROW(SealStoredPassword("secret"), vcl::EWriteError) << "a damaged key is never replaced";
}
