#include "platform/win/types.h"

#include <gtest/gtest.h>

TEST(WinTypes, WidthsMatchWin32) {
  static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4);
  static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));
  static_assert(sizeof(GUID) == 16);
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), MakeHresult(0x80070002));
}

TEST(WinTypes, GuidEqualityComparesAllBytes) {
  GUID a{0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
  GUID b = a;
  EXPECT_EQ(a, b);
  b.Data4[7] = 9;
  EXPECT_NE(a, b);
  EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
  EXPECT_EQ(LOWORD(0x12345678), 0x5678);
  EXPECT_EQ(HIWORD(0x12345678), 0x1234);
}
