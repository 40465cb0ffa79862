// The tests' outside programs: which programs a command line starts, and the failure that names a
// program the test cannot start.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/outsideprogram.h"
#include "ui_test_util.h"

namespace {

TEST(OutsidePrograms, ACommandLineStartsTheFirstWordOfEachOfItsCommands) {
  struct Case {
    const char* command;
    std::vector<std::string> programs;
  } cases[] = {
      {"file '/tmp/a b/list.txt'", {"file"}},
      {"sox -n -r 44100 out.wav synth 1 sine 440 2>/dev/null", {"sox"}},
      {"sox 'in.wav' -t raw - 2>/dev/null | od -An -v -tx1 | tr -d ' \\n'", {"sox", "od", "tr"}},
      {"openssl genrsa -out 'k.pem' 2048 2>/dev/null && openssl rsa -in 'k.pem' -pubout", {"openssl", "openssl"}},
      {"aplay -l 2>/dev/null; arecord -l 2>&1", {"aplay", "arecord"}},
      {"DISPLAY=:5 timeout -k 5 30 sh -c 'xdotool search --name x' 2>/dev/null", {"timeout", "sh"}},
      {"JACK_DEFAULT_SERVER=kv-1 jack_lsp -c", {"jack_lsp"}},
      {"'/usr/bin/python3' -c \"print(\\\"a|b\\\")\" x > out.txt", {"/usr/bin/python3"}},
      {"/usr/bin/python3 - 'x.wav' <<'PY'\nimport sys\nprint(sys.argv[1] | 2)\nPY\n", {"/usr/bin/python3"}},
      {"command -v sox >/dev/null 2>&1 && soxi -D a.wav", {"soxi"}},
      {"$KV_TOOL -x", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(kvtest::ProgramsOfCommand(c.command), c.programs) << c.command;
}

TEST(OutsidePrograms, AProgramThatCannotStartFailsTheTestByNameAndPackage) {
  EXPECT_EQ(kvtest::CannotStartMessage("xdotool"),
            "cannot start xdotool: not found on PATH (install the Debian package xdotool)");
  EXPECT_EQ(kvtest::CannotStartMessage("/nowhere/kvtool"), "cannot start /nowhere/kvtool: no such program");
  EXPECT_TRUE(kvtest::CanStartProgram("sh"));
  EXPECT_NONFATAL_FAILURE(EXPECT_NE(kvtest::System("kv-no-such-program-here --version 2>/dev/null"), 0),
                          "cannot start kv-no-such-program-here: not found on PATH");
  // Programs run by their arguments say the same.
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(kvtest::RunTool({"kv-no-such-program-here"}, "", "", nullptr), -2),
                          "cannot start kv-no-such-program-here");
}

}  // namespace
