#include "mail/client/identities.h"

#include <gtest/gtest.h>

#include <memory>

#include "mail/common/programfolder.h"
#include "testing/tempdir.h"

using namespace mail;
using kvtest::TempDir;

namespace {
class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(dir.Path());
    dm = std::make_unique<TDM>(dir.Path() + "/");
  }
  void TearDown() override {
    dm.reset();
    SetProgramFolder("");
  }
  TempDir dir;
  std::unique_ptr<TDM> dm;
};
}  // namespace

TEST_F(LoginTest, NoIdentitiesThenANewOneLogsIn) {
  TLoginWindowModel w(*dm);
  w.Show();
  EXPECT_TRUE(w.Names().empty());
  EXPECT_FALSE(w.ContinueEnabled());
  EXPECT_EQ(w.Continue(""), TLoginWindowModel::None);
  ASSERT_TRUE(dm->BeginLogin());
  EXPECT_EQ(w.NewIdentity("neo", "pw"), TLoginWindowModel::Ok);
  dm->EndLogin(true);
  EXPECT_EQ(dm->CurrentIdentityName, "neo");
  EXPECT_FALSE(dm->LoginRefused);
}

TEST_F(LoginTest, WrongPasswordsAndTheDefaultSelection) {
  dm->NewIdentity("a", "pa");
  dm->NewIdentity("b", "pb");
  dm->DefaultIdentity();  // "b"
  TLoginWindowModel w(*dm);
  w.Show();
  ASSERT_EQ(w.Names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(w.Selected(), 1);
  EXPECT_TRUE(w.ContinueEnabled());
  TDialogRefusal msg;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(w.Continue("pa", &msg), TLoginWindowModel::None);
    EXPECT_EQ(msg.Key, "PleaseEnterValidPpassword");
  }
  EXPECT_EQ(w.Continue("pa"), TLoginWindowModel::Cancel);  // the fourth: Exit
  w.Show();                                                 // the count starts again
  EXPECT_EQ(w.Continue("PB"), TLoginWindowModel::None);
  EXPECT_EQ(w.Continue("pb"), TLoginWindowModel::Ok);
  w.Select(0);
  EXPECT_EQ(dm->cdsIdentities.FieldByName("username")->AsString(), "a");
  EXPECT_EQ(w.Continue("pa"), TLoginWindowModel::Ok);
  w.Preselection = 0;
  w.Show();
  EXPECT_EQ(w.Selected(), 0);
}

TEST(PasswordDialogs, Checks) {
  struct Case {
    const char* name;
    const char* pw;
    const char* repeat;
    const char* key;
  } cases[] = {{"", "a", "a", "User_name_is_empty"}, {"n", "a", "b", "Password_not_match"}, {"n", "", "", ""}, {"n", "a", "a", ""}};
  for (const auto& c : cases) EXPECT_EQ(CheckPasswordDialog(c.name, c.pw, c.repeat).Key, c.key) << c.name << c.pw << c.repeat;
  EXPECT_TRUE(CheckChangePasswordDialog("a", "A").Refused());
  EXPECT_FALSE(CheckChangePasswordDialog("", "").Refused());
}
