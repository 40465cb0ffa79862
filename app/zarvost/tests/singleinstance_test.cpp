// One running program per user: the lock, and a later start's file reaching the first through
// the shell's local socket.
#include "app/zarvost/singleinstance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/shell/ddeserver.h"
#include "testing/tempdir.h"

namespace {

TEST(SingleInstance, OnlyOneHoldsTheLockUntilItEnds) {
  kvtest::TempDir dir;
  auto first = std::make_unique<kv::zarvost::SingleInstance>("ZARVO Start 1.0", dir.Path());
  ASSERT_TRUE(first->Acquire());
  EXPECT_TRUE(first->Acquire());
  EXPECT_EQ(first->LockPath(), dir.Path() + "/ZARVO_Start_1.0.lock");
  struct stat st {};
  ASSERT_EQ(::stat(first->LockPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  kv::zarvost::SingleInstance second("ZARVO Start 1.0", dir.Path());
  EXPECT_FALSE(second.Acquire());
  first.reset();
  EXPECT_TRUE(second.Acquire());
}

TEST(SingleInstance, TheRuntimeFolderWithoutTheEnvironmentIsPrivate) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved ? saved : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::string folder = kv::dde::RuntimeFolder();
  if (!keep.empty()) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  ASSERT_FALSE(folder.empty());
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
