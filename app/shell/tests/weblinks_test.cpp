// Web commands open only http(s) addresses, as one argument of the browser starter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/weblinks.h"
#include "base/desktopopen.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "testing/tempdir.h"

namespace {

TEST(WebLinksTest, OnlyWebAddressesAreOpened) {
  std::vector<std::string> opened;
  kv::SetDesktopOpenerForTesting([&](const std::string& target) {
    opened.push_back(target);
    return true;
  });
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {
      {"http://www.example.com/", true},
      {"HTTPS://example.com/a?b=c&d=$(id)", true},  // one argument, never a shell: nothing runs
      {"https://example.com/;rm -rf ~", false},      // blanks are no part of an address
      {"file:///etc/passwd", false},
      {"/usr/bin/xcalc", false},
      {"--help", false},
      {"javascript:alert(1)", false},
      {"http://", false},
      {"http:///path", false},
      {"http://exa\nmple.com", false},
      {"", false},
  };
  for (const Case& c : cases) {
    opened.clear();
    EXPECT_EQ(OpenWebAddress(c.url), c.opens) << c.url;
    EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.url;
  }
  kv::SetDesktopOpenerForTesting(nullptr);
}

TEST(WebLinksTest, StoredMakerAddressIsUsedOnlyWhenItIsOne) {
  kvtest::TempDir dir;
  kv::SetConfigRootForTesting(dir.Path());
  kv::registry::ReloadForTesting();
  const std::string builtIn = "http://www.korvanta.example/";
  EXPECT_EQ(KorvantaWebAddress(builtIn), builtIn);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0", &key), ERROR_SUCCESS);
  struct Case {
    const char* stored;
    std::string used;
  } cases[] = {
      {"https://mirror.example/start", "https://mirror.example/start"},
      {"file:///home/user/.bashrc", builtIn},
      {"sh -c 'xcalc'", builtIn},
  };
  for (const Case& c : cases) {
    const std::string value = c.stored;
    ASSERT_EQ(RegSetValueExA(key, "Korvanta URL", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    EXPECT_EQ(KorvantaWebAddress(builtIn), c.used) << c.stored;
  }
  RegCloseKey(key);
  kv::SetConfigRootForTesting("");
  kv::registry::ReloadForTesting();
}

}  // namespace
