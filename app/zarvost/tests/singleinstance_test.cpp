// One running program per user: the lock, the hand-over of a later start's file, and the bounds
// of what the socket takes.
#include "app/zarvost/singleinstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>


namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kvsingle_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void OnRequest(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(path);
    cv_.notify_all();
  }
  bool WaitForRequests(std::size_t count) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
  }

  std::filesystem::path dir_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> requests_;
};

TEST_F(SingleInstanceTest, TheSecondStartHandsItsFileToTheFirst) {
  kv::zarvost::SingleInstance first("ZARVO Start 1.0", dir_.string());
  ASSERT_TRUE(first.Acquire());
  EXPECT_EQ(first.LockPath(), (dir_ / "ZARVO_Start_1.0.lock").string());
  ASSERT_TRUE(first.Listen([this](const std::string& p) { OnRequest(p); }));
  struct stat st {};
  ASSERT_EQ(::stat(first.SocketPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  kv::zarvost::SingleInstance second("ZARVO Start 1.0", dir_.string());
  EXPECT_FALSE(second.Acquire());
  EXPECT_TRUE(second.Forward("/home/u/other.kvp"));
  EXPECT_TRUE(second.Forward(""));
  ASSERT_TRUE(WaitForRequests(2));
  EXPECT_EQ(requests_[0], "/home/u/other.kvp");
  EXPECT_EQ(requests_[1], "");

  // Once the first stops listening nobody answers.
  first.Stop();
  EXPECT_FALSE(second.Forward("/x.kvp"));
}

TEST_F(SingleInstanceTest, OversizedAndDamagedRequestsAreRefused) {
  kv::zarvost::SingleInstance first("ZARVO Start 1.0", dir_.string());
  ASSERT_TRUE(first.Acquire());
  ASSERT_TRUE(first.Listen([this](const std::string& p) { OnRequest(p); }));
  auto send = [&](std::uint32_t length, const std::string& body) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, first.SocketPath().c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    (void)!::write(fd, &length, sizeof length);
    if (!body.empty()) (void)!::write(fd, body.data(), body.size());
    char reply = 9;
    const ssize_t n = ::read(fd, &reply, 1);
    ::close(fd);
    return n == 1 ? reply : -1;
  };
  EXPECT_EQ(send(65 * 1024, std::string(1024, 'a')), 0) << "65 KiB frame";
  EXPECT_EQ(send(5, std::string("a\0b.k", 5)), 0) << "a NUL inside the path";
  EXPECT_EQ(send(3, "abc"), 1);
  ASSERT_TRUE(WaitForRequests(1));
  EXPECT_EQ(requests_, std::vector<std::string>{"abc"});
  kv::zarvost::SingleInstance other("x", dir_.string());
  EXPECT_FALSE(other.Forward(std::string(65 * 1024, 'p')));
}

}  // namespace
