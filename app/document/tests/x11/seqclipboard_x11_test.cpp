// The sequence clipboard between two processes of ours and other programs under a virtual X
// server of the test's own.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "core/event.h"
#include "core/timeserver.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/dlgapi.h"
#include "projfile/tests/projfile_fakes.h"
#include "testing/peers.h"
#include "ui_test_util.h"

namespace {

using kvtest::PumpUntil;
using kvtest::RunTool;
using kvtest::StartTool;
using kvtest::WaitTool;
using kvtest::XvfbServer;

kvtest::FakeProjectEngine* g_engine = nullptr;
CSeq* EngineSeq(CSeq*) { return g_engine->NewSeq(false); }

bool& LostClipboard() {
  static bool lost = false;
  return lost;
}

// The main window's part: it renders what other programs ask for.
LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_RENDERFORMAT) {
    CSeqClipboard::Get().RenderFormat(static_cast<UINT>(w));
    return 0;
  }
  if (m == WM_DESTROYCLIPBOARD) {
    LostClipboard() = true;
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

HWND MakeOwner() {
  static bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "KvSeqClipX11Owner";
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExA(0, "KvSeqClipX11Owner", "owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                         nullptr);
}

class SeqClipboardX11 : public kvtest::UiTest {
 protected:
  void SetUp() override {
    if (XvfbServer::FindProgram("Xvfb").empty() || XvfbServer::FindProgram("xclip").empty()) {
      KV_MISSING_PEER("Xvfb or xclip is not installed");
    }
    if (std::getenv("KV_TEST_PEER")) {
      display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    } else {
      ASSERT_TRUE(server.Start()) << "Xvfb did not start";
      display = server.Name();
      setenv("DISPLAY", display.c_str(), 1);
    }
    if (!kv::ui::SelectBackendForTesting("x11")) GTEST_SKIP() << "built without X11";
    kvtest::UiTest::SetUp();
    g_engine = &engine;
    CKorvantaDoc::InstallSeqMaker(&EngineSeq);
    owner = MakeOwner();
    CSeqClipboard::SetOwner(owner);
    LostClipboard() = false;
  }
  void TearDown() override {
    if (display.empty()) return;
    CSeqClipboard::Get().Free();
    CSeqClipboard::SetOwner(nullptr);
    CKorvantaDoc::InstallSeqMaker(nullptr);
    kvtest::UiTest::TearDown();
    kv::ui::SelectBackendForTesting("headless");
  }

  kvtest::FakeProjectEngine engine;
  XvfbServer server;
  std::string display;
  HWND owner = nullptr;
};

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// The first process of the test below: copies notes with a range and serves them until another
// program takes the clipboard. It exists only in the process that test starts, so no other run
// lists it.
class PeerCopying : public SeqClipboardX11 {
 public:
  void TestBody() override {
    CSeqClipboard& clip = CSeqClipboard::Get();
    ASSERT_TRUE(clip.Reset(FALSE));
    CStream* stream = CStream::Create(CTrack::Create(clip.GetSeq(), 0, 0), 1, CStream::kClipStream);
    for (TIME t : {960, 1440}) {
      CEvent note(CEvent::kNote);
      note.SetXTime(t);
      note.SetDataByte(0, 64);
      note.SetVelocity(90);
      note.SetDuration(120);
      stream->InsertEventAt(stream->GetEventCount(), &note);
    }
    clip.SetTimeRange(CXTime(clip.GetSeq()->GetTimeServer(), static_cast<TIME>(960)),
                      CXTime(clip.GetSeq()->GetTimeServer(), static_cast<TIME>(1920)));
    ASSERT_TRUE(clip.AnnounceFormats());
    std::printf("ready\n");
    std::fflush(stdout);
    EXPECT_TRUE(PumpUntil([] { return LostClipboard(); }, 6000));
  }
};
[[maybe_unused]] const bool kPeerRegistered =
    std::getenv("KV_TEST_PEER") != nullptr &&
    (::testing::RegisterTest("SeqClipboardX11", "PeerCopies", nullptr, nullptr, __FILE__, __LINE__,
                             []() -> SeqClipboardX11* { return new PeerCopying; }),
     true);

}  // namespace

TEST_F(SeqClipboardX11, PasteInAnotherProcessKeepsTheRange) {
  setenv("KV_TEST_PEER", "1", 1);
  const pid_t peer = StartTool({SelfPath(), "--gtest_filter=SeqClipboardX11.PeerCopies"}, display);
  unsetenv("KV_TEST_PEER");
  ASSERT_GT(peer, 0);
  ASSERT_TRUE(PumpUntil([] { return IsClipboardFormatAvailable(CSeqClipboard::GetZarvoFormat()) != FALSE; }, 4000));
  std::string targets;
  EXPECT_EQ(RunTool({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"}, display, "", &targets), 0);
  for (const char* name : {"CF_KORVANTA_ZARVO", "CF_KORVANTA_40", "CF_QVSSEQ", "Standard MIDI File", "CF_RIFF"}) {
    EXPECT_NE(targets.find(name), std::string::npos) << name << " in " << targets;
  }
  CSeqClipboard& clip = CSeqClipboard::Get();
  ASSERT_TRUE(clip.ImportFromSystem());
  ASSERT_NE(clip.GetSeq(), nullptr);
  EXPECT_EQ(clip.GetStartTick(), 960);
  EXPECT_EQ(clip.GetEndTick(), 1920);
  ASSERT_NE(clip.GetSeq()->GetTrack(0), nullptr);
  // Taking the clipboard over lets the peer end.
  clip.Clear();
  EXPECT_EQ(WaitTool(peer), 0);
}
