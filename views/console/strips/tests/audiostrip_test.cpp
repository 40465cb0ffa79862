// The audio track strip over a project of two audio tracks, a device of three inputs, three main
// buses and a number of aux buses the test chooses: the controls' ids and names, the send
// layout in columns and its settings, the button rows, the fader scale, the pictures a paint
// draws, the meters, the send drags with fine mode, the keys and the Tab walk, the input and
// output steps and menus with their undo, and the update hints.
#include "effect_pages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/shell/transportflags.h"
#include "app/undo/undohistory.h"
#include "audio/base/audchannels.h"
#include "audio/base/auddocument.h"
#include "audio/mix/ivumeter.h"
#include "base/ui/uiservices.h"
#include "core/fadertaper.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/track.h"
#include "platform/ui/docview.h"
#include "platform/ui/menu.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "platform/win/thread.h"
#include "testing/tempdir.h"
#include "testing/vumeter_fake.h"
#include "views/console/consoleview.h"
#include "views/console/strips/audiostrip.h"

namespace {

using K = CBaseConsoleStrip;
using S = CAudioTrackStrip;

class ThreeInputs final : public kv::audio::IAudChannelServices {
 public:
  int GetInputCount() override { return 3; }
  const char* GetInputDescription(int port) override {
    text = "Eingang " + std::to_string(port + 1);
    return text.c_str();
  }
  std::string text;
};

class IniApp final : public CBaseApp {};

class HintView : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM hint, CObject*) override { hints.push_back(static_cast<int>(hint)); }
  std::vector<int> hints;
};

class AudioConsole : public CKorvConsoleView {
 public:
  std::vector<TrackRow> GetTrackRows() override { return {{0, -1, "Gitarre"}, {1, -1, "Gesang"}}; }
  int GetAuxBusCount() override { return aux; }
  std::vector<CString> GetMainBuses() override { return {"Haupt", "Kopfhörer", "Monitor"}; }
  BOOL IsTransportPlaying() override { return playing; }
  void PostNcDestroy() override {}
  int aux = 3;
  BOOL playing = FALSE;
};

class AudioStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(config.Path());
    kv::registry::ReloadForTesting();
    kv::app::InstallUiServices();
    app.SetIniFile("test.ini", "Settings");
    S::ResetSendSettingsForTesting();
    kv::audio::SetAudChannelServices(&inputs);
    S::SetEngineForTesting({[this](CAudDocument*, int location, int track, IVUMeter** out) -> LONG {
                              locations.push_back({location, track});
                              kvtest::VUMeterFake* m = location == 3 ? &recordMeter : &playMeter;
                              m->AddRef();
                              *out = m;
                              return 0;
                            },
                            [this](int aux) { return aux == hiddenLoop ? 0x47 : 7; },
                            [this](int) { return playedInterleave; }, nullptr});
    CBaseConsoleView::SetSchedulerForTesting(&scheduler);
    CSeq* seq = doc.GetSeq();
    ASSERT_NE(seq, nullptr);
    for (int i = 0; i < 2; ++i) ASSERT_NE(CTrack::Create(seq, i, -1), nullptr);
    top = ::CreateWindowExA(0, "STATIC", "console", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 900, 700, nullptr, nullptr, nullptr, nullptr);
    doc.AddView(&hints);
  }
  void Build(int aux) {
    view = std::make_unique<AudioConsole>();
    view->aux = aux;
    doc.AddView(view.get());
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 800, 650}, CWnd::FromHandle(top), 1));
    view->OnInitialUpdate();
    ASSERT_GE(view->GetAllStrips().size(), 2u);
    ASSERT_NE(dynamic_cast<S*>(Strip(0)), nullptr);
    hints.hints.clear();
  }
  // A strip of its own, created but never placed by the view.
  std::unique_ptr<S> Loose(int index) {
    auto strip = std::make_unique<S>(view.get(), index);
    EXPECT_TRUE(strip->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 60, 600}, view.get(), 0));
    strip->CreateControls(TRUE);
    return strip;
  }
  void TearDown() override {
    if (view) {
      doc.RemoveView(view.get());
      view->DestroyWindow();
      view.reset();
    }
    doc.RemoveView(&hints);
    ::DestroyWindow(top);
    ::ClipCursor(nullptr);
    CBaseConsoleView::SetSchedulerForTesting(nullptr);
    S::SetEngineForTesting({});
    S::ResetSendSettingsForTesting();
    kv::audio::SetAudChannelServices(nullptr);
    g_bRecording = FALSE;
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }
  S* Strip(int i) { return static_cast<S*>((*std::next(view->GetAllStrips().begin(), i))->strip); }
  CXStrip& Xs(int i) { return doc.GetSeq()->GetTrack(i)->GetStrip(); }
  static RECT Rect(S* s, int id) {
    const K::ControlInfo* r = s->FindRecord(static_cast<K::EStripControlIds>(id));
    return r != nullptr ? r->rect : RECT{-1, -1, -1, -1};
  }
  static std::string Name(CBaseConsoleControl& control) {
    CString name;
    control.GetName(name);
    return name.GetString();
  }
  static void Send(S* s, UINT message, WPARAM w, int x, int y) { s->SendMessage(message, w, MAKELPARAM(x, y)); }
  static void Key(S* s, UINT key) { s->SendMessage(WM_KEYDOWN, key, 0); }

  kvtest::TempDir config;
  IniApp app;
  ThreeInputs inputs;
  kvtest::VUMeterFake playMeter;
  kvtest::VUMeterFake recordMeter;
  std::vector<std::pair<int, int>> locations;
  int hiddenLoop = -1;
  int playedInterleave = 2;
  CScheduleThread scheduler;
  CKorvantaDoc doc;
  HintView hints;
  consoletest::PagedChain paged{2};
  HWND top = nullptr;
  std::unique_ptr<AudioConsole> view;
};

TEST_F(AudioStripTest, TrackZeroWithThreeBusesNamesItsSendsAndModule) {
  Build(3);
  S* s = Strip(0);
  ASSERT_EQ(s->GetAuxCount(), 3);
  for (int sd = 0; sd < 3; ++sd)
    for (int base : {S::kSendLevel, S::kSendEnable, S::kSendPostFader}) EXPECT_NE(Rect(s, base + sd).left, -1) << base + sd;
  EXPECT_EQ(s->FindRecord(static_cast<K::EStripControlIds>(506)), nullptr);
  EXPECT_EQ(Name(s->GetSend(2)->m_level), "Spur 1 Aux 3 Send-Pegel");
  EXPECT_EQ(Name(s->GetSend(2)->m_postFader), "Aux-Bus 3 Pre-Fader aktiv");
  EXPECT_EQ(Name(Strip(1)->GetSend(2)->m_postFader), "Aux-Bus 3 Pre-Fader aktiv") << "whatever the track";
  EXPECT_EQ(Name(s->GetSend(2)->m_enable), "Spur 1 Aux 3 Send aktiv");
  EXPECT_STREQ(s->GetModuleName().GetString(), "Konsole-Spurmodul 0");
  EXPECT_EQ(Name(s->Volume()), "Spur 1 Lautstärke");
  EXPECT_EQ(Name(s->Interleave()), "Spur 1 Auto/Mono/Stereo");
  EXPECT_EQ(s->Volume().m_controller.m_value, 7);
  EXPECT_EQ(s->Pan().m_controller.m_value, 10);
  EXPECT_EQ(s->GetSend(0)->m_level.m_controller.m_value, 91);
  // Each id reaches its own control.
  EXPECT_EQ(s->GetControl(static_cast<K::EStripControlIds>(520)), &s->GetSend(1)->m_enable);
  EXPECT_EQ(s->GetControl(static_cast<K::EStripControlIds>(576)), &s->GetSend(1)->m_postFader);
  EXPECT_EQ(s->GetControl(K::kPhase), &s->Phase());
  std::vector<CBaseConsoleControl*> all;
  s->CollectAllControls(all);
  EXPECT_EQ(all.size(), 3u + 3u + 3u + 2u) << "enables, mute solo arm, send levels, pan and volume";
}

TEST_F(AudioStripTest, TheSendCountFollowsTheBusesUpToSixteen) {
  struct Case {
    int buses;
    int sends;
  } const cases[] = {{0, 0}, {1, 1}, {16, 16}, {17, 16}};
  for (const Case& c : cases) {
    Build(c.buses);
    S* s = Strip(0);
    EXPECT_EQ(s->GetAuxCount(), c.sends) << c.buses;
    if (c.sends == 0) {
      EXPECT_EQ(s->FindRecord(static_cast<K::EStripControlIds>(S::kSendLevel)), nullptr);
      // The phase row follows the effects bin at 4 pixels.
      std::unique_ptr<S> loose = Loose(0);
      EXPECT_EQ(Rect(loose.get(), K::kPhase).top, Rect(loose.get(), K::kTitle).bottom + 1 + 2 + 50 + 4);
    }
    // No 17th send: its level's id would be the first enable's.
    EXPECT_EQ(s->GetSend(16), nullptr);
    if (c.sends > 0) EXPECT_EQ(s->GetControl(static_cast<K::EStripControlIds>(519)), &s->GetSend(0)->m_enable);
    doc.RemoveView(view.get());
    view->DestroyWindow();
    view.reset();
  }
}

TEST_F(AudioStripTest, SixSendsTileInColumnsOfFour) {
  Build(6);
  std::unique_ptr<S> s = Loose(0);
  const RECT first = Rect(s.get(), S::kSendLevel);
  for (int sd = 1; sd < 4; ++sd) EXPECT_EQ(Rect(s.get(), S::kSendLevel + sd).top, first.top + 23 * sd);
  EXPECT_EQ(Rect(s.get(), S::kSendLevel + 4).left, first.left + 55);
  EXPECT_EQ(Rect(s.get(), S::kSendLevel + 4).top, first.top);
  EXPECT_EQ(Rect(s.get(), S::kSendLevel + 5).top, first.top + 23);
  EXPECT_GE(s->GetWidth(), 114);
  EXPECT_EQ(Rect(s.get(), K::kPhase).top - first.top, 4 * 23 + 4);
  // The view places the strip again: the columns stay.
  s->MoveStrip(0, 0, TRUE);
  const RECT moved = Rect(s.get(), S::kSendLevel);
  EXPECT_EQ(Rect(s.get(), S::kSendLevel + 4).left, moved.left + 55);
  EXPECT_EQ(Rect(s.get(), S::kSendLevel + 4).top, moved.top);
  // The buttons of a send follow its section.
  EXPECT_EQ(Rect(s.get(), S::kSendEnable + 5).left, Rect(s.get(), S::kSendLevel + 5).left + 38);
  EXPECT_EQ(Rect(s.get(), S::kSendPostFader + 5).top, Rect(s.get(), S::kSendLevel + 5).top + 11);
}

TEST_F(AudioStripTest, ColumnSettingsTilingOffStaysOffAndAZeroColumnIsOne) {
  struct Case {
    const char* tile;
    const char* column;
    int expected;
  } const cases[] = {{"1", "0", 1}, {"0", "4", 16}, {"1", "4", 16}};
  // The last case: tiling set back to 1 while the program runs keeps the single column.
  for (const Case& c : cases) {
    app.WriteIniString("TileConsoleAuxSends", c.tile, "Console View");
    app.WriteIniString("ConsoleAuxSendsColumnSize", c.column, "Console View");
    Build(6);
    EXPECT_EQ(S::GetColumnSize(), c.expected) << c.tile << c.column;
    std::unique_ptr<S> s = Loose(0);
    const RECT first = Rect(s.get(), S::kSendLevel);
    const int column = c.expected;
    EXPECT_EQ(Rect(s.get(), S::kSendLevel + 5).left, first.left + (5 / column) * 55) << c.tile << c.column;
    EXPECT_EQ(Rect(s.get(), S::kSendLevel + 5).top, first.top + (5 % column) * 23) << c.tile << c.column;
    s.reset();
    doc.RemoveView(view.get());
    view->DestroyWindow();
    view.reset();
  }
}

TEST_F(AudioStripTest, ButtonRowsCentreInTheStripWidth) {
  Build(0);
  std::unique_ptr<S> s = Loose(0);
  s->SetWindowPos(nullptr, 0, 0, 70, 600, SWP_NOMOVE | SWP_NOZORDER);
  s->UpdateTitleWidth();
  struct Case {
    int id;
    int left;
    int right;
  } const cases[] = {{K::kMute, 6, 26}, {K::kSolo, 26, 44}, {K::kRecordArm, 44, 64}, {K::kPhase, 7, 36}, {K::kInterleave, 35, 64}};
  for (const Case& c : cases) {
    EXPECT_EQ(Rect(s.get(), c.id).left, c.left) << c.id;
    EXPECT_EQ(Rect(s.get(), c.id).right, c.right) << c.id;
  }
}

TEST_F(AudioStripTest, TheVolumeScaleHasThirteenMarksWithZeroDecibelsAt101) {
  Build(0);
  CKorvConsoleFader& volume = Strip(0)->Volume();
  ASSERT_EQ(volume.GetSize(), 13);
  EXPECT_STREQ(volume.m_strCaption.GetString(), "dB");
  EXPECT_EQ(volume[0].position, 0.0f);
  EXPECT_STREQ(volume[10].text.GetString(), "0");
  EXPECT_EQ(volume[10].position, 101.0f);
  EXPECT_EQ(volume[12].position, static_cast<float>(static_cast<int>(GainToFaderPos(1.99526f) * 127.0)));
  EXPECT_EQ(volume.GetDefault(), 101.0f);
}

TEST_F(AudioStripTest, PaintPicksTheButtonPictures) {
  Build(0);
  S* s = Strip(0);
  // An archived muted track shows the archived picture.
  s->SetMute(1.0f, 2);
  EXPECT_EQ(s->GetButtonPicture(K::kMute), K::kMuteOn);
  Xs(0).SetArchive(1);
  EXPECT_EQ(s->GetButtonPicture(K::kMute), K::kArchived);
  struct Case {
    int interleave;
    int played;
    int picture;
  } const cases[] = {{0, 1, K::kInterleaveAutoMono},
                     {0, 2, K::kInterleaveAutoStereo},
                     {1, 2, K::kInterleaveMono},
                     {2, 1, K::kInterleaveStereo},
                     {3, 2, -1}};
  for (const Case& c : cases) {
    Xs(0).SetInterleave(c.interleave);
    playedInterleave = c.played;
    EXPECT_EQ(s->GetButtonPicture(K::kInterleave), c.picture) << c.interleave << " " << c.played;
  }
}

TEST_F(AudioStripTest, ASendOnShowsItsLampAndALockedSendItsFrame) {
  Build(1);
  S* s = Strip(0);
  const RECT r = Rect(s, S::kSendLevel);
  CDC* screen = s->GetDC();
  CDC memory;
  memory.CreateCompatibleDC(screen);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(screen, 200, 200);
  memory.SelectObject(&bitmap);
  s->ReleaseDC(screen);
  const auto draw = [&] {
    memory.FillSolidRect(0, 0, 200, 200, RGB(1, 2, 3));
    s->DrawSendCluster(&memory, r, 0);
  };
  const int lampX = r.left + (r.right - r.left) - 18 + 3;
  const int lampY = r.top + 17 + 2;
  s->SetSendEnable(0, 0, 2);
  draw();
  const COLORREF off = memory.GetPixel(lampX, lampY);
  s->SetSendEnable(1, 0, 2);
  draw();
  EXPECT_NE(memory.GetPixel(lampX, lampY), off) << "the lamp of a send that is on";
  // Locked without a gang: the frame in the console's colour.
  EXPECT_EQ(s->GetSendFrameColour(0), CLR_INVALID);
  s->GetSend(0)->m_level.SetLock(TRUE);
  EXPECT_EQ(s->GetSendFrameColour(0), S::kLockedFrameColour);
  draw();
  EXPECT_EQ(memory.GetPixel(r.left, r.top + 5) & 0xFFFFFF, S::kLockedFrameColour & 0xFFFFFF);
  EXPECT_EQ(memory.GetPixel(r.right - 1, r.top + 5) & 0xFFFFFF, S::kLockedFrameColour & 0xFFFFFF);
}

TEST_F(AudioStripTest, ArmingWithAnInputTakesTheRecordMeter) {
  Build(0);
  S* s = Strip(0);
  s->SetShowPlaybackMeters(1);
  EXPECT_TRUE(s->HasPlaybackMeter());
  EXPECT_EQ(s->GetShownStartLevel(), 0.0f);
  s->SetInput(1, 1);
  Xs(0).SetArm(1);
  s->SetArmedForTesting(1);
  s->SetMeterKind(0);
  EXPECT_FALSE(s->HasPlaybackMeter());
  ASSERT_TRUE(s->HasRecordMeter());
  EXPECT_EQ(s->GetShownStartLevel(), -0.01f);
  EXPECT_EQ(locations.back().first, 3);
  // The playback style while armed is lost.
  const DWORD style = s->GetShownMeterStyle();
  s->SetPlaybackMeterStyle(style + 7);
  EXPECT_EQ(s->GetShownMeterStyle(), style);
  IVUMeter* shown = s->GetVUMeter();
  EXPECT_EQ(shown, &recordMeter);
  if (shown != nullptr) shown->Release();
  // Hint 28 releases both meters, 29 gets them again.
  s->OnUpdate(nullptr, 28, 0);
  EXPECT_FALSE(s->HasRecordMeter());
  EXPECT_EQ(recordMeter.modes, 0u);
  s->OnUpdate(nullptr, 29, 0);
  EXPECT_TRUE(s->HasRecordMeter());
}

TEST_F(AudioStripTest, SendClicksJumpOrDragWithTheirOffset) {
  Build(1);
  S* s = Strip(0);
  CConsolePaintedHorizontalFader& level = s->GetSend(0)->m_level;
  const RECT r = Rect(s, S::kSendLevel);
  // Beside the thumb (at 0): the level jumps to the click.
  Send(s, WM_LBUTTONDOWN, MK_LBUTTON, r.left + 40, r.top + 5);
  EXPECT_FALSE(s->IsThumbGrabbed());
  const float jumped = level.GetValue();
  EXPECT_GT(jumped, 80.0f);
  Send(s, WM_LBUTTONUP, 0, r.left + 40, r.top + 5);
  // On the thumb: the value stays and the drag keeps the offset.
  const int thumb = level.ValueToPixel();
  Send(s, WM_LBUTTONDOWN, MK_LBUTTON, thumb + 3, r.top + 5);
  EXPECT_TRUE(s->IsThumbGrabbed());
  EXPECT_EQ(level.GetValue(), jumped);
  Send(s, WM_MOUSEMOVE, MK_LBUTTON, thumb + 3 - 10, r.top + 5);
  EXPECT_EQ(level.ValueToPixel(), thumb - 10);
  Send(s, WM_LBUTTONUP, 0, thumb - 7, r.top + 5);
  // A double click on the thumb resets it, beside it not.
  s->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(level.ValueToPixel(), r.top + 5));
  EXPECT_EQ(level.GetValue(), level.GetDefaultValue());
  Send(s, WM_LBUTTONDOWN, MK_LBUTTON, r.left + 30, r.top + 5);
  Send(s, WM_LBUTTONUP, 0, r.left + 30, r.top + 5);
  const float beside = level.GetValue();
  s->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(r.left + 30, r.top + 5));
  EXPECT_EQ(level.GetValue(), beside);
  // Shift with the press: the default first, then the jump.
  Send(s, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, level.ValueToPixel(), r.top + 5);
  EXPECT_EQ(level.GetValue(), level.GetDefaultValue());
  Send(s, WM_LBUTTONUP, 0, 0, 0);
  // A locked fader ignores the press.
  level.SetLock(TRUE);
  Send(s, WM_LBUTTONDOWN, MK_LBUTTON, r.left + 45, r.top + 5);
  EXPECT_EQ(level.GetValue(), level.GetDefaultValue());
  Send(s, WM_LBUTTONUP, 0, 0, 0);
}

TEST_F(AudioStripTest, FineModeStepsByTheRangeAndEveryEndFreesThePointer) {
  Build(1);
  S* s = Strip(0);
  CConsolePaintedHorizontalFader& level = s->GetSend(0)->m_level;
  const RECT r = Rect(s, S::kSendLevel);
  struct Case {
    int dx;
    float step;
    UINT end;  // how the drag ends
  } const cases[] = {{3, 1.27f, WM_LBUTTONUP}, {8, 12.7f, WM_CANCELMODE}, {-3, -1.27f, WM_CAPTURECHANGED}};
  for (const Case& c : cases) {
    Send(s, WM_LBUTTONDOWN, MK_LBUTTON, r.left + 25, r.top + 5);
    const float before = level.GetValue();
    Send(s, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, r.left + 25, r.top + 5);
    ASSERT_TRUE(s->IsFineMode());
    POINT anchor{r.left + 25, r.top + 5};
    s->ClientToScreen(&anchor);
    RECT clip{};
    ::GetClipCursor(&clip);
    EXPECT_EQ(clip.bottom - clip.top, 1) << "confined to one row";
    Send(s, WM_MOUSEMOVE, MK_LBUTTON, r.left + 25 + c.dx, r.top + 5);
    EXPECT_NEAR(level.GetValue() - before, c.step, 1e-3) << c.dx;
    POINT now{};
    ::GetCursorPos(&now);
    EXPECT_EQ(now.x, anchor.x) << "back at the anchor";
    if (c.end == WM_CAPTURECHANGED) ::ReleaseCapture();
    else Send(s, c.end, 0, r.left + 25, r.top + 5);
    EXPECT_FALSE(s->IsFineMode()) << c.end;
    ::GetClipCursor(&clip);
    EXPECT_GT(clip.bottom - clip.top, 1) << "freed after " << c.end;
    Send(s, WM_LBUTTONUP, 0, 0, 0);
  }
}

// A press in the fader-and-meter band where no child window lies makes the track current.
TEST_F(AudioStripTest, APressInTheFaderBandMakesTheTrackCurrent) {
  Build(0);
  S* s = Strip(1);
  RECT band{};
  ASSERT_TRUE(s->GetMainSectionRect(&band));
  // Right of the fader (33 wide from left + 2) and of the meter (16 wide from left + 37).
  const POINT at{band.right - 2, band.top + 100};
  ASSERT_GT(at.x, band.left + 37 + 16);
  ASSERT_EQ(s->RecordAt(at), 0);
  ASSERT_EQ(::ChildWindowFromPoint(s->m_hWnd, at), s->m_hWnd) << "no child window there";
  ASSERT_NE(doc.GetCurrentTrack(), 1);
  Send(s, WM_LBUTTONDOWN, MK_LBUTTON, at.x, at.y);
  EXPECT_EQ(doc.GetCurrentTrack(), 1);
}

// The faders and the drawn send levels hold the application's palette.
TEST_F(AudioStripTest, TheFadersAndSendLevelsHoldTheApplicationsPalette) {
  CreateAppPalette();
  Build(2);
  const HPALETTE palette = static_cast<HPALETTE>(g_palette.GetSafeHandle());
  ASSERT_NE(palette, nullptr);
  S* s = Strip(0);
  for (HPALETTE held : {s->Volume().m_hPalette, s->Pan().m_hPalette, s->GetSend(0)->m_level.GetPalette(), s->GetSend(1)->m_level.GetPalette()})
    EXPECT_EQ(held, palette);
}

TEST_F(AudioStripTest, InterleaveCyclesAndPhaseToggles) {
  Build(0);
  S* s = Strip(0);
  const RECT r = Rect(s, K::kInterleave);
  for (int expected : {1, 2, 0}) {
    Send(s, WM_LBUTTONDOWN, MK_LBUTTON, r.left + 3, r.top + 3);
    Send(s, WM_LBUTTONUP, 0, r.left + 3, r.top + 3);
    EXPECT_EQ(Xs(0).GetInterleave(), expected);
  }
  EXPECT_EQ(s->Interleave().GetValue(), 0.0f);
}

TEST_F(AudioStripTest, TabWalksSendsToMuteAndBack) {
  struct Case {
    int aux;
    int before;  // Shift+Tab from mute lands here
  } const cases[] = {{2, S::kSendEnable + 1}, {0, 0}};
  for (const Case& c : cases) {
    Build(c.aux);
    S* s = Strip(0);
    if (c.aux > 0) {
      EXPECT_TRUE(s->FocusNext(static_cast<K::EStripControlIds>(S::kSendEnable + 1)));
      EXPECT_EQ(s->GetSelectedRecord(), K::kMute);
      EXPECT_TRUE(s->FocusPrevious(K::kMute));
      EXPECT_EQ(s->GetSelectedRecord(), c.before);
      // Level, post-fader, enable.
      EXPECT_TRUE(s->FocusNext(static_cast<K::EStripControlIds>(S::kSendLevel)));
      EXPECT_EQ(s->GetSelectedRecord(), S::kSendPostFader);
    } else {
      EXPECT_TRUE(s->FocusPrevious(K::kMute));
      EXPECT_EQ(s->GetSelectedRecord(), 0) << "the effects bin has the focus";
      EXPECT_EQ(::GetFocus(), s->GetPatchPoint() != nullptr ? s->GetPatchPoint()->m_hWnd : ::GetFocus());
    }
    doc.RemoveView(view.get());
    view->DestroyWindow();
    view.reset();
  }
}

TEST_F(AudioStripTest, KeysOnTheMarkedRegion) {
  Build(1);
  S* s = Strip(0);
  // Value keys on a send.
  s->SetFocusRegion(static_cast<K::EStripControlIds>(S::kSendLevel), TRUE);
  CConsolePaintedHorizontalFader& level = s->GetSend(0)->m_level;
  Key(s, 0xDD);
  Key(s, 0xBB);
  EXPECT_EQ(level.GetValue(), 11.0f);
  Key(s, 0xDB);
  Key(s, 0xDB);
  EXPECT_EQ(level.GetValue(), 0.0f) << "clamped";
  // Enter on mute of an archived track does nothing.
  s->FocusNext(static_cast<K::EStripControlIds>(S::kSendEnable));
  ASSERT_EQ(s->GetSelectedRecord(), K::kMute);
  Xs(0).SetArchive(1);
  Key(s, VK_RETURN);
  EXPECT_EQ(Xs(0).GetMuteFlags() & CXStrip::kMuteUser, 0);
  Xs(0).SetArchive(0);
  Key(s, VK_RETURN);
  EXPECT_NE(Xs(0).GetMuteFlags() & CXStrip::kMuteUser, 0);
}

TEST_F(AudioStripTest, InputStepsAndChoicesAreUndone) {
  Build(0);
  S* s = Strip(0);
  Xs(0).SetInput(1);
  s->UpdateInputDisplay();
  s->StepSelectionUp(K::kInput);
  EXPECT_EQ(Xs(0).GetInput(), 0);
  s->StepSelectionUp(K::kInput);
  EXPECT_EQ(Xs(0).GetInput(), -1);
  EXPECT_STREQ(s->GetRegionText(K::kInput).GetString(), "keine");
  s->StepSelectionUp(K::kInput);
  EXPECT_EQ(Xs(0).GetInput(), -1);
  s->StepSelectionDown(K::kInput);
  EXPECT_EQ(Xs(0).GetInput(), 0);
  EXPECT_STREQ(s->GetRegionText(K::kInput).GetString(), "Eingang 1");
  // Each change was one step.
  CUndoHistory& history = doc.GetUndoHistory();
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(Xs(0).GetInput(), -1);
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(Xs(0).GetInput(), 0);
  ASSERT_TRUE(history.Redo());
  EXPECT_EQ(Xs(0).GetInput(), -1);
  // The input menu's command.
  s->SendMessage(WM_COMMAND, S::kInputFirst + 2, 0);
  EXPECT_EQ(Xs(0).GetInput(), 2);
}

TEST_F(AudioStripTest, OutputMenuIdsChoiceAndUndo) {
  Build(0);
  S* s = Strip(0);
  HMENU menu = s->BuildOutputMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(::GetMenuItemCount(menu), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(::GetMenuItemID(menu, i), 51852u + static_cast<UINT>(i));
  EXPECT_NE(::GetMenuState(menu, 0, MF_BYPOSITION) & MF_CHECKED, 0u) << "port -1";
  ::DestroyMenu(menu);
  // The command is carried out and answered as handled.
  hints.hints.clear();
  EXPECT_EQ(s->SendMessage(WM_COMMAND, 51853, 0), 1);
  EXPECT_EQ(doc.GetSeq()->GetTrack(0)->GetPort(), -2);
  EXPECT_NE(std::find(hints.hints.begin(), hints.hints.end(), 7), hints.hints.end());
  s->StepSelectionDown(K::kOutput);
  EXPECT_EQ(doc.GetSeq()->GetTrack(0)->GetPort(), -3);
  s->StepSelectionDown(K::kOutput);
  EXPECT_EQ(doc.GetSeq()->GetTrack(0)->GetPort(), -3) << "the last bus";
  CUndoHistory& history = doc.GetUndoHistory();
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(doc.GetSeq()->GetTrack(0)->GetPort(), -2);
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(doc.GetSeq()->GetTrack(0)->GetPort(), -1);
  ASSERT_TRUE(history.Redo());
  EXPECT_EQ(doc.GetSeq()->GetTrack(0)->GetPort(), -2);
  // No menu while recording.
  g_bRecording = TRUE;
  EXPECT_EQ(s->BuildOutputMenu(), nullptr);
  EXPECT_EQ(s->BuildInputMenu(), nullptr);
}

TEST_F(AudioStripTest, AutomationChoosesTheInputAndTheOutputAsTheMenusDo) {
  Build(0);
  kv::docauto::IConsoleSelector* input = view->FindSelector(K::kAudioTrack, K::kInput, 0);
  kv::docauto::IConsoleSelector* output = view->FindSelector(K::kAudioTrack, K::kOutput, 0);
  ASSERT_NE(input, nullptr);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(view->FindSelector(K::kAudioTrack, K::kMute, 0), nullptr);
  EXPECT_EQ(input->GetCount(), 4);
  EXPECT_EQ(input->GetCurSel(), 0);
  EXPECT_EQ(input->GetItemText(0), "keine");
  EXPECT_EQ(input->GetItemText(3), "Eingang 3");
  EXPECT_TRUE(input->SetCurSel(2));
  EXPECT_EQ(Xs(0).GetInput(), 1);
  EXPECT_FALSE(input->SetCurSel(4));
  EXPECT_EQ(output->GetCount(), 3);
  EXPECT_EQ(output->GetCurSel(), 0);
  EXPECT_TRUE(output->SetCurSel(2));
  EXPECT_EQ(doc.GetSeq()->GetTrack(0)->GetPort(), -3);
  EXPECT_EQ(output->GetCurSel(), 2);
  // Each choice is one step.
  ASSERT_TRUE(doc.GetUndoHistory().Undo());
  EXPECT_EQ(doc.GetSeq()->GetTrack(0)->GetPort(), -1);
  ASSERT_TRUE(doc.GetUndoHistory().Undo());
  EXPECT_EQ(Xs(0).GetInput(), -1);
  // The console's parameter lookups reach the strip's controls.
  kv::docauto::IConsoleParam* volume = view->FindParam(K::kAudioTrack, K::kVolume, 0);
  ASSERT_NE(volume, nullptr);
  volume->SetValue(50.0f, FALSE);
  EXPECT_EQ(Strip(0)->Volume().GetValue(), 50.0f);
  for (int id : {S::kSendLevel, S::kSendEnable, S::kSendPostFader}) EXPECT_EQ(view->FindParam(K::kAudioTrack, id, 0), nullptr) << id;
}

TEST_F(AudioStripTest, HintsWhilePlayingAndWithTheSameTimeChangeNothing) {
  Build(0);
  S* s = Strip(0);
  s->Volume().SetValue(20.0f, 2);
  view->playing = TRUE;
  s->OnUpdate(nullptr, 10, 0);
  EXPECT_EQ(s->Volume().GetValue(), 20.0f);
  view->playing = FALSE;
  s->OnUpdate(nullptr, 10, 0);
  EXPECT_NE(s->Volume().GetValue(), 20.0f) << "the track's volume";
}

TEST_F(AudioStripTest, SendSwitchesReachTheTrackFromTheStrip) {
  Build(2);
  S* s = Strip(0);
  const RECT r = Rect(s, S::kSendLevel + 1);
  // The enable area and the pre/post picture of send 1.
  Send(s, WM_LBUTTONDOWN, MK_LBUTTON, r.left + 45, r.top + 19);
  Send(s, WM_LBUTTONUP, 0, r.left + 45, r.top + 19);
  EXPECT_EQ(s->GetSend(1)->m_enable.GetValue(), 1.0f);
  EXPECT_EQ(s->GetSelectedRecord(), S::kSendEnable + 1);
  Send(s, WM_LBUTTONDOWN, MK_LBUTTON, r.left + 16, r.top + 13);
  Send(s, WM_LBUTTONUP, 0, r.left + 16, r.top + 13);
  EXPECT_EQ(s->GetSend(1)->m_postFader.GetValue(), 1.0f);
  EXPECT_EQ(s->GetSelectedRecord(), S::kSendPostFader + 1);
  // A send whose bus has no switch has no enable region.
  hiddenLoop = 0;
  std::unique_ptr<S> loose = Loose(1);
  EXPECT_EQ(loose->FindRecord(static_cast<K::EStripControlIds>(S::kSendEnable)), nullptr);
  EXPECT_NE(loose->FindRecord(static_cast<K::EStripControlIds>(S::kSendEnable + 1)), nullptr);
}

TEST_F(AudioStripTest, TheBinsRequestOpensItsSelectedEffectAsATrackInsert) {
  Build(0);
  CPatchPointCtrl* bin = Strip(1)->GetPatchPoint();
  ASSERT_NE(bin, nullptr);
  bin->SetEffectChain(&paged, 0, TRUE);
  consoletest::ExpectEnterOpensTheSelectedEffectAs(*bin, paged, kInsertTrack);
}

// Track 0 of the engine has an insert over a chain of one effect.
class InsertedAudioStripTest : public AudioStripTest {
 protected:
  class Insert final : public IFxInsert {
   public:
    explicit Insert(IFxChain* chain) : chain(chain) {}
    HRESULT QueryInterface(REFIID, void** out) override {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    IFxChain* GetFxChain() override { return chain; }
    void SetUserData(int) override {}
    int GetUserData() override { return 0; }
    IFxChain* chain;
  };
  class InsertDocument final : public CAudDocument {
   public:
    explicit InsertDocument(IFxChain* chain) : insert(chain) {}
    KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
    KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
    IFxInsert* GetFxInsert(int track, int) override { return track == 0 ? &insert : nullptr; }
    Insert insert;
  };
  void SetUp() override {
    CSeq* seq = doc.GetSeq();
    delete seq->m_pAudDoc;
    seq->m_pAudDoc = new InsertDocument(&inserted);  // the sequence's from now on
    CSeqAudBridge::Destroy(seq->m_pAudBridge);
    seq->m_pAudBridge = new CSeqAudBridge(seq);
    AudioStripTest::SetUp();
  }

  consoletest::PagedChain inserted{1};
};

// The bin shows the track's insert as audio effects (the audio plug-ins' menu, bypass boxes) and
// lists it anew on hint 22, as an undo or another bin's edit of the chain sends it.
TEST_F(InsertedAudioStripTest, TheBinShowsTheTracksInsertAsAudioEffectsAndHint22ListsItAnew) {
  Build(0);
  CPatchPointCtrl* bin = Strip(0)->GetPatchPoint();
  ASSERT_NE(bin, nullptr);
  ASSERT_EQ(bin->GetEffectChain(), &inserted);
  EXPECT_EQ(bin->GetChainKind(), 0);
  EXPECT_EQ(Strip(1)->GetPatchPoint()->GetEffectChain(), nullptr) << "track 1 has no insert";
  ASSERT_EQ(bin->GetRowCount(), 1);
  inserted.effects.push_back(std::make_unique<kvtest::FakePlugIn>());
  Strip(0)->OnUpdate(nullptr, 22, static_cast<DWORD>(-1));
  EXPECT_EQ(bin->GetRowCount(), 2);
}

}  // namespace
