// Mail, logs, the users and the password key are the owner's alone, whatever the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "mail/collector/localuser.h"
#include "mail/collector/logging.h"
#include "mail/common/programfolder.h"
#include "mail/common/storedsecret.h"
#include "platform/vcl/sysutils.h"
#include "testing/tempdir.h"
using kvtest::TempDir;

using namespace mail;

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

}  // namespace

TEST(FileModesTest, EverythingTheCollectorStoresIsTheOwnersAlone) {
  for (const mode_t mask : {0000, 0022, 0277}) {
    TempDir dir;
    const std::string home = dir / "home";
    SetProgramFolder(home);
    const mode_t saved = ::umask(mask);
    {
      TLogger logger(home + "/Logs");
      logger.LogText(lkInfo, lsPOP3, "a line");
      TLocalUsers users;
      TLocalUser* bob = users.AddItem();
      bob->SetMailbox("bob");
      bob->SetPassword("secret");  // sealed on saving: the key file is made
      bob->MailBox().SetFolder("MailDB/bob");
      EXPECT_TRUE(bob->MailBox().StoreMessage("Subject: kept\r\n\r\nbody\r\n", false));
      EXPECT_TRUE(bob->MailBox().StoreMessage("Subject: filtered\r\n\r\nbody\r\n", true));
      EXPECT_NO_THROW(users.SaveToFile(ProgramFile("users.mfd")));
    }
    ::umask(saved);
    SetProgramFolder("");

    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
      const std::string path = entry.path().string();
      if (entry.is_directory()) {
        EXPECT_EQ(ModeOf(path), 0700u) << path << " with umask " << std::oct << mask;
      } else {
        ++files;
        EXPECT_EQ(ModeOf(path), 0600u) << path << " with umask " << std::oct << mask;
      }
    }
    EXPECT_EQ(ModeOf(home), 0700u);
    // log.txt, Index.dat, users.mfd, the key, two messages and their counters.
    EXPECT_EQ(files, 8) << "umask " << std::oct << mask;
  }
}

TEST(FileModesTest, LogFilesLeftReadableByEarlierVersionsAreClosedOff) {
  TempDir dir;
  ASSERT_TRUE(vcl::ForceDirectories(dir / "Logs"));
  for (const char* name : {"log.txt", "Index.dat"}) {
    const std::string path = dir / (std::string("Logs/") + name);
    ASSERT_TRUE(vcl::WriteFileAtomic(path, ""));
    ::chmod(path.c_str(), 0644);
  }
  TLogger logger(dir / "Logs");
  logger.LogText(lkInfo, lsPOP3, "a line");
  EXPECT_EQ(ModeOf(logger.LogPath()), 0600u);
  EXPECT_EQ(ModeOf(logger.IndexPath()), 0600u);
}
