// A private configuration root (registry and INI files) per test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/win/config.h"
#include "platform/win/registry.h"

class ConfigRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("kvappfw_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "config");
    kv::SetConfigRootForTesting((root_ / "config").string());
    kv::registry::ReloadForTesting();
  }
  void TearDown() override {
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path root_;
};
