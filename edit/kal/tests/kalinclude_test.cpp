// Included script files: their bytes are in the script code page, as those of a run file, and
// reach the script as the same text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "edit/kal/kal.h"
#include "edit/kal/kalfiles.h"
#include "edit/kal/tests/kal_fixture.h"
#include "testing/tempdir.h"

namespace {

class KalIncludeTest : public kvtest::KalTest {
 protected:
  void SetUp() override {
    KalTest::SetUp();
    kv::kal::KalSettings s;
    s.kalFolder = dir.Path();
    kv::kal::KalLoadSettings(s);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  kvtest::TempDir dir;
};

TEST_F(KalIncludeTest, AnIncludedFilesTextIsDecodedFromTheScriptCodePage) {
  struct Row {
    const char* what;
    std::string bytes;  // the string's characters as the file holds them
    std::string text;   // as the script sees them
  };
  const Row rows[] = {
      {"umlauts and sharp s", "\x84\x94\x81\xE1", "äöüß"},
      {"capitals and a pound sign", "\x8E\x99\x9A\x9C", "ÄÖÜ£"},
      {"plain letters", "abc", "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Write("oem.kal", "(string s \"" + row.bytes + "\")\n");
    EXPECT_EQ(Run("(do (include \"oem.kal\") s)"), row.text);
    // A file stored from the text reads back as it.
    Write("stored.kal", kv::kal::KalTextToOem("(string s \"" + row.text + "\")\n"));
    EXPECT_EQ(Run("(do (include \"stored.kal\") s)"), row.text);
  }
}

}  // namespace
