// The whole program on a display of its own: projects and work files that need more buses than
// its engine allows or has configured are refused with the reader's message naming the counts,
// opened from the command line and through Datei > Öffnen. The engine the program opens allows
// one virtual main and two aux buses; its settings here configure one aux bus. The box's text is
// read from the screen: this process draws a box of the expected text with the same window layer
// and the box's label must show on the screen as drawn here.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/inprocess_engine.h"
#include "app/zarvost/tests/program_fixture.h"
#include "base/strres.h"
#include "platform/ui/capture.h"
#include "platform/ui/tests/ui_test_util.h"
#include "projfile/messages.h"
#include "projfile/tests/workfile_builder.h"

namespace kvprogram {
namespace {

using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

constexpr int kMainsAllowed = 1;  // the program's engine open
constexpr int kAuxConfigured = 1;  // AUD.INI below

// A picture of 0xRRGGBB pixels, rows from the top.
struct Block {
  int width = 0;
  int height = 0;
  std::vector<unsigned> rgb;
};

// The label of a message box saying `text` as this process's window layer draws it.
Block DrawnBoxText(const std::string& text) {
  Block block;
  kvtest::ModalScript script({[&](HWND box) {
    HWND label = GetDlgItem(box, 0xFFFF);
    if (label == nullptr) return;
    RECT r{};
    GetWindowRect(label, &r);
    POINT at{r.left, r.top};
    ScreenToClient(box, &at);
    block.width = r.right - r.left;
    block.height = r.bottom - r.top;
    std::vector<COLORREF> pixels;
    if (!kv::ui::GetWindowPixels(box, RECT{at.x, at.y, at.x + block.width, at.y + block.height}, pixels)) return;
    for (const COLORREF c : pixels)
      block.rgb.push_back(static_cast<unsigned>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c));
  }});
  MessageBoxA(nullptr, text.c_str(), "ZARVO Start", MB_OK | MB_ICONEXCLAMATION);
  return block;
}

bool ShowsAt(const kvtest::ScreenPicture& s, const Block& b, int x0, int y0) {
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      if (s.Rgb(x0 + x, y0 + y) != b.rgb[static_cast<size_t>(y) * b.width + x]) return false;
    }
  }
  return true;
}

bool Shows(const kvtest::ScreenPicture& s, const Block& b) {
  if (b.width <= 0 || b.height <= 0) return false;
  for (int y = 0; y + b.height <= s.height; ++y) {
    for (int x = 0; x + b.width <= s.width; ++x) {
      if (ShowsAt(s, b, x, y)) return true;
    }
  }
  return false;
}

std::string Formatted(UINT id, int a, int b) {
  CString text;
  text.Format(LoadStringRing(nullptr, id).GetString(), a, b);
  return text.GetString();
}

void Write(const fs::path& path, const std::vector<BYTE>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PutLittle(std::vector<BYTE>& bytes, size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<BYTE>(value >> (8 * i));
}

class LoadMessageProgramTest : public ProgramTest {
 protected:
  // A project stream as the reader writes it: an empty work file read and saved as a project.
  std::vector<BYTE> ProjectOfTheReader() {
    const fs::path made = dir_ / "leer.kvw";
    Write(made, WorkFileBuilder().Revision(10).End().Bytes());
    {
      InProcessEngine engine(dir_ / "config");
      EXPECT_TRUE(engine.Opened());
      ReadProject(made, [](CSeq*) {}, true);
    }
    std::ifstream in(made, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Whether the box shows the label, looked at until it does (about ten seconds at most; once
  // with `attempts` 1).
  bool BoxShows(const std::string& box, const Block& label, int attempts = 100) {
    const fs::path picture = dir_ / "box.ppm";
    for (int i = 0; i < attempts; ++i) {
      fs::remove(picture);
      Capture(Env() + " import -window " + box + " -depth 8 " + Quote(picture.string()));
      if (auto s = kvtest::ReadPpm(picture); s && Shows(*s, label)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // Answers the box with Return and waits until it is gone.
  void Answer(const std::string& box) {
    Capture(Env() + " xdotool mousemove --window " + box + " 10 10 key Return");
    const std::string command = Env() + " xdotool search --onlyvisible --name " + Quote("^ZARVO Start$") + " 2>/dev/null";
    for (int i = 0; i < 1000 && Capture(command).find(box) != std::string::npos; ++i) std::this_thread::sleep_for(20ms);
  }
};

TEST_F(LoadMessageProgramTest, AFileNeedingMoreBusesThanTheEngineHasShowsTheCountsAndTheAdvice) {
  std::ofstream(dir_ / "config" / "AUD.INI") << "[Wave]\nNumAuxBusses=" << kAuxConfigured << "\n";
  kv::projfile::RegisterProjectFileStrings();
  const std::string reconfigure = LoadStringRing(nullptr, kMsgReconfigureElsewhere).GetString();
  const std::string raise = LoadStringRing(nullptr, kMsgRaiseBusCount).GetString();
  ASSERT_FALSE(reconfigure.empty());
  ASSERT_FALSE(raise.empty());

  struct Case {
    std::string name;
    int mains, aux;
    std::string message;
  };
  std::vector<Case> cases;
  for (const int mains : {3, 64, 1000, 0x7FFFFFFF}) {
    const std::string message = Formatted(kMsgMainsOverMaximum, mains, kMainsAllowed) + reconfigure;
    cases.push_back({"summen" + std::to_string(mains) + ".kvp", mains, 0, message});
    cases.push_back({"summen" + std::to_string(mains) + ".kvw", mains, 0, message});
  }
  // Aux buses beyond the configured one: the advice to raise the count, also after mains beyond
  // the maximum.
  cases.push_back({"aux.kvp", 0, 2, Formatted(kMsgAuxOverConfigured, 2, kAuxConfigured) + raise});
  cases.push_back({"beides.kvw", 3, 2,
                   Formatted(kMsgMainsOverMaximum, 3, kMainsAllowed) + Formatted(kMsgAuxOverConfigured, 2, kAuxConfigured) + raise});

  const std::vector<BYTE> empty = ProjectOfTheReader();
  ASSERT_GT(empty.size(), 87u);
  ASSERT_EQ(std::string(empty.begin() + 24, empty.begin() + 38), "Korvanta ZARVO");
  for (const Case& c : cases) {
    const fs::path path = dir_ / c.name;
    if (path.extension() == ".kvp") {
      // The metrics record: the virtual mains needed third, the aux buses sixth.
      std::vector<BYTE> project = empty;
      PutLittle(project, 51 + 2 * 4, static_cast<std::uint32_t>(c.mains));
      PutLittle(project, 51 + 5 * 4, static_cast<std::uint32_t>(c.aux));
      Write(path, project);
    } else {
      WorkFileBuilder file;
      file.Revision(10).Record(0x6E, WorkBody().U16(0).U32(static_cast<std::uint32_t>(c.mains)).U32(0));
      if (c.aux > 0) file.Record(0x6D, WorkBody().U16(0).U32(static_cast<std::uint32_t>(c.aux)).U32(0));
      Write(path, file.End().Bytes());
    }
  }

  // The first from the command line, the others through the open dialog.
  const pid_t pid = Start({(dir_ / cases[0].name).string()}, "load.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "load.log");
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    if (i > 0) {
      FileMenuItem("f");
      ASSERT_TRUE(TypeIntoDialog("ffnen", (dir_ / c.name).string())) << ReadFile(dir_ / "load.log");
    }
    const std::string box = AwaitBox(window);
    ASSERT_FALSE(box.empty()) << ReadFile(dir_ / "load.log");
    EXPECT_TRUE(BoxShows(box, DrawnBoxText(c.message))) << c.message;
    // The picture tells the counts apart.
    if (i == 0) {
      EXPECT_FALSE(BoxShows(box, DrawnBoxText(Formatted(kMsgMainsOverMaximum, 4, kMainsAllowed) + reconfigure), 1));
    }
    Answer(box);
    EXPECT_EQ(WindowName(window).find(c.name), std::string::npos) << "opened";
  }
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "load.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "load.log"))) << ReadFile(dir_ / "load.log");
}

}  // namespace
}  // namespace kvprogram
