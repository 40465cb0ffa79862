// The strips' on/off buttons on a project's track view: their faces by the display's colour
// count, a face that cannot be loaded, the mute button's marker and tips, and the framed buttons
// of the audio strips against an engine whose tracks refuse some interleave states.
#include "trackpane_fixture.h"

#include <map>
#include <set>

#include "app/shell/transportflags.h"
#include "audio/base/audseqdoc.h"
#include "audio/base/audtrack.h"
#include "base/ui/drawhelpers.h"
#include "platform/ui/recorder.h"
#include "views/trackview/controls/tvbuttoncontrol.h"

namespace kv::app {
void ResetDisplayColorCountForTesting();
void SetDisplayColorCountForTesting(DWORD count);
}  // namespace kv::app

namespace {

constexpr COLORREF kScreen = RGB(1, 2, 3);

std::vector<COLORREF> Block(CDC& dc, const RECT& r) {
  std::vector<COLORREF> out;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) out.push_back(dc.GetPixel(x, y));
  return out;
}

// The pixels of a registered bitmap, w x h from its top left corner.
std::vector<COLORREF> Picture(UINT id, int w, int h) {
  HBITMAP bitmap = static_cast<HBITMAP>(::LoadImageA(nullptr, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  EXPECT_NE(bitmap, nullptr) << id;
  kv::ui::CRecordingDC dc(w, h);
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  HGDIOBJ old = ::SelectObject(mem.m_hDC, bitmap);
  dc.BitBlt(0, 0, w, h, &mem, 0, 0, SRCCOPY);
  ::SelectObject(mem.m_hDC, old);
  ::DeleteObject(bitmap);
  return Block(dc, RECT{0, 0, w, h});
}

HBITMAP NoBitmap(UINT) { return nullptr; }

// An engine track that answers the interleave states it accepts and keeps phase and sends.
class EngineTrack final : public CAudTrack {
 public:
  int SetUserInterleaveMode(int mode, int) override {
    asked.push_back(mode);
    return refused.count(mode) != 0 ? 0 : 1;
  }
  void SetPostFaderSend(int aux, int flag) override { post[aux] = flag; }
  int GetPostFaderSend(int aux) override { return post[aux]; }
  void SetUseAuxBus(int aux, int flag) override { sends[aux] = flag; }
  int GetUseAuxBus(int aux) override { return sends[aux]; }
  void SetInPhase(int flag) override { inPhase = flag; }
  int GetInPhase() override { return inPhase; }
  int GetPlaybackInterleave() override { return channels; }
  std::set<int> refused;
  std::vector<int> asked;
  std::map<int, int> post, sends;
  int inPhase = 1;
  int channels = 1;
};

// The engine as far as the buttons reach it: a track per track id.
class ButtonEngine final : public kv::audio::IAudDocumentServices {
 public:
  HRESULT CreateFilterGraph(IAudFilterGraph** out) override {
    *out = nullptr;
    return E_FAIL;
  }
  CAudDocument* CreateDocument(IAudFilterGraph*, IAutomationDoc*, LONG, int) override { return nullptr; }
  void SetGraphDocument(IAudFilterGraph*, CAudDocument*) override {}
  CAudDocument* CreateCopy(const CAudDocument*) override { return nullptr; }
  LONG GetSampleRate(const CAudDocument*) override { return 44100; }
  int GetBitDepth(const CAudDocument*) override { return 16; }
  void SetTimeConverter(CAudDocument*, ITimeConvert*) override {}
  void SetPitchMarkers(CAudDocument*, IPitchMarkers*) override {}
  HRESULT AdviseSoftSynth(CAudDocument*, kv::audio::ISoftSynthAdvise*, int) override { return S_OK; }
  void CopyPropsTo(const CAudDocument*, CAudDocument*) override {}
  void SwapPropsWith(CAudDocument*, CAudDocument*) override {}
  CAudTrack* GetTrack(CAudDocument*, int id, int) override { return &tracks[id]; }
  void SortTrack(CAudTrack*) override {}
  std::map<int, EngineTrack> tracks;
};

class StripButtonTest : public TrackPaneTest {
 protected:
  void TearDown() override {
    kv::audio::SetAudDocumentServices(nullptr);
    g_bPlaying = g_bRecording = FALSE;
    kv::app::ResetDisplayColorCountForTesting();
    CTVButtonBitmaps::SetLoaderForTesting(nullptr);
    TrackPaneTest::TearDown();
  }
  // The button's rectangle after it is drawn on a screen of kScreen.
  std::vector<COLORREF> Drawn(CTVControl& button, RECT r) {
    kv::ui::CRecordingDC dc(980, 40);
    const RECT all{0, 0, 980, 40};
    dc.FillSolidRect(&all, kScreen);
    button.Draw(&dc);
    return Block(dc, r);
  }
  template <class Button>
  std::unique_ptr<Button> Place(std::unique_ptr<Button> button) {
    const SIZE size{20, 14};
    const POINT at{200, 2};
    button->SetSize(&size, FALSE);
    button->SetPosition(&at, FALSE);
    return button;
  }
  EngineTrack& Engine(int row) { return services.tracks[seq->GetTrack(row)->GetId()]; }
  void UseEngine() { kv::audio::SetAudDocumentServices(&services); }
  ButtonEngine services;
};

TEST_F(StripButtonTest, FacesFollowTheDisplaysColourCount) {
  ASSERT_NO_FATAL_FAILURE(Open(3, 1));
  CTVTrackStrip* strip = Strip(1);  // not the current track: no tint
  CTrack* track = seq->GetTrack(1);
  struct Case {
    DWORD colours;
    UINT muteOff, muteOn, soloOff, soloOn, armOff, armOn, archived, phaseOn, phaseOff;
  };
  for (const Case& c : {Case{256, 784, 785, 788, 789, 778, 779, 790, 786, 787},
                        Case{1u << 24, 731, 740, 739, 736, 717, 718, 743, 733, 734}}) {
    SCOPED_TRACE(c.colours);
    kv::app::SetDisplayColorCountForTesting(c.colours);
    CTVButtonBitmaps::SetLoaderForTesting(nullptr);  // the faces in use load again
    const RECT mute = strip->GetMuteButton().GetRect();
    ASSERT_EQ(mute.right - mute.left, 16);
    ASSERT_EQ(mute.bottom - mute.top, 14);
    auto face = [&](CTVControl& button, UINT id) {
      const RECT r = button.GetRect();
      EXPECT_EQ(Drawn(button, r), Picture(id, r.right - r.left, r.bottom - r.top)) << id;
    };
    track->SetMute(0), track->GetStrip().SetSolo(0), track->GetStrip().SetArm(0), track->GetStrip().SetArchive(0);
    face(strip->GetMuteButton(), c.muteOff);
    face(strip->GetSoloButton(), c.soloOff);
    face(strip->GetRecordButton(), c.armOff);
    track->SetMute(1), track->GetStrip().SetSolo(1), track->GetStrip().SetArm(1);
    face(strip->GetMuteButton(), c.muteOn);
    face(strip->GetSoloButton(), c.soloOn);
    face(strip->GetRecordButton(), c.armOn);
    track->GetStrip().SetArchive(1);
    face(strip->GetMuteButton(), c.archived);
    track->GetStrip().SetArchive(0), track->SetMute(0), track->GetStrip().SetSolo(0), track->GetStrip().SetArm(0);

    auto phase = Place(std::make_unique<CTVPhaseButton>(Strip(0)));
    // The picture from the inner rectangle's top left corner.
    const SIZE size = CTVPhaseButton::Bitmaps().GetSize(CTVPhaseButton::kSlotOn);
    ASSERT_GT(size.cx, 0);
    const RECT inner = phase->GetInnerRect();
    const RECT picture{inner.left, inner.top, inner.left + size.cx, inner.top + size.cy};
    for (auto [value, id] : {std::pair{1.0, c.phaseOn}, std::pair{0.0, c.phaseOff}}) {
      phase->SetValue(value, 2);
      EXPECT_EQ(Drawn(*phase, picture), Picture(id, size.cx, size.cy)) << id;
    }
  }
  // The two columns really are different pictures.
  EXPECT_NE(Picture(784, 16, 14), Picture(731, 16, 14));
  EXPECT_NE(Picture(784, 16, 14), Picture(788, 16, 14));
}

TEST_F(StripButtonTest, AFaceThatCannotBeLoadedLeavesTheFrameAlone) {
  ASSERT_NO_FATAL_FAILURE(Open(2, 1));
  CTVButtonBitmaps::SetLoaderForTesting(&NoBitmap);
  CTVMSRButton& solo = Strip(1)->GetSoloButton();
  RECT inside = solo.GetRect();
  ::InflateRect(&inside, -1, -1);
  for (COLORREF pixel : Drawn(solo, inside)) ASSERT_EQ(pixel, kScreen);
  const RECT r = solo.GetRect();
  EXPECT_NE(Drawn(solo, RECT{r.left, r.top, r.left + 1, r.top + 1})[0], kScreen) << "the frame is drawn";
  auto phase = Place(std::make_unique<CTVPhaseButton>(Strip(0)));
  for (COLORREF pixel : Drawn(*phase, phase->GetInnerRect())) ASSERT_EQ(pixel, kScreen);
}

TEST_F(StripButtonTest, MuteOnAnArchivedTrackTheMarkerAndTheTips) {
  ASSERT_NO_FATAL_FAILURE(Open(3));
  CTrack* track = seq->GetTrack(1);
  CTVMuteButton& mute = Strip(1)->GetMuteButton();
  CString tip;
  track->GetStrip().SetArchive(1);
  mute.Toggle();
  BYTE flags = 0;
  track->GetStrip().UpdateMuteState(&flags);
  EXPECT_EQ(flags & 1, 0) << "an archived track is not muted by a click";
  mute.GetHintText(tip);
  EXPECT_STREQ(tip, "Archiv");
  track->GetStrip().SetArchive(0);

  // The automation mutes: the marker in the bottom right corner, yellow inside black.
  mute.GetGhost()->SetValue(1.0, 2);
  mute.GetHintText(tip);
  EXPECT_STREQ(tip, "Manuell stumm: Aus Automatisch stumm: Ein");
  const RECT r = mute.GetRect();
  const std::vector<COLORREF> marker = Drawn(mute, RECT{r.right - 4, r.bottom - 5, r.right, r.bottom});
  EXPECT_EQ(marker[0], RGB(0, 0, 0));
  EXPECT_EQ(marker[2 * 4 + 2], RGB(255, 255, 0));
  mute.GetGhost()->SetValue(0.0, 2);
  EXPECT_NE(Drawn(mute, RECT{r.right - 2, r.bottom - 2, r.right - 1, r.bottom - 1})[0], RGB(255, 255, 0));

  // Record arm while the transport plays: nothing.
  g_bPlaying = TRUE;
  Strip(1)->GetRecordButton().Toggle();
  EXPECT_FALSE(track->GetStrip().GetArm());
  g_bPlaying = FALSE;
  Strip(1)->GetRecordButton().Toggle();
  EXPECT_TRUE(track->GetStrip().GetArm());
}

TEST_F(StripButtonTest, InterleaveCyclesAndPassesOverRefusedStates) {
  ASSERT_NO_FATAL_FAILURE(Open(2, 2));
  UseEngine();
  auto button = Place(std::make_unique<CTVInterleaveButton>(Strip(0)));
  EngineTrack& engine = Engine(0);
  CString tip;
  button->GetHintText(tip);
  EXPECT_STREQ(tip, "Mono (automatisch)");
  engine.channels = 2;
  button->GetHintText(tip);
  EXPECT_STREQ(tip, "Stereo (automatisch)");
  // automatic, mono, stereo, automatic
  std::vector<double> values;
  for (int i = 0; i < 3; ++i) {
    button->Toggle();
    values.push_back(button->CTVControl::GetValue());
  }
  EXPECT_EQ(values, (std::vector<double>{0.5, 1.0, 0.0}));
  EXPECT_EQ(engine.asked, (std::vector<int>{1, 2, 0}));
  EXPECT_TRUE(doc->IsModified());

  // Mono refused: the click from automatic lands on stereo.
  struct Case {
    std::set<int> refused;
    std::vector<int> asked;
    double value;
  };
  for (const Case& c : {Case{{1}, {1, 2}, 1.0}, Case{{1, 2}, {1, 2}, 0.0}}) {
    button->SetValue(0.0, 2);
    engine.asked.clear();
    engine.refused = c.refused;
    button->Toggle();
    EXPECT_EQ(engine.asked, c.asked);
    EXPECT_EQ(button->CTVControl::GetValue(), c.value);
  }
  // Not while recording.
  engine.refused.clear();
  button->SetValue(0.0, 2);
  g_bRecording = TRUE;
  button->Toggle();
  EXPECT_EQ(button->CTVControl::GetValue(), 0.0);
}

TEST_F(StripButtonTest, SendPhaseAndBusButtonsSetTheirModel) {
  ASSERT_NO_FATAL_FAILURE(Open(2, 2));
  UseEngine();
  EngineTrack& engine = Engine(1);
  auto send = Place(std::make_unique<CTVAuxEnableButton>(Strip(1), 2));
  auto post = Place(std::make_unique<CTVAuxPrePostButton>(Strip(1), 2));
  auto phase = Place(std::make_unique<CTVPhaseButton>(Strip(1)));
  EXPECT_STREQ(send->GetCaption(), "A 3");
  EXPECT_STREQ(post->GetCaption(), "Pre");
  CString tip;
  send->GetHintText(tip);
  EXPECT_STREQ(tip, "Aux 3 deaktiviert");

  // A click released inside toggles; one released outside does not.
  const RECT r = send->GetRect();
  const POINT in{r.left + 2, r.top + 2}, out{r.right + 5, r.top + 2};
  send->OnLButtonDown(0, &in);
  send->OnLButtonUp(0, &out);
  EXPECT_EQ(engine.sends[2], 0);
  send->OnLButtonDown(0, &in);
  send->OnLButtonUp(0, &in);
  EXPECT_EQ(engine.sends[2], 1);
  send->GetHintText(tip);
  EXPECT_STREQ(tip, "Aux 3 aktiviert");

  EXPECT_EQ(post->OnKeyDown(VK_F2, 1, 0), 1);
  EXPECT_EQ(engine.post[2], 1);
  EXPECT_STREQ(post->GetCaption(), "Post");
  post->GetHintText(tip);
  EXPECT_STREQ(tip, "Aux 3 Post-Fader");
  // The model's value comes back with source 2.
  engine.post[2] = 0;
  post->UpdateFromModel();
  EXPECT_EQ(post->CTVControl::GetValue(), 0.0);
  g_bRecording = TRUE;
  post->Toggle();
  send->Toggle();
  EXPECT_EQ(engine.post[2], 0);
  EXPECT_EQ(engine.sends[2], 1);
  g_bRecording = FALSE;

  phase->SetValue(1.0, 2);
  phase->Toggle();
  EXPECT_EQ(engine.inPhase, 0);
  phase->GetHintText(tip);
  EXPECT_STREQ(tip, "Phase: Invertiert");
  phase->OnLButtonDblClk(0, &in);
  EXPECT_EQ(engine.inPhase, 1);

  // The main bus: mono turns stereo and back.
  auto* audio = kvtest::FakeProjectEngine::Doc(seq);
  audio->buses.resize(2);
  audio->buses[1].interleave = 1;
  auto bus = Place(std::make_unique<CTVMainBusInterleaveCtrl>(Strip(1), 1));
  bus->Toggle();
  EXPECT_EQ(audio->buses[1].interleave, 2);
  EXPECT_EQ(bus->CTVControl::GetValue(), 1.0);
  bus->GetHintText(tip);
  EXPECT_STREQ(tip, "Stereo (manuelle Auswahl)");
  bus->Toggle();
  EXPECT_EQ(audio->buses[1].interleave, 1);
}

}  // namespace
