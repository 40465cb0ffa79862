#include "platform/com/guid.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"

namespace {

KV_GUID(kSample, 0x00112233, 0x4455, 0x6677, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF);

std::u16string Wide(const char* s) { return kv::Utf8ToUtf16(s); }

TEST(ComGuidText, WritesBracedUpperCaseInFieldOrder) {
  EXPECT_EQ(kv::GuidToString(kSample), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  OLECHAR buf[39];
  EXPECT_EQ(StringFromGUID2(kSample, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), Wide("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
  EXPECT_EQ(StringFromGUID2(kSample, buf, 38), 0) << "no room for the terminator";

  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
  EXPECT_EQ(std::u16string(text), Wide("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
  CoTaskMemFree(text);
}

TEST(ComGuidText, ParsesOnlyTheExactBracedForm) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"{00112233-4455-6677-8899-AABBCCDDEEFF}", true},
      {"{00112233-4455-6677-8899-aabbccddeeff}", true},  // either case
      {"{3C7DAE7F-22FE-4f0d-B90B-D7ECDC9282CD}", false},  // a different GUID, checked below
      {"00112233-4455-6677-8899-AABBCCDDEEFF", false},    // no braces
      {"{00112233-4455-6677-8899-AABBCCDDEEFF", false},   // no closing brace
      {"{00112233-4455-6677-8899-AABBCCDDEEFF} ", false},  // trailing text
      {"{00112233-4455-6677-8899-AABBCCDDEEF}", false},   // one digit short
      {"{00112233-4455-6677-8899-AABBCCDDEEFFF}", false},  // one digit too many
      {"{00112233_4455-6677-8899-AABBCCDDEEFF}", false},  // wrong separator
      {"{0011223G-4455-6677-8899-AABBCCDDEEFF}", false},  // not hexadecimal
      {"{001122334455-6677-8899-AABBCCDDEEFF-}", false},  // dash moved
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GUID g = GUID_NULL;
    bool parsed = kv::GuidFromString(c.text, &g);
    if (std::string(c.text) == "{3C7DAE7F-22FE-4f0d-B90B-D7ECDC9282CD}") {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(g.Data1, 0x3C7DAE7Fu);
      EXPECT_EQ(g.Data3, 0x4F0D);
      continue;
    }
    EXPECT_EQ(parsed, c.ok);
    EXPECT_EQ(g == kSample, c.ok) << "a failed parse leaves the output alone";

    GUID w = GUID_NULL;
    std::u16string wide = Wide(c.text);
    EXPECT_EQ(CLSIDFromString(wide.c_str(), &w), c.ok ? S_OK : CO_E_CLASSSTRING);
    EXPECT_EQ(IIDFromString(wide.c_str(), &w), c.ok ? S_OK : E_INVALIDARG);
    EXPECT_EQ(w == kSample, c.ok);
  }
}

TEST(ComGuidText, RoundTripsAndNullText) {
  for (int i = 0; i < 50; ++i) {
    GUID g;
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    GUID back;
    ASSERT_TRUE(kv::GuidFromString(kv::GuidToString(g), &back));
    EXPECT_EQ(back, g);
  }
  GUID g = kSample;
  EXPECT_EQ(CLSIDFromString(nullptr, &g), S_OK);
  EXPECT_EQ(g, GUID_NULL);
  EXPECT_EQ(CLSIDFromString(Wide("{00112233-4455-6677-8899-AABBCCDDEEFF}").c_str(), nullptr), E_INVALIDARG);
}

TEST(ComCreateGuid, GivesDistinctVersionFourGuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    GUID g;
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    seen.insert(kv::GuidToString(g));
  }
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}


// GUIDs come from a pool of random bytes: a forked child and other threads must not repeat the
// ones the parent hands out next.
TEST(ComCreateGuid, AForkedChildAndOtherThreadsDrawTheirOwn) {
  GUID first;
  ASSERT_EQ(CoCreateGuid(&first), S_OK);  // the pool is full now
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    GUID g{};
    const bool ok = CoCreateGuid(&g) == S_OK && write(pipeFds[1], &g, sizeof g) == static_cast<ssize_t>(sizeof g);
    _exit(ok ? 0 : 1);
  }
  close(pipeFds[1]);
  GUID fromChild{};
  const ssize_t got = read(pipeFds[0], &fromChild, sizeof fromChild);
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof fromChild));
  GUID next;
  ASSERT_EQ(CoCreateGuid(&next), S_OK);
  EXPECT_NE(kv::GuidToString(fromChild), kv::GuidToString(next));

  std::set<std::string> seen{kv::GuidToString(first), kv::GuidToString(next), kv::GuidToString(fromChild)};
  std::vector<std::string> drawn[4];
  std::vector<std::thread> threads;
  for (auto& list : drawn) {
    threads.emplace_back([&list] {
      for (int i = 0; i < 600; ++i) {
        GUID g;
        if (CoCreateGuid(&g) == S_OK) list.push_back(kv::GuidToString(g));
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& list : drawn) {
    EXPECT_EQ(list.size(), 600u);
    seen.insert(list.begin(), list.end());
  }
  EXPECT_EQ(seen.size(), 3u + 4 * 600u);
}

}  // namespace
