#include "platform/mfc/cstring.h"
#include "platform/mfc/strsource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

struct Case {
  const char* what;
  std::function<CString()> op;
  const char* expected;
};

TEST(MfcCString, OperationTable) {
  const Case cases[] = {
      {"null text", [] { return CString(static_cast<LPCSTR>(nullptr)); }, ""},
      {"repeat", [] { return CString('x', 3); }, "xxx"},
      {"prefix of text", [] { return CString("abcdef", 3); }, "abc"},
      {"concatenation", [] { return CString("ab") + "cd" + 'e' + CString("f"); }, "abcdef"},
      {"Mid", [] { return CString("abcdef").Mid(2); }, "cdef"},
      {"Mid count", [] { return CString("abcdef").Mid(2, 3); }, "cde"},
      {"Mid clamps count", [] { return CString("abcdef").Mid(4, 10); }, "ef"},
      {"Mid past end", [] { return CString("abcdef").Mid(9, 2); }, ""},
      {"Mid negative start", [] { return CString("abcdef").Mid(-2, 2); }, "ab"},
      {"Left", [] { return CString("abcdef").Left(2); }, "ab"},
      {"Left too many", [] { return CString("ab").Left(5); }, "ab"},
      {"Left negative", [] { return CString("ab").Left(-1); }, ""},
      {"Right", [] { return CString("abcdef").Right(2); }, "ef"},
      {"Right too many", [] { return CString("ab").Right(9); }, "ab"},
      {"MakeUpper is ASCII only", [] { return CString("grüße abc").MakeUpper(); }, "GRüßE ABC"},
      {"MakeLower", [] { return CString("ÄBC Def").MakeLower(); }, "Äbc def"},
      {"MakeReverse", [] { return CString("abc").MakeReverse(); }, "cba"},
      {"TrimLeft white space", [] { return CString(" \t\r\nab ").TrimLeft(); }, "ab "},
      {"TrimRight white space", [] { return CString(" ab \v\f").TrimRight(); }, " ab"},
      {"Trim", [] { return CString("  ab  ").Trim(); }, "ab"},
      {"Trim all", [] { return CString("   ").Trim(); }, ""},
      {"TrimLeft char", [] { return CString("xxaxb").TrimLeft('x'); }, "axb"},
      {"TrimRight set", [] { return CString("ab.;.;").TrimRight(".;"); }, "ab"},
      {"Replace text", [] { CString s("a=b=c"); s.Replace("=", "=="); return s; }, "a==b==c"},
      {"Replace shrinking", [] { CString s("aaaa"); s.Replace("aa", "b"); return s; }, "bb"},
      {"Replace empty old", [] { CString s("abc"); s.Replace("", "x"); return s; }, "abc"},
      {"Replace with nothing", [] { CString s("a;b;"); s.Replace(";", nullptr); return s; }, "ab"},
      {"Replace char", [] { CString s("a=b=c"); s.Replace('=', '-'); return s; }, "a-b-c"},
      {"Remove", [] { CString s("a b c"); s.Remove(' '); return s; }, "abc"},
      {"Insert", [] { CString s("ac"); s.Insert(1, 'b'); return s; }, "abc"},
      {"Insert text at end", [] { CString s("ab"); s.Insert(2, "cd"); return s; }, "abcd"},
      {"Insert past end clamps", [] { CString s("ab"); s.Insert(99, "c"); return s; }, "abc"},
      {"Insert negative clamps", [] { CString s("bc"); s.Insert(-5, 'a'); return s; }, "abc"},
      {"Delete", [] { CString s("abcdef"); s.Delete(1, 2); return s; }, "adef"},
      {"Delete past end", [] { CString s("abc"); s.Delete(2, 10); return s; }, "ab"},
      {"Delete out of range", [] { CString s("abc"); s.Delete(5); return s; }, "abc"},
      {"SetAt", [] { CString s("abc"); s.SetAt(1, 'X'); s.SetAt(3, 'Y'); return s; }, "aXc"},
      {"Format", [] { CString s; s.Format("%d-%s-%.2f-%x", 7, "x", 1.5, 255); return s; }, "7-x-1.50-ff"},
      {"AppendFormat", [] { CString s("n="); s.AppendFormat("%03d", 5); return s; }, "n=005"},
      {"Empty", [] { CString s("abc"); s.Empty(); return s; }, ""},
      {"wide text", [] { return CString(u"Grüße"); }, "Grüße"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(c.op()), c.expected) << c.what;
  }
}

TEST(MfcCString, SearchTable) {
  const CString s("abcabc");
  struct Search {
    int got;
    int expected;
  };
  const Search cases[] = {
      {s.Find('b'), 1},         {s.Find('b', 2), 4},         {s.Find('z'), -1},
      {s.Find('a', 99), -1},    {s.Find("ca"), 2},           {s.Find("bc", 2), 4},
      {s.Find(""), 0},          {s.Find("abc", 4), -1},      {s.ReverseFind('a'), 3},
      {s.ReverseFind('z'), -1}, {s.FindOneOf("xyc"), 2},     {s.FindOneOf("xyz"), -1},
      {s.GetLength(), 6},       {CString().GetLength(), 0}, {s.Find('a', -3), 0},
  };
  int i = 0;
  for (const Search& c : cases) EXPECT_EQ(c.got, c.expected) << "case " << i++;
  EXPECT_EQ(s.GetAt(0), 'a');
  EXPECT_EQ(s.GetAt(6), '\0') << "out of range reads as the terminator";
  EXPECT_EQ(s[5], 'c');
  EXPECT_TRUE(CString().IsEmpty());
}

TEST(MfcCString, ComparisonsAreByteOrder) {
  EXPECT_EQ(CString("abc"), "abc");
  EXPECT_EQ("abc", CString("abc"));
  EXPECT_NE(CString("abc"), CString("abd"));
  EXPECT_LT(CString("abc"), CString("abd"));
  EXPECT_LT(CString("ab"), "abc");
  EXPECT_GT(CString("\xC3\xA4"), "z") << "bytes above 0x7F sort after ASCII";
  EXPECT_LT(CString("Z").Compare("a"), 0);
  EXPECT_EQ(CString("Abc").CompareNoCase("aBC"), 0);
  EXPECT_GT(CString("abd").CompareNoCase("ABC"), 0);
  EXPECT_NE(CString("Ä").CompareNoCase("ä"), 0) << "only ASCII letters fold";
  EXPECT_LT(CString("a").CompareNoCase("AB"), 0);
  EXPECT_EQ(CString("x").Compare(nullptr), 1);
  const CString text("text");
  EXPECT_STREQ(static_cast<LPCSTR>(text), "text") << "the conversion for C calls";
  CString copy("abc");
  CString other = copy;
  other.SetAt(0, 'X');
  EXPECT_EQ(copy, "abc") << "copies are independent";
}

TEST(MfcCString, BufferAccess) {
  CString s("ab");
  char* buf = s.GetBuffer(10);
  EXPECT_STREQ(buf, "ab") << "the buffer holds the text";
  std::strcpy(buf, "0123456789");
  s.ReleaseBuffer();
  EXPECT_EQ(s, "0123456789");
  buf = s.GetBuffer(0);
  buf[3] = '\0';
  s.ReleaseBuffer();
  EXPECT_EQ(s, "012") << "length up to the first NUL";
  buf = s.GetBufferSetLength(5);
  std::memcpy(buf, "hello", 5);
  s.ReleaseBuffer(4);
  EXPECT_EQ(s, "hell");
  s.GetBuffer(2);
  s.ReleaseBuffer(99);
  EXPECT_EQ(s, "hell") << "a length beyond the buffer is clamped";

  CString big;
  big.Format("%s|%s", std::string(300, 'a').c_str(), std::string(300, 'b').c_str());
  EXPECT_EQ(big.GetLength(), 601) << "long formatted output is not cut";
  EXPECT_EQ(big.Find('|'), 300);
}

}  // namespace

TEST(CStringLoadString, ReadsTheInstalledSourceAndFallsBackToTheProgram) {
  const HMODULE library = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x1000));
  kv::mfc::SetStringSource([library](HMODULE module, UINT id) -> std::optional<std::string> {
    if (module == library && id == 7) return std::string("Bibliothek");
    if (module == nullptr && id == 7) return std::string("Programm");
    if (module == nullptr && id == 8) return std::string("Grüße");
    return std::nullopt;
  });
  CString s = "unverändert";
  EXPECT_TRUE(s.LoadString(8));
  EXPECT_EQ(s, CString("Grüße"));
  kv::mfc::SetResourceModule(library);
  EXPECT_TRUE(s.LoadString(7));
  EXPECT_EQ(s, CString("Bibliothek"));
  EXPECT_TRUE(s.LoadString(8)) << "a text the library lacks comes from the program";
  s = "unverändert";
  EXPECT_FALSE(s.LoadString(9));
  EXPECT_EQ(s, CString("unverändert"));
  kv::mfc::SetResourceModule(nullptr);
  kv::mfc::SetStringSource(nullptr);
  EXPECT_FALSE(s.LoadString(8));
}
