// VARIANT and BSTR: strings, conversions between the value types, and the stored byte form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/stream.h"
#include "platform/com/variant.h"

namespace {

std::vector<BYTE> Stored(const VARIANT& v) {
  std::vector<BYTE> out;
  EXPECT_EQ(kv::WriteVariant(v, &out), S_OK);
  return out;
}

TEST(VariantTest, StringsKeepTheirLength) {
  const OLECHAR text[] = {u'a', 0, u'b', 0};
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  kv::CVariant v(kv::VariantFromUtf8("Grüße"));
  EXPECT_EQ(SysStringLen(v.Get().bstrVal), 5u);
  EXPECT_EQ(kv::BstrToUtf8(v.Get().bstrVal), "Grüße");
  kv::CVariant copy;
  ASSERT_EQ(VariantCopy(&copy, &v.Get()), S_OK);
  EXPECT_NE(copy.Get().bstrVal, v.Get().bstrVal);
  EXPECT_EQ(kv::BstrToUtf8(copy.Get().bstrVal), "Grüße");
}

TEST(VariantTest, ChangesType) {
  struct Row {
    VARIANT from;
    VARTYPE to;
    HRESULT hr;
    double number;      // the result as a number, for numeric targets
    const char* text;   // the result for VT_BSTR
  };
  VARIANT empty;
  VariantInit(&empty);
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  const Row rows[] = {
      {kv::VariantFromLong(7), VT_R8, S_OK, 7.0, nullptr},
      {kv::VariantFromDouble(2.5), VT_I4, S_OK, 2.0, nullptr},  // halves to even
      {kv::VariantFromDouble(3.5), VT_I4, S_OK, 4.0, nullptr},
      {kv::VariantFromDouble(-2.6), VT_I4, S_OK, -3.0, nullptr},
      {kv::VariantFromDouble(3e9), VT_I4, DISP_E_OVERFLOW, 0, nullptr},
      {kv::VariantFromLong(40000), VT_I2, DISP_E_OVERFLOW, 0, nullptr},
      {kv::VariantFromBool(true), VT_I4, S_OK, -1.0, nullptr},
      {kv::VariantFromLong(0), VT_BOOL, S_OK, 0.0, nullptr},
      {kv::VariantFromLong(9), VT_BOOL, S_OK, -1.0, nullptr},
      {empty, VT_I4, S_OK, 0.0, nullptr},
      {null, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {kv::VariantFromUtf8(" 12.5 "), VT_R8, S_OK, 12.5, nullptr},
      {kv::VariantFromUtf8("12x"), VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {kv::VariantFromUtf8(""), VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {kv::VariantFromUtf8("True"), VT_BOOL, S_OK, -1.0, nullptr},
      {kv::VariantFromLong(-42), VT_BSTR, S_OK, 0, "-42"},
      {kv::VariantFromDouble(0.25), VT_BSTR, S_OK, 0, "0.25"},
      {kv::VariantFromBool(false), VT_BSTR, S_OK, 0, "False"},
  };
  for (const Row& r : rows) {
    kv::CVariant source(r.from);
    kv::CVariant out(kv::VariantFromLong(99));
    const HRESULT hr = VariantChangeType(&out, &source.Get(), 0, r.to);
    EXPECT_EQ(hr, r.hr) << r.from.vt << " to " << r.to;
    if (FAILED(hr)) {
      EXPECT_EQ(out.Get().vt, VT_I4);  // unchanged
      EXPECT_EQ(out.Get().lVal, 99);
      continue;
    }
    EXPECT_EQ(out.Get().vt, r.to);
    switch (r.to) {
      case VT_I4: EXPECT_EQ(out.Get().lVal, r.number); break;
      case VT_R8: EXPECT_EQ(out.Get().dblVal, r.number); break;
      case VT_BOOL: EXPECT_EQ(out.Get().boolVal, r.number); break;
      case VT_BSTR: EXPECT_EQ(kv::BstrToUtf8(out.Get().bstrVal), r.text); break;
      default: break;
    }
  }
}

TEST(VariantTest, StoredBytesOfEachType) {
  VARIANT i2;
  VariantInit(&i2);
  i2.vt = VT_I2;
  i2.iVal = -2;
  VARIANT r4;
  VariantInit(&r4);
  r4.vt = VT_R4;
  r4.fltVal = 1.0f;
  VARIANT empty;
  VariantInit(&empty);
  EXPECT_EQ(Stored(empty), (std::vector<BYTE>{0x00, 0x00}));
  EXPECT_EQ(Stored(i2), (std::vector<BYTE>{0x02, 0x00, 0xFE, 0xFF}));
  EXPECT_EQ(Stored(kv::VariantFromBool(true)), (std::vector<BYTE>{0x0B, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(Stored(kv::VariantFromLong(0x12345678)), (std::vector<BYTE>{0x03, 0x00, 0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(Stored(r4), (std::vector<BYTE>{0x04, 0x00, 0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(Stored(kv::VariantFromDouble(1.0)),
            (std::vector<BYTE>{0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}));
  kv::CVariant s(kv::VariantFromUtf8("ä"));
  EXPECT_EQ(Stored(s.Get()), (std::vector<BYTE>{0x08, 0x00, 0x02, 0xC3, 0xA4}));
  // Longer strings take the escaped counts.
  kv::CVariant mid(kv::VariantFromUtf8(std::string(300, 'x')));
  const std::vector<BYTE> midBytes = Stored(mid.Get());
  EXPECT_EQ(std::vector<BYTE>(midBytes.begin(), midBytes.begin() + 5), (std::vector<BYTE>{0x08, 0x00, 0xFF, 0x2C, 0x01}));
  EXPECT_EQ(midBytes.size(), 5u + 300u);
  kv::CVariant edge(kv::VariantFromUtf8(std::string(255, 'y')));
  const std::vector<BYTE> edgeBytes = Stored(edge.Get());
  EXPECT_EQ(std::vector<BYTE>(edgeBytes.begin(), edgeBytes.begin() + 5), (std::vector<BYTE>{0x08, 0x00, 0xFF, 0xFF, 0x00}));
  kv::CVariant big(kv::VariantFromUtf8(std::string(70000, 'z')));
  const std::vector<BYTE> bigBytes = Stored(big.Get());
  EXPECT_EQ(std::vector<BYTE>(bigBytes.begin(), bigBytes.begin() + 9),
            (std::vector<BYTE>{0x08, 0x00, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}));
  for (const VARIANT* v : {&mid.Get(), &edge.Get(), &big.Get()}) {
    const std::vector<BYTE> bytes = Stored(*v);
    kv::CVariant back;
    std::size_t offset = 0;
    ASSERT_EQ(kv::ReadVariant(bytes.data(), bytes.size(), &offset, &back), S_OK);
    EXPECT_EQ(offset, bytes.size());
    EXPECT_EQ(kv::BstrToUtf8(back.Get().bstrVal), kv::BstrToUtf8(v->bstrVal));
  }
}

TEST(VariantTest, DamagedRecordsChangeNothing) {
  std::vector<BYTE> bytes = Stored(kv::VariantFromLong(5));
  kv::CVariant s(kv::VariantFromUtf8("abc"));
  const std::vector<BYTE> text = Stored(s.Get());
  const std::vector<std::vector<BYTE>> damaged = {
      {},
      {0x03},
      {0x03, 0x00, 0x01, 0x02},
      {0x08, 0x00, 0x05, 'a', 'b'},
      {0x08, 0x00, 0xFF, 0xFF},
      {0x09, 0x00, 0x00, 0x00},
  };
  for (const auto& d : damaged) {
    kv::CVariant out(kv::VariantFromLong(77));
    std::size_t offset = 0;
    EXPECT_EQ(kv::ReadVariant(d.data(), d.size(), &offset, &out), E_FAIL);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(out.Get().lVal, 77);
  }
  VARIANT odd;
  VariantInit(&odd);
  odd.vt = 0x4003;
  std::vector<BYTE> none;
  EXPECT_EQ(kv::WriteVariant(odd, &none), E_INVALIDARG);
  EXPECT_TRUE(none.empty());
}

TEST(VariantTest, StreamsCarryASequenceOfValues) {
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  kv::CVariant name(kv::VariantFromUtf8("Bass"));
  ASSERT_EQ(kv::WriteVariant(stream, kv::VariantFromLong(-3)), S_OK);
  ASSERT_EQ(kv::WriteVariant(stream, name.Get()), S_OK);
  ASSERT_EQ(kv::WriteVariant(stream, kv::VariantFromDouble(0.5)), S_OK);
  LARGE_INTEGER zero{};
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  kv::CVariant a;
  kv::CVariant b;
  kv::CVariant c;
  kv::CVariant d;
  ASSERT_EQ(kv::ReadVariant(stream, &a), S_OK);
  ASSERT_EQ(kv::ReadVariant(stream, &b), S_OK);
  ASSERT_EQ(kv::ReadVariant(stream, &c), S_OK);
  EXPECT_EQ(a.Get().lVal, -3);
  EXPECT_EQ(kv::BstrToUtf8(b.Get().bstrVal), "Bass");
  EXPECT_EQ(c.Get().dblVal, 0.5);
  EXPECT_EQ(kv::ReadVariant(stream, &d), E_FAIL);
  stream->Release();
}

}  // namespace
