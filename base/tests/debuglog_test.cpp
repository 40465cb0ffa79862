#include "base/debuglog.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A log service that records what reaches it.
class FakeLog final : public IQVSLog {
 public:
  struct Entry {
    int area;  // -1 for Write
    int level;
    std::optional<std::u16string> text;
  };

  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT Write(LPCWSTR text, int level) override {
    entries.push_back({-1, level, text ? std::optional<std::u16string>(text) : std::nullopt});
    return 11;
  }
  BOOL IsOff(int area, int level) override { return off.count({area, level}) ? TRUE : FALSE; }
  HRESULT WriteArea(int area, int level, LPCWSTR text) override {
    entries.push_back({area, level, text ? std::optional<std::u16string>(text) : std::nullopt});
    return 22;
  }
  HRESULT Unadvise(IQVSLogClientAdvise* client) override {
    unadvised.push_back(client);
    return S_OK;
  }

  ULONG refs = 1;
  std::set<std::pair<int, int>> off;
  std::vector<Entry> entries;
  std::vector<IQVSLogClientAdvise*> unadvised;
};

// A string argument that must never be read: formatting it would fault.
const char* const kNeverRead = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(1));

TEST(DebugLogWrite, NullLogDoesNothing) {
  EXPECT_EQ(DebugLogWrite(nullptr, "text", 1), 0);
  EXPECT_EQ(DebugLogPrintf(nullptr, 1, "%s", kNeverRead), 0);
  EXPECT_EQ(DebugLogPrintfArea(nullptr, 4, 1, "%s", kNeverRead), 0);
}

TEST(DebugLogWrite, PassesUtf16TextAndTheLogsResult) {
  FakeLog log;
  EXPECT_EQ(DebugLogWrite(&log, "Grüße €", 3), 11);
  EXPECT_EQ(DebugLogWrite(&log, nullptr, 4), 11);
  EXPECT_EQ(DebugLogPrintf(&log, 5, "%d Spuren, %s", 12, "fertig"), 22);
  EXPECT_EQ(DebugLogPrintfArea(&log, 9, 6, "Bereich %c", 'X'), 22);

  ASSERT_EQ(log.entries.size(), 4u);
  EXPECT_EQ(log.entries[0].area, -1);
  EXPECT_EQ(log.entries[0].level, 3);
  EXPECT_EQ(log.entries[0].text, u"Grüße €");
  EXPECT_FALSE(log.entries[1].text.has_value()) << "a null text is passed as null";
  EXPECT_EQ(log.entries[2].area, 0);
  EXPECT_EQ(log.entries[2].level, 5);
  EXPECT_EQ(log.entries[2].text, u"12 Spuren, fertig");
  EXPECT_EQ(log.entries[3].area, 9);
  EXPECT_EQ(log.entries[3].text, u"Bereich X");
}

TEST(DebugLogWrite, PrintfOutputIsCutTo511Characters) {
  struct Case {
    std::string text;
    std::u16string expected;
  };
  const std::string x509(509, 'x');
  const Case cases[] = {
      {std::string(510, 'a'), std::u16string(510, u'a')},
      {std::string(511, 'a'), std::u16string(511, u'a')},
      {std::string(512, 'a'), std::u16string(511, u'a')},
      {std::string(2000, 'a'), std::u16string(511, u'a')},
      // A two-byte character that fits whole, and one that the cut would split.
      {x509 + "é", std::u16string(509, u'x') + u"é"},
      {x509 + "xé", std::u16string(510, u'x')},
  };
  for (const Case& c : cases) {
    FakeLog log;
    EXPECT_EQ(DebugLogPrintf(&log, 1, "%s", c.text.c_str()), 22);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text, c.expected) << "input of " << c.text.size() << " bytes";
  }
}

TEST(DebugLogWrite, LevelSwitchedOffSkipsPrintfOnly) {
  FakeLog log;
  log.off = {{0, 3}, {7, 2}};
  EXPECT_EQ(DebugLogPrintf(&log, 3, "%s", kNeverRead), 0);
  EXPECT_EQ(DebugLogPrintfArea(&log, 7, 2, "%s", kNeverRead), 0);
  EXPECT_TRUE(log.entries.empty());

  EXPECT_EQ(DebugLogWrite(&log, "still written", 3), 11);
  EXPECT_EQ(DebugLogPrintf(&log, 2, "on"), 22);
  EXPECT_EQ(DebugLogPrintfArea(&log, 7, 3, "on"), 22);
  ASSERT_EQ(log.entries.size(), 3u);
  EXPECT_EQ(log.entries[0].text, u"still written");
}

TEST(CDebugLog, QueryInterfaceAndCounting) {
  CDebugLog client;
  void* p = nullptr;
  EXPECT_EQ(client.QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<IQVSLogClientAdvise*>(&client));
  EXPECT_EQ(client.QueryInterface(IID_IQVSLogClientAdvise, &p), S_OK);
  EXPECT_EQ(client.QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(client.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // Two references added by the queries above, on top of the initial one.
  EXPECT_EQ(client.AddRef(), 4u);
  EXPECT_EQ(client.Release(), 3u);
  EXPECT_EQ(client.Release(), 2u);
  EXPECT_EQ(client.Release(), 1u);
  EXPECT_EQ(client.Release(), 0u);  // never deletes: the object is still usable
  EXPECT_EQ(client.AddRef(), 1u);
}

TEST(CDebugLog, StaysUnconnectedAndDisconnectReleasesAnAttachedLog) {
  CDebugLog client;
  EXPECT_FALSE(client.Connect(u"ZARVO"));
  EXPECT_EQ(client.GetLog(), nullptr);
  EXPECT_EQ(client.Disconnect(), S_OK);

  FakeLog log;
  client.AttachForTesting(&log);
  EXPECT_EQ(log.refs, 2u);
  EXPECT_EQ(client.GetLog(), &log);
  EXPECT_EQ(client.Disconnect(), S_OK);
  ASSERT_EQ(log.unadvised.size(), 1u);
  EXPECT_EQ(log.unadvised[0], &client);
  EXPECT_EQ(log.refs, 1u);
  EXPECT_EQ(client.GetLog(), nullptr);

  EXPECT_EQ(client.Disconnect(), S_OK);
  EXPECT_EQ(log.unadvised.size(), 1u) << "a second Disconnect has nothing to let go";
  EXPECT_EQ(log.refs, 1u);

  // The process-wide client is never connected here.
  EXPECT_EQ(GetDebugLog().GetLog(), nullptr);
  EXPECT_EQ(&GetDebugLog(), &GetDebugLog());
}

}  // namespace
