// Helpers shared by the file-class tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/mfc/file.h"

namespace kvtest {

// The whole content of `f`, read from its start.
inline std::string ReadAll(CFile& f) {
  f.SeekToBegin();
  std::string s(static_cast<std::size_t>(f.GetLength()), '\0');
  EXPECT_EQ(f.Read(s.data(), static_cast<UINT>(s.size())), s.size());
  return s;
}

}  // namespace kvtest
