// Small helpers shared by the stream tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/com/stream.h"

namespace kvtest {

inline LARGE_INTEGER Li(LONGLONG v) { return LARGE_INTEGER{v}; }
inline ULARGE_INTEGER Uli(ULONGLONG v) { return ULARGE_INTEGER{v}; }

inline ULONGLONG Position(IStream* s) {
  ULARGE_INTEGER pos{};
  EXPECT_EQ(s->Seek(Li(0), STREAM_SEEK_CUR, &pos), S_OK);
  return pos.QuadPart;
}

inline ULONGLONG Size(IStream* s) {
  STATSTG st{};
  EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  return st.cbSize.QuadPart;
}

inline void WriteText(IStream* s, const std::string& text) {
  ULONG written = 0;
  ASSERT_EQ(s->Write(text.data(), static_cast<ULONG>(text.size()), &written), S_OK);
  ASSERT_EQ(written, text.size());
}

// Reads up to n bytes from the current position.
inline std::string ReadText(IStream* s, ULONG n, HRESULT* result = nullptr) {
  std::string buf(n, '\0');
  ULONG got = 0;
  HRESULT hr = s->Read(buf.data(), n, &got);
  if (result != nullptr) *result = hr;
  EXPECT_TRUE(SUCCEEDED(hr));
  buf.resize(got);
  return buf;
}

inline std::string ReadAll(IStream* s) {
  EXPECT_EQ(s->Seek(Li(0), STREAM_SEEK_SET, nullptr), S_OK);
  return ReadText(s, static_cast<ULONG>(Size(s)));
}

}  // namespace kvtest
