// Peers that the test command installs (scripts/packages/*.txt): on a developer's machine a test
// whose peer is missing skips; under CI=true, where the command has installed them, it fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace kvtest {

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace kvtest

// Ends the test (or its SetUp) because `reason` (a peer not installed) holds.
#define KV_MISSING_PEER(reason)                        \
  do {                                                 \
    if (::kvtest::UnderCi()) GTEST_FAIL() << (reason); \
    GTEST_SKIP() << (reason);                          \
  } while (0)
