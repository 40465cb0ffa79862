// Console controls bound to parameters of a real automation document: groups, positions written
// and shown, sources never written back, the drawn buttons, the arm button's deferred values,
// touches and gangs.
#include "console_fixture.h"

#include <cmath>
#include <limits>
#include <thread>

#include "app/controls/consolebitmaps.h"
#include "audio/mix/trackparams.h"
#include "base/ui/uiservices.h"
#include "views/console/controls/paintedcontrols.h"

namespace {

using consoletest::ConsoleTest;
using consoletest::Drain;
using consoletest::PumpUntil;
using Ids = CBaseConsoleStrip;

// The parameters of the record-arm and pan bindings.
KV_GUID(kParamRecordArm, 0x0220D78D, 0x8256, 0x4502, 0x83, 0x66, 0x91, 0x73, 0x4E, 0x75, 0xFC, 0x3F);
KV_GUID(kParamMute, 0xD9549631, 0x7A75, 0x4C7A, 0x8F, 0x4B, 0xFE, 0x9F, 0xA6, 0xD5, 0x00, 0x7F);
KV_GUID(kParamPan, 0xB7BDD950, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);

class ControlTest : public ConsoleTest {
 protected:
  // A vertical fader window of the strip, over 0..1 unless given.
  void MakeFader(CKorvConsoleFader& fader, Ids::EStripControlIds id, int x, float minimum = 0.0f, float maximum = 1.0f) {
    ASSERT_TRUE(fader.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{x, 10, x + 33, 201}, strip.get(), id));
    Own(fader, id, minimum, maximum);
    fader.CMFC_Fader::SetRange(minimum, maximum, minimum, minimum, maximum);
    strip->Watch(&fader, &fader);
  }
  // The partner's connection notifies its group, as automation or remote control would.
  static void NotifyFrom(CWidgetParamConnection* partner, double value) { partner->NotifyValue(value, FALSE); }
};

TEST_F(ControlTest, EqualAttributesShareOneGroupAndPositionsAreWrittenNormalised) {
  CKorvConsoleFader a, b;
  MakeFader(a, Ids::kVolume, 10);
  MakeFader(b, Ids::kVolumeRight, 50);
  ASSERT_EQ(BindTrack(a, GUID_ParamGain), S_OK);
  ASSERT_EQ(BindTrack(b, GUID_ParamGain), S_OK);
  CWidgetParamConnection* first = a.GetWidgetConnection();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(BindTrack(a, GUID_ParamGain, 3), S_OK) << "bound already";
  EXPECT_EQ(a.GetWidgetConnection(), first) << "one connection";
  auto group = GroupOf(a);
  ASSERT_TRUE(group);
  EXPECT_EQ(GroupOf(b).Get(), group.Get());
  Drain();
  strip->writes = strip->changes = 0;

  // The partner shows the value with source 3, and its strip writes nothing back.
  EXPECT_EQ(a.NotifyPosition(0.25f), S_OK);
  EXPECT_DOUBLE_EQ(ValueOf(group.Get()), 0.25);
  EXPECT_FLOAT_EQ(b.GetValue(), 0.25f);
  EXPECT_EQ(b.GetValueSource(), 3);
  Drain();
  EXPECT_EQ(strip->changes, 1);
  EXPECT_EQ(strip->writes, 0);

  // Over -1..1 the centre is the middle of the parameter.
  CKorvConsolePanFader pan;
  ASSERT_TRUE(pan.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{100, 10, 156, 22}, strip.get(), Ids::kPan));
  Own(pan, Ids::kPan, -1.0f, 1.0f);
  ASSERT_EQ(BindTrack(pan, kParamPan), S_OK);
  EXPECT_EQ(pan.NotifyPosition(0.0f), S_OK);
  EXPECT_DOUBLE_EQ(ValueOf(GroupOf(pan).Get()), 0.5);

  // An empty range and not-a-number write nothing.
  CConsolePaintedHorizontalFader flat;
  Own(flat, Ids::kAuxSendLevel, 2.0f, 2.0f);
  ASSERT_EQ(BindTrack(flat, GUID_ParamGain, 1), S_OK);
  auto flatGroup = GroupOf(flat);
  const double before = ValueOf(flatGroup.Get());
  EXPECT_EQ(flat.NotifyPosition(2.0f), E_INVALIDARG);
  EXPECT_EQ(a.NotifyPosition(std::numeric_limits<float>::quiet_NaN()), E_INVALIDARG);
  EXPECT_EQ(a.NotifyPosition(1.5f), E_INVALIDARG) << "outside the range";
  EXPECT_DOUBLE_EQ(ValueOf(flatGroup.Get()), before);
  EXPECT_DOUBLE_EQ(ValueOf(group.Get()), 0.25);
}

TEST_F(ControlTest, MovingTheFaderWritesTheParameterInsideATouch) {
  CKorvConsoleFader fader;
  MakeFader(fader, Ids::kVolume, 10);
  ASSERT_EQ(BindTrack(fader, GUID_ParamGain), S_OK);
  consoletest::Observer& other = *Observe(GUID_ParamGain);
  Drain();
  strip->writes = 0;
  // A press on the travel away from the thumb jumps there; the release ends the touch.
  fader.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(16, 40));
  EXPECT_TRUE(fader.IsTouching());
  fader.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(16, 40));
  EXPECT_FALSE(fader.IsTouching());
  Drain();
  EXPECT_GE(strip->writes, 1);
  EXPECT_NE(fader.GetValue(), 0.5f);
  EXPECT_NEAR(other.value.load(), fader.GetValue(), 1e-6);
  EXPECT_NEAR(ValueOf(GroupOf(fader).Get()), fader.GetValue(), 1e-6);
  EXPECT_EQ(other.punchIns.load(), 1);
  EXPECT_EQ(other.punchOuts.load(), 1);
}

TEST_F(ControlTest, AParameterChangeFromAnotherThreadMovesTheControlOnTheUiThread) {
  CKorvConsoleFader fader;
  CKorvConsoleKnob knob;
  MakeFader(fader, Ids::kVolume, 10);
  ASSERT_TRUE(knob.Create(RECT{60, 10, 90, 40}, strip.get(), Ids::kAuxSendLevel));
  Own(knob, Ids::kAuxSendLevel, 0.0f, 10.0f);
  knob.SetUpperLimit(10.0f);
  strip->Watch(&knob, &knob);
  ASSERT_EQ(BindTrack(fader, GUID_ParamGain), S_OK);
  ASSERT_EQ(BindTrack(knob, GUID_ParamGain), S_OK);
  Observe(GUID_ParamGain);
  CWidgetParamConnection* partner = observed.back();
  Drain();
  strip->writes = strip->changes = 0;
  std::thread worker([&] { NotifyFrom(partner, 0.75); });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return strip->changes >= 2; }));
  EXPECT_FLOAT_EQ(fader.GetValue(), 0.75f);
  EXPECT_FLOAT_EQ(static_cast<CKorvConsoleControl&>(knob).GetValue(), 7.5f) << "in the knob's own range";
  EXPECT_EQ(strip->writes, 0) << "source 3 is never written back";
}

// A fader that counts its paints.
class CountingFader : public CKorvConsoleFader {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_PAINT) ++paints;
    return CKorvConsoleFader::WindowProc(message, wParam, lParam);
  }
  int paints = 0;
};

TEST_F(ControlTest, FastAutomationFromAnotherThreadCoalescesIntoOneRepaint) {
  CountingFader fader;
  MakeFader(fader, Ids::kVolume, 10);
  ASSERT_EQ(BindTrack(fader, GUID_ParamGain), S_OK);
  Observe(GUID_ParamGain);
  CWidgetParamConnection* partner = observed.back();
  Drain();
  fader.paints = 0;
  strip->changes = strip->writes = 0;
  std::thread worker([&] {
    for (int i = 1; i <= 50; ++i) NotifyFrom(partner, i / 50.0);
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return strip->changes >= 50; }));
  Drain();
  EXPECT_EQ(fader.paints, 1);
  EXPECT_EQ(strip->writes, 0);
  EXPECT_FLOAT_EQ(fader.GetValue(), 1.0f);
}

TEST_F(ControlTest, TheDisabledTypeJoinsNoGroup) {
  CKorvConsoleFader fader;
  MakeFader(fader, Ids::kVolume, 10);
  ASSERT_TRUE(SUCCEEDED(BindTrack(fader, GUID_ParamGain, 0, CKorvConsoleControl::kDisabledType)));
  ASSERT_TRUE(fader.IsBound());
  EXPECT_FALSE(GroupOf(fader));
  consoletest::Observer& other = *Observe(GUID_ParamGain);
  EXPECT_NE(fader.NotifyPosition(0.9f), S_OK);
  EXPECT_EQ(other.notifies.load(), 0);
  const float shown = fader.GetValue();
  NotifyFrom(observed.back(), 0.1);
  EXPECT_EQ(fader.GetValue(), shown) << "automation does not move it";
}

TEST_F(ControlTest, UnboundOrWithoutAViewNothingIsWritten) {
  CConsolePaintedButton loose;
  EXPECT_EQ(BindTrack(loose, kParamMute), E_ACCESSDENIED) << "no owner";
  CConsolePaintedButton button;
  Own(button, Ids::kMute, 0.0f, 1.0f);
  strip->document = nullptr;
  EXPECT_EQ(BindTrack(button, kParamMute), E_ACCESSDENIED) << "no view";
  EXPECT_FALSE(button.IsBound());
  EXPECT_EQ(button.NotifyPosition(1.0f), E_NOINTERFACE);
  EXPECT_EQ(button.BeginTouch(), S_FALSE);
  EXPECT_EQ(button.EndTouch(), S_FALSE);
  EXPECT_EQ(button.SetRecordArmed(TRUE), S_FALSE);
  EXPECT_FALSE(button.IsRecordArmed());
  EXPECT_EQ(button.JoinGang(0), E_NOINTERFACE);
  EXPECT_EQ(button.ExitGang(), E_NOINTERFACE);
  EXPECT_EQ(button.IsGanged(), E_NOINTERFACE);
  EXPECT_EQ(button.SuspendGang(), E_NOINTERFACE);
  EXPECT_EQ(button.RejoinGang(), E_NOINTERFACE);
  EXPECT_EQ(button.RefreshFromParameter(), S_OK);
  IParamConnection* connection = nullptr;
  EXPECT_EQ(button.GetConnection(nullptr), E_POINTER);
  EXPECT_EQ(button.GetConnection(&connection), E_NOINTERFACE);
  EXPECT_EQ(strip->modified, 0);
}

TEST_F(ControlTest, ThePaintedButtonTellsItsOwnerBySource) {
  CConsolePaintedButton button;
  Own(button, Ids::kMute, 0.0f, 1.0f);
  struct Case {
    int source;
    int code;  // -1: none
  };
  for (const Case c : {Case{3, 2}, Case{0, 3}, Case{1, 3}, Case{2, -1}}) {
    strip->TakeApplied();
    EXPECT_EQ(button.SetValue(1.0f, c.source), 1.0f);
    const auto applied = strip->TakeApplied();
    if (c.code < 0) {
      EXPECT_TRUE(applied.empty()) << c.source;
    } else {
      ASSERT_EQ(applied.size(), 1u) << c.source;
      EXPECT_EQ(applied[0].id, Ids::kMute);
      EXPECT_EQ(applied[0].code, static_cast<DWORD>(c.code));
    }
  }
  EXPECT_EQ(button.SetValue(1.5f, 2), 1.0f) << "clamped into the range";
  EXPECT_EQ(button.SetValue(-3.0f, 2), 0.0f);
  // Bound: a value from the group arrives as source 3.
  ASSERT_EQ(BindTrack(button, kParamMute, 0, CKorvConsoleControl::kSwitchType, 0.0), S_OK);
  Observe(kParamMute, 0, static_cast<DWORD>(-1), CKorvConsoleControl::kSwitchType);
  strip->TakeApplied();
  NotifyFrom(observed.back(), 1.0);
  const auto applied = strip->TakeApplied();
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].code, 2u);
  EXPECT_EQ(button.GetValue(), 1.0f);
}

TEST_F(ControlTest, TheArmButtonTakesTheFirstValueSilentlyAndDefersTheRest) {
  CConsoleArmButton arm;
  Own(arm, Ids::kRecordArm, 0.0f, 1.0f);
  EXPECT_TRUE(notify->IsAdded(arm.GetAdvise()));
  ASSERT_EQ(BindTrack(arm, kParamRecordArm, 0, CKorvConsoleControl::kSwitchType, 0.0), S_OK);
  Observe(kParamRecordArm, 0, static_cast<DWORD>(-1), CKorvConsoleControl::kSwitchType);
  CWidgetParamConnection* partner = observed.back();
  Drain();
  EXPECT_TRUE(strip->TakeApplied().empty()) << "the first value is taken silently";
  EXPECT_EQ(arm.GetValue(), 0.0f);

  std::thread equal([&] { NotifyFrom(partner, 0.0); });
  equal.join();
  Drain();
  EXPECT_TRUE(strip->TakeApplied().empty()) << "an equal value is ignored";

  std::thread other([&] { NotifyFrom(partner, 1.0); });
  other.join();
  std::vector<consoletest::TestStrip::Applied> got;
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& a : strip->TakeApplied()) got.push_back(a);
    return !got.empty();
  }));
  Drain();
  for (auto& a : strip->TakeApplied()) got.push_back(a);
  ASSERT_EQ(got.size(), 1u) << "once";
  EXPECT_EQ(got[0].code, 2u);
  EXPECT_TRUE(got[0].onUiThread);
  EXPECT_EQ(arm.GetValue(), 1.0f);
}

TEST_F(ControlTest, TouchesPunchOnceAndOnlyTheKeypadKeysTouch) {
  CKorvConsoleFader fader;
  MakeFader(fader, Ids::kVolume, 10);
  ASSERT_EQ(BindTrack(fader, GUID_ParamGain), S_OK);
  consoletest::Observer& other = *Observe(GUID_ParamGain);
  EXPECT_EQ(fader.BeginTouch(), S_OK);
  EXPECT_EQ(fader.BeginTouch(), S_FALSE);
  EXPECT_EQ(other.punchIns.load(), 1);
  EXPECT_EQ(fader.SetRecordArmed(TRUE), S_FALSE) << "not while touching";
  EXPECT_EQ(strip->modified, 0);
  EXPECT_EQ(fader.EndTouch(), S_OK);
  EXPECT_EQ(fader.EndTouch(), S_FALSE);
  EXPECT_EQ(other.punchOuts.load(), 1);

  EXPECT_FALSE(fader.IsRecordArmed());
  EXPECT_EQ(fader.SetRecordArmed(TRUE), S_OK);
  EXPECT_EQ(strip->modified, 1);
  EXPECT_TRUE(fader.IsRecordArmed());

  struct Case {
    UINT key;
    bool touches;
  };
  for (const Case c : {Case{107, true}, Case{109, true}, Case{187, false}, Case{189, false}, Case{219, false}}) {
    fader.SendMessage(WM_KEYDOWN, c.key, 0);
    EXPECT_EQ(fader.IsTouching() != FALSE, c.touches) << c.key;
    fader.SendMessage(WM_KEYUP, c.key, 0);
    EXPECT_FALSE(fader.IsTouching()) << c.key;
  }
}

TEST_F(ControlTest, GangsShowTheirColourAndCtrlHoldsOneMemberApart) {
  CKorvConsoleFader a, b, c;
  MakeFader(a, Ids::kVolume, 10);
  MakeFader(b, Ids::kVolumeRight, 50);
  MakeFader(c, Ids::kTrim, 90);
  ASSERT_EQ(BindTrack(a, GUID_ParamGain, 0), S_OK);
  ASSERT_EQ(BindTrack(b, GUID_ParamGain, 1), S_OK);
  ASSERT_EQ(BindTrack(c, GUID_ParamGain, 2), S_OK);
  kv::ComPtr<IParamGang> gang;
  GUID id = GUID_NULL;
  ASSERT_EQ(gangs->Create(&id, nullptr, &gang), S_OK);
  DWORD colour = RGB(10, 200, 30);
  ASSERT_EQ(gang->SetData(&colour, sizeof(colour)), S_OK);
  EXPECT_EQ(c.JoinGang(5), S_OK) << "past the last gang";
  EXPECT_EQ(c.IsGanged(), S_FALSE);
  ASSERT_EQ(a.JoinGang(0), S_OK);
  ASSERT_EQ(b.JoinGang(0), S_OK);
  EXPECT_EQ(a.IsGanged(), S_OK);
  COLORREF shown = 0;
  EXPECT_EQ(a.GetGangColor(&shown), S_OK);
  EXPECT_EQ(shown, colour);
  EXPECT_EQ(a.m_crLine, colour);
  EXPECT_EQ(a.NotifyPosition(0.5f), S_OK);
  EXPECT_FLOAT_EQ(b.GetValue(), 0.5f) << "the gang moves together";

  ASSERT_EQ(a.SuspendGang(), S_OK);
  EXPECT_EQ(a.m_crLine, kNoGangColour);
  EXPECT_EQ(a.SuspendGang(), S_FALSE);
  EXPECT_EQ(a.NotifyPosition(0.9f), S_OK);
  EXPECT_FLOAT_EQ(b.GetValue(), 0.5f) << "the partner stays still";
  ASSERT_EQ(a.RejoinGang(), S_OK);
  EXPECT_EQ(a.m_crLine, colour);
  EXPECT_EQ(a.RejoinGang(), S_FALSE);

  EXPECT_EQ(a.ExitGang(), S_OK);
  EXPECT_EQ(a.m_crLine, kNoGangColour);
  EXPECT_EQ(a.IsGanged(), S_FALSE);
  b.ExitGang();
  gangs->Delete(gang.Get());
}

TEST_F(ControlTest, ThePaintedHorizontalFaderMapsPixelsWithinItsTravel) {
  CConsolePaintedHorizontalFader fader;
  Own(fader, Ids::kAuxSendLevel, 0.0f, 1.0f);
  fader.m_rect = RECT{20, 0, 75, 23};
  struct Case {
    int x;
    float value;
    int pixel;
  };
  // The travel runs from left + 5 to right - 7.
  for (const Case c : {Case{0, 0.0f, 25}, Case{25, 0.0f, 25}, Case{68, 1.0f, 68}, Case{200, 1.0f, 68}}) {
    fader.SetValueFromPixel(c.x);
    EXPECT_FLOAT_EQ(fader.GetValue(), c.value) << c.x;
    EXPECT_EQ(fader.ValueToPixel(), c.pixel) << c.x;
  }
  EXPECT_EQ(fader.GetValueSource(), 0);
  ASSERT_FALSE(strip->TakeApplied().empty()) << "the owner hears of the user's value";
  fader.SetHighlight(TRUE);
  fader.SetFocus();
  EXPECT_EQ(strip->options, std::vector<Ids::EStripControlIds>{Ids::kAuxSendLevel});
  EXPECT_EQ(strip->selected, std::vector<Ids::EStripControlIds>{Ids::kAuxSendLevel});
  fader.SetGangColor(RGB(200, 0, 0));
  EXPECT_EQ(fader.GetThumbColor(), RGB(200, 0, 0));
}

}  // namespace

namespace {

// The colour of a picture's pixel.
COLORREF PicturePixel(CBitmap& picture, int x, int y) {
  CDC memory;
  memory.CreateCompatibleDC(nullptr);
  HGDIOBJ old = memory.SelectObject(picture.GetSafeHandle());
  const COLORREF c = memory.GetPixel(x, y);
  memory.SelectObject(old);
  return c;
}

TEST_F(ControlTest, ThePaintedHorizontalFaderLightsItsBarUpToTheThumb) {
  kv::app::InstallUiServices();
  CConsolePaintedHorizontalFader fader;
  Own(fader, Ids::kAuxSendLevel, 0.0f, 1.0f);
  fader.m_rect = RECT{0, 0, 55, 23};
  ConsoleBitmaps* set = GetConsoleBitmaps();
  ASSERT_NE(set, nullptr);
  ASSERT_NE(set->horzLit.GetSafeHandle(), nullptr);
  CClientDC screen(strip.get());
  auto painted = [&](float value, int x, int y) {
    fader.SetValue(value, 2);
    CDC memory;
    memory.CreateCompatibleDC(&screen);
    CBitmap picture;
    picture.CreateCompatibleBitmap(&screen, 55, 23);
    HGDIOBJ old = memory.SelectObject(picture.GetSafeHandle());
    fader.Paint(&memory);
    const COLORREF c = memory.GetPixel(x, y);
    memory.SelectObject(old);
    return c;
  };
  const int y = 5;
  ASSERT_NE(PicturePixel(set->horzLit, 29, y - 1), PicturePixel(set->horzBackground, 30, y));
  // The lit picture goes to (1, 1); the thumb covers p - 3 to p + 7.
  EXPECT_EQ(painted(1.0f, 30, y), PicturePixel(set->horzLit, 29, y - 1)) << "lit at the maximum";
  EXPECT_EQ(painted(0.0f, 30, y), PicturePixel(set->horzBackground, 30, y)) << "dark at the minimum";
  EXPECT_EQ(fader.ValueToPixel(), 5);
  EXPECT_EQ(painted(0.5f, 20, y), PicturePixel(set->horzLit, 19, y - 1));
  EXPECT_EQ(painted(0.5f, 40, y), PicturePixel(set->horzBackground, 40, y));
}

}  // namespace

namespace {

TEST_F(ControlTest, OnlyTheVerticalFaderLocksAndTakesTheFocus) {
  CKorvConsoleFader fader;
  MakeFader(fader, Ids::kVolume, 10);
  CKorvConsoleZoomFader zoom;
  ASSERT_TRUE(zoom.Create(RECT{60, 10, 160, 24}, strip.get(), Ids::kTrim));
  // A new zoom fader shows 0 on 0..1 and steps by 5 % of it; it drags across.
  EXPECT_EQ(zoom.GetValue(), 0.0f);
  float low = -1.0f, high = -1.0f;
  zoom.GetControlRange(&low, &high);
  EXPECT_EQ(low, 0.0f);
  EXPECT_EQ(high, 1.0f);
  EXPECT_FLOAT_EQ(zoom.m_fStep, 0.05f);
  EXPECT_FALSE(zoom.IsDragVertical());
  // Lock: the last set-lock for the vertical fader, always 0 for the zoom fader.
  EXPECT_EQ(fader.GetLock(), FALSE);
  for (BOOL lock : {TRUE, FALSE, TRUE}) {
    fader.SetLock(lock);
    zoom.SetLock(lock);
    EXPECT_EQ(fader.GetLock(), lock);
    EXPECT_EQ(zoom.GetLock(), FALSE);
  }
  // A locked fader ignores a press.
  const float before = fader.GetValue();
  fader.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(16, 180));
  fader.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(16, 180));
  EXPECT_EQ(fader.GetValue(), before);
  // Focus: the vertical fader's window takes it; the zoom fader leaves it where it was.
  strip->SetFocus();
  static_cast<CBaseConsoleControl&>(zoom).SetFocus();
  EXPECT_EQ(::GetFocus(), strip->m_hWnd);
  static_cast<CBaseConsoleControl&>(fader).SetFocus();
  EXPECT_EQ(::GetFocus(), fader.m_hWnd);
  zoom.DestroyWindow();
  fader.DestroyWindow();
}

}  // namespace
