// Every test of the binary runs with a registry of its own in which the media layer's server is
// registered. Include it in one test file of the binary; a test that chooses its own
// configuration root registers the server there itself (mediaserver.h).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/win/config.h"
#include "testing/mediaserver.h"
#include "testing/tempdir.h"

namespace kvtest {

class MediaServerEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    kv::SetConfigRootForTesting(dir_->Path());
    ASSERT_EQ(RegisterMediaServer(), S_OK);
  }
  void TearDown() override {
    kv::SetConfigRootForTesting("");
    dir_.reset();
  }

 private:
  std::unique_ptr<TempDir> dir_;
};

inline ::testing::Environment* const g_mediaServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new MediaServerEnvironment);

}  // namespace kvtest
