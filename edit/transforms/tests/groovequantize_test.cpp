// Groove quantize: the groove map, the command on notes and clips, grooves from the clipboard,
// the script form, older presets, and the page in the preset sheet.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "app/document/seqclipboard.h"
#include "app/framework/userpath.h"
#include "app/undo/snapshot.h"
#include "base/ui/uiservices.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/clipboard/tests/clipboard_owner.h"
#include "edit/plugins/presetaudition.h"
#include "edit/transforms/groovequantize.h"
#include "edit/transforms/tests/groove_fixture.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "edit/transforms/transformcmds.h"
#include "platform/com/stream.h"
#include "platform/ui/testing.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

using kv::script::KalContext;
using kv::script::Number;
using kvtest::kBar;
using GroovePtr = std::unique_ptr<CGroove, void (*)(CGroove*)>;

// Points 0, 240, 480 and 720 of every quarter at 960 ticks per quarter.
CGroove* Sixteenths(std::uint32_t flags = CGroove::kCreatedFlags, std::uint8_t velocity = 0) {
  CGroove* g = CGroove::Create(960, 1, 4, 5, "Sechzehntel", nullptr);
  const std::uint32_t deltas[5] = {0, 240, 240, 240, 240};
  for (int i = 0; i < 5; ++i) g->m_steps[i] = {deltas[i], 0, velocity};
  g->m_flags = flags;
  return g;
}

class GrooveQuantizeTest : public kvtest::TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    kv::undo::InstallSnapshotMaker();
    track->SetPort(1);
    CCmdCopyProps::Global() = CCmdCopyProps();
    Reset();
    ReloadGrooveFolder();
    GrooveFolder().SetWorkingPath(dir.Path().c_str());
    owner = kvtest::MakeClipboardOwner();
    CSeqClipboard::SetOwner(owner);
    CSeqClipboard::Get().Clear();
  }
  void TearDown() override {
    CSeqClipboard::Get().Clear();
    CSeqClipboard::SetOwner(nullptr);
    DestroyWindow(owner);
    SetCurrentGroove(nullptr);
    Reset();
    ReloadGrooveFolder();
    TransformTest::TearDown();
  }
  static void Reset() {
    GrooveQuantizeParams() = GrooveQuantizeParamBlock();
    GrooveRemembered() = RememberedGroove();
    GrooveFileError = 0;
  }
  // The parameters: resolution, window, the three strengths and the mode.
  static void Use(int resolution, int window, int time, int duration, int velocity, int mode) {
    GrooveQuantizeParamBlock& p = GrooveQuantizeParams();
    p.resolution.m_value = resolution;
    p.window.m_value = window;
    p.timeStrength.m_value = time;
    p.durationStrength.m_value = duration;
    p.velocityStrength.m_value = velocity;
    p.mode.m_value = mode;
  }
  static void SetVelocity(CStream* stream, int index, int velocity) {
    CEvent e = *stream->GetChildAt(index);
    e.SetDataByte(1, static_cast<BYTE>(velocity));
    stream->SetEventAt(index, &e);
  }
  // Copies the selection; the clipboard's sequence is made without the test engine.
  bool Copy() {
    kv::audio::SetAudDocumentServices(nullptr);
    const bool copied = CCmdCopy(seq).Execute(&Sel()) != FALSE;
    kv::audio::SetAudDocumentServices(&engine);
    return copied;
  }
  static int Velocity(CStream* stream, int index) { return stream->GetChildAt(index)->GetDataByte(1) & 0x7F; }
  // Runs the command with the groove as the current one; the state after it (undo and redo
  // checked).
  std::string Apply(CGroove* groove) {
    SetCurrentGroove(groove);
    CCmdGrooveQuantize command;
    const std::string after = ExecuteUndoRedo(command);
    SetCurrentGroove(nullptr);
    return after;
  }
  void SaveFixture(const char* file, CGroove* groove) {
    CString path;
    GrvMakePath(path, file);
    ASSERT_TRUE(GrvSaveGroove(path.GetString(), groove, true));
  }
  kvtest::TempDir dir;
  HWND owner = nullptr;
};

TEST_F(GrooveQuantizeTest, TheMapTakesTheNearestPointOfTheRepetitionAndATieGoesLater) {
  GroovePtr g(Sixteenths(), &CGroove::Free);
  struct Case {
    LONGLONG in, out;
  } cases[] = {{250, 240}, {120, 240}, {119, 0}, {0, 0}, {700, 720}, {850, 960}, {3830, 3840},
               {kBar + 250, kBar + 240}, {9 * kBar + 359, 9 * kBar + 240}};
  for (const Case& c : cases) {
    LONGLONG t = c.in;
    GrooveMap(seq, g.get(), &t);
    EXPECT_EQ(t, c.out) << c.in;
  }
  // Without a duration of its own a point lasts until the next one (the later point a tick less).
  LONGLONG t = 250, d = 0;
  GrooveMap(seq, g.get(), &t, &d);
  EXPECT_EQ(d, 240);
  t = 230, d = 0;
  GrooveMap(seq, g.get(), &t, &d);
  EXPECT_EQ(t, 240);
  EXPECT_EQ(d, 239);
  t = 100, d = 0;
  GrooveMap(seq, g.get(), &t, &d);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(d, 240);
  // Steps that add up to nothing stay at the pattern's start instead of walking for ever.
  GroovePtr still(CGroove::Create(960, 4, 4, 3, "Still", nullptr), &CGroove::Free);
  t = 5000;
  GrooveMap(seq, still.get(), &t);
  EXPECT_EQ(t, kBar);
  // One step: a point every step.
  GroovePtr one(CGroove::Create(960, 1, 4, 1, "Eins", nullptr), &CGroove::Free);
  one->m_steps[0].delta = 480;
  t = 1000;
  GrooveMap(seq, one.get(), &t);
  EXPECT_EQ(t, 960);
  // A groove without steps, and none at all, leave the time alone.
  GroovePtr empty(CGroove::Create(960, 4, 4, 0, "Leer", nullptr), &CGroove::Free);
  t = 250;
  GrooveMap(seq, empty.get(), &t);
  GrooveMap(seq, nullptr, &t);
  EXPECT_EQ(t, 250);
}

TEST_F(GrooveQuantizeTest, TimeStrengthWindowAndModeDecideWhereANoteGoes) {
  struct Case {
    const char* what;
    TIME note;
    int resolution, window, time, mode;
    TIME expected;
  } cases[] = {
      {"full strength", 250, 240, 100, 100, 0, 240},
      {"half-way goes later", 120, 240, 100, 100, 0, 240},
      {"half strength truncates", 250, 240, 100, 50, 0, 245},
      {"window 50 % of 120 is 30: left alone", 280, 120, 50, 100, 0, 280},
      {"inside the window", 265, 120, 50, 100, 0, 240},
      {"moved anyway", 280, 120, 50, 100, 2, 240},
      {"scaled time moves too", 280, 120, 50, 100, 3, 240},
      {"to the resolution grid instead", 280, 100, 50, 100, 1, 300},
      {"grid at half strength", 280, 100, 50, 50, 1, 290},
  };
  for (const Case& c : cases) {
    Sel().DeselectAll();
    CStream* clip = NoteClip(track, 0, kBar, {c.note}, 0);
    SelectAll(clip, 0, kBar);
    Use(c.resolution, c.window, c.time, 100, 100, c.mode);
    Apply(Sixteenths());
    EXPECT_EQ(At(clip, 0), c.expected) << c.what;
  }
}

TEST_F(GrooveQuantizeTest, DurationsAndVelocitiesFollowTheirPoints) {
  CStream* clip = NoteClip(track, 0, kBar, {250, 1210}, 700);
  SetVelocity(clip, 0, 100);
  SetVelocity(clip, 1, 100);
  SelectAll(clip, 0, kBar);
  Use(240, 100, 100, 100, 100, 0);
  // No durations in the groove, velocities as offsets: 246 lowers by ten.
  Apply(Sixteenths(CGroove::kWritten | CGroove::kVelocities | CGroove::kVelocityOffsets, 246));
  EXPECT_EQ(At(clip, 0), 240);
  // The end (950) maps to its nearest point (960).
  EXPECT_EQ(Length(clip, 0), 720);
  EXPECT_EQ(Velocity(clip, 0), 90);
  EXPECT_EQ(At(clip, 1), 1200);
  EXPECT_EQ(Length(clip, 1), 720);

  // Durations of the groove's own, and plain velocities at half strength.
  CGroove* own = Sixteenths(CGroove::kCreatedFlags | CGroove::kDurations, 40);
  for (SGrooveStep& s : own->m_steps) s.duration = 60;
  Sel().DeselectAll();
  CStream* other = NoteClip(track, kBar, kBar, {250}, 200);
  SetVelocity(other, 0, 100);
  SelectAll(other, kBar, 2 * kBar);
  Use(240, 100, 100, 50, 50, 0);
  Apply(own);
  EXPECT_EQ(At(other, 0), kBar + 240);
  EXPECT_EQ(Length(other, 0), 130);
  EXPECT_EQ(Velocity(other, 0), 70);
}

TEST_F(GrooveQuantizeTest, MeasuresQuantizedOneAtATimeEqualBothAtOnce) {
  CStream* clip = NoteClip(track, 0, 10 * kBar, {130, 1000, 2300, 8 * kBar + 130, 8 * kBar + 1000, 8 * kBar + 3000}, 100);
  Use(240, 100, 100, 100, 100, 0);
  SelectAll(clip, 0, 10 * kBar);
  const std::string before = State();
  SetCurrentGroove(Sixteenths());
  CCmdGrooveQuantize all;
  ASSERT_TRUE(all.Execute(&Sel()));
  const std::string both = State();
  ASSERT_TRUE(all.Undo());
  ASSERT_EQ(State(), before);
  Sel().DeselectAll();
  for (TIME from : {8 * kBar, TIME{0}}) {
    for (int i = 0; i < clip->GetEventCount(); ++i) {
      if (At(clip, i) >= from && At(clip, i) < from + kBar) ASSERT_TRUE(Sel().SelectEvent(clip, i));
    }
    SetRangeTicks(Sel(), from, from + kBar);
    CCmdGrooveQuantize part;
    ASSERT_TRUE(part.Execute(&Sel()));
    Sel().DeselectAll();
  }
  EXPECT_NE(State(), before);
  EXPECT_EQ(State(), both);
}

TEST_F(GrooveQuantizeTest, TheNoteOptionOnMovesOnlyNotesLyricsAndAudio) {
  CStream* clip = NewStream(track);
  CEvent controller(CEvent::kController);
  controller.SetXTime(250);
  ASSERT_TRUE(clip->InsertEventAt(0, &controller));
  ASSERT_EQ(clip->SetLength(Ticks(kBar)), S_OK);
  SelectAll(clip, 0, kBar);
  Use(240, 100, 100, 100, 100, 0);
  Apply(Sixteenths());
  EXPECT_EQ(At(clip, 0), 250);
  GrooveQuantizeParams().notesOnly.m_value = 0;
  Apply(Sixteenths());
  EXPECT_EQ(At(clip, 0), 240);
}

TEST_F(GrooveQuantizeTest, AudioClipsAndZeroStrengthsAreLeftAlone) {
  CStream* clip = NoteClip(track, 0, kBar, {250}, 0);
  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  CStream* audio = AudioClipAt(audioTrack, 1000, 4.0, 0.0, 2.0);
  SelectAll(clip, 0, 8 * kBar);
  ASSERT_TRUE(Sel().SelectEvent(audio, 0));
  const LONGLONG audioStart = audio->GetStart().GetUTicks();
  Use(240, 100, 0, 0, 0, 0);
  const std::string before = State();
  EXPECT_EQ(Apply(Sixteenths()), before);
  Use(240, 100, 100, 100, 100, 0);
  Apply(Sixteenths());
  EXPECT_EQ(At(clip, 0), 240);
  EXPECT_EQ(audio->GetStart().GetUTicks(), audioStart);
}

TEST_F(GrooveQuantizeTest, AGrooveFromTheClipboardHasAPointPerCopiedTime) {
  CStream* bar = NoteClip(track, 0, kBar, {0, 960, 1920, 2880}, 960);
  for (int i = 0; i < 4; ++i) SetVelocity(bar, i, 10 * (i + 1));
  // A second note on the first time adds no point.
  CEvent chord = *bar->GetChildAt(0);
  ASSERT_TRUE(bar->InsertEventAt(1, &chord));
  Sel().SelectTrack(0, TRUE);
  const CXTime from = Ticks(0), thru = Ticks(kBar);
  Sel().SelectTimeRange(&from, &thru);
  ASSERT_TRUE(Copy());
  ASSERT_TRUE(ClipboardHasGroove());
  GroovePtr g(GrooveFromClipboard(960, "Takt"), &CGroove::Free);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->m_timebase, 960u);
  EXPECT_EQ(g->m_beats, 4u);
  EXPECT_EQ(g->m_beatUnit, 4u);
  EXPECT_EQ(g->m_name, "Takt");
  ASSERT_EQ(g->m_stepCount, 5);
  const std::uint32_t deltas[5] = {0, 960, 960, 960, 960};
  const std::uint8_t velocities[5] = {0, 10, 20, 30, 40};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(g->m_steps[i].delta, deltas[i]) << i;
    EXPECT_EQ(g->m_steps[i].velocity, velocities[i]) << i;
    EXPECT_EQ(g->m_steps[i].duration, i < 4 ? 960u : 0u) << i;
  }

  // The command takes the clipboard's groove when no file is remembered.
  Sel().DeselectAll();
  CStream* late = NoteClip(track, 2 * kBar, kBar, {1000}, 0);
  SelectAll(late, 2 * kBar, 3 * kBar);
  Use(960, 100, 100, 0, 0, 0);
  CCmdGrooveQuantize command;
  ASSERT_TRUE(command.ExecuteWithGroove(&Sel()));
  EXPECT_EQ(At(late, 0), 2 * kBar + 960);
  EXPECT_EQ(CurrentGroove(), nullptr);
}

TEST_F(GrooveQuantizeTest, NoGrooveAtHandStopsBeforeAnyChangeWithTheReadError) {
  CStream* clip = NoteClip(track, 0, kBar, {250}, 0);
  SelectAll(clip, 0, kBar);
  Use(240, 100, 100, 100, 100, 0);
  GroovePtr g(Sixteenths(), &CGroove::Free);
  SaveFixture("lib.grv", g.get());
  kvtest::RecordingService boxes;
  const std::string before = State();
  // An empty clipboard, a name the file lacks, a file that is not there.
  for (RememberedGroove r : {RememberedGroove{}, RememberedGroove{"lib.grv", "Fehlt"}, RememberedGroove{"weg.grv", "X"}}) {
    GrooveRemembered() = r;
    CCmdGrooveQuantize command;
    EXPECT_FALSE(command.ExecuteWithGroove(&Sel())) << r.file;
    EXPECT_NE(command.GetState(), CUndoAction::kDone);
  }
  EXPECT_EQ(State(), before);
  EXPECT_EQ(boxes.texts, std::vector<std::string>(3, "Datei kann nicht gelesen werden."));
}

TEST_F(GrooveQuantizeTest, TheScriptFormBindsSevenNineOrTenArgumentsAndTheFileArgumentChoosesTheFile) {
  CStream* clip = NoteClip(track, 0, kBar, {250, 1330}, 0);
  SelectAll(clip, 0, kBar);
  GroovePtr g(Sixteenths(), &CGroove::Free);
  SaveFixture("a.grv", g.get());
  // "b.grv" holds a groove of the same name with eighths.
  GroovePtr eighths(CGroove::Create(960, 1, 4, 3, "Sechzehntel", nullptr), &CGroove::Free);
  eighths->m_steps[1].delta = 480;
  eighths->m_steps[2].delta = 480;
  SaveFixture("b.grv", eighths.get());
  GrooveRemembered().file = "a.grv";
  auto text = [](const char* t) { return kv::script::Text(t); };
  {
    KalContext context;
    CCmdGrooveQuantize command;
    Script(command, {Number(0), Number(240), Number(100), Number(100), Number(0), Number(0), Number(0),
                     text("Sechzehntel")},
           &context);
    EXPECT_EQ(context.error, 0);
    EXPECT_EQ(At(clip, 0), 240);
    EXPECT_EQ(GrooveRemembered().name, "Sechzehntel");
  }
  {
    KalContext context;
    CCmdGrooveQuantize command;
    Script(command, {Number(0), Number(240), Number(100), Number(100), Number(0), Number(0), Number(2), text("b.grv"),
                     text("Sechzehntel"), Number(1)},
           &context);
    EXPECT_EQ(context.error, 0);
    EXPECT_EQ(GrooveRemembered().file, "b.grv");
    EXPECT_EQ(At(clip, 1), 1440);
  }
  {
    KalContext context;
    CCmdGrooveQuantize command;
    Script(command, {Number(0), Number(240), Number(100), Number(100), Number(0), Number(0), Number(2), text("a.grv"),
                     text("Sechzehntel"), Number(0), Number(1)},
           &context);
    EXPECT_EQ(context.error, 0);
    EXPECT_EQ(GrooveQuantizeParams().notesOnly.m_value, 0);
    EXPECT_EQ(GrooveQuantizeParams().second.m_value, 1);
    EXPECT_EQ(GrooveRemembered().file, "a.grv");
  }
  {
    KalContext context;
    CCmdGrooveQuantize command;
    Script(command, {Number(0), Number(240), Number(100), Number(100), Number(0), Number(0), Number(2), text("a.grv"),
                     text("Sechzehntel")},
           &context);
    EXPECT_EQ(context.error, kv::script::kErrorWrongArgCount);
    EXPECT_NE(command.GetState(), CUndoAction::kDone);
  }
}

TEST_F(GrooveQuantizeTest, AnOlderPresetBlockBecomesTheTwelveValues) {
  std::vector<unsigned char> block(200, 0);
  const std::int32_t values[10] = {480, 80, 70, 60, 50, 2, 3, 4, 0, 1};
  const std::int32_t ids[10] = {1492, 1493, 1496, 1498, 1500, 1494, 1489, 1491, 1483, 1484};
  for (int i = 0; i < 10; ++i) {
    std::memcpy(&block[i * 20], &ids[i], 4);
    std::memcpy(&block[i * 20 + 8], &values[i], 4);
  }
  for (const char* name : {"sub\\swing.grv", "Swing 16"}) {
    const std::int32_t length = static_cast<std::int32_t>(std::strlen(name));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&length);
    block.insert(block.end(), bytes, bytes + 4);
    block.insert(block.end(), name, name + length);
  }
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  CCmdGrooveQuantize command;
  EXPECT_TRUE(command.WriteDefaultPresets(reinterpret_cast<LONG_PTR>(block.data()), static_cast<LONG_PTR>(block.size()),
                                          stream));
  GrooveQuantizeParamBlock read;
  read.second.m_value = 1;
  CEditGrooveQuantizeDlg page(&read);
  LARGE_INTEGER zero{};
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(page.Load(stream), S_OK);
  stream->Release();
  EXPECT_EQ(read.resolution.m_value, 480);
  EXPECT_EQ(read.window.m_value, 80);
  EXPECT_EQ(read.timeStrength.m_value, 70);
  EXPECT_EQ(read.durationStrength.m_value, 60);
  EXPECT_EQ(read.velocityStrength.m_value, 50);
  EXPECT_EQ(read.mode.m_value, 2);
  EXPECT_EQ(read.fileIndex.m_value, 3);
  EXPECT_EQ(read.grooveIndex.m_value, 4);
  EXPECT_EQ(read.notesOnly.m_value, 0);
  EXPECT_EQ(read.second.m_value, 0) << "the second option is stored false";
  EXPECT_STREQ(read.fileName.m_text.GetString(), "sub\\swing.grv");
  EXPECT_STREQ(read.grooveName.m_text.GetString(), "Swing 16");

  // A block cut short keeps the values it does not hold.
  GrooveQuantizeParams() = GrooveQuantizeParamBlock();
  EXPECT_TRUE(command.WriteDefaultPresets(reinterpret_cast<LONG_PTR>(block.data()), 30, nullptr) == FALSE);
  EXPECT_EQ(GrooveQuantizeParams().resolution.m_value, 480);
  EXPECT_EQ(GrooveQuantizeParams().window.m_value, 100);
}

// The sheet with the page.
class GroovePageTest : public GrooveQuantizeTest {
 protected:
  // Opens the sheet with the page, runs the step on the page and ends with the button.
  void RunPage(const std::function<void(HWND sheet, HWND page)>& step, int button = IDOK) {
    kv::app::InstallUiServices();
    kvtest::RecordingService boxes;
    kvtest::ModalScript script({[&](HWND sheet) {
      const HWND page = kvtest::PageWith(sheet, CEditGrooveQuantizeDlg::kFileId);
      ASSERT_NE(page, nullptr);
      step(sheet, page);
      kvtest::ClickControl(sheet, button);
    }});
    CEditGrooveQuantizeDlg page(&GrooveQuantizeParams());
    CPresetAuditionPropertySheet sheet(doc.get(), nullptr, nullptr, "Groove-Quantisierung", nullptr, 0);
    sheet.AddPage(&page);
    sheet.DoModal();
    EXPECT_EQ(script.StepsRun(), 1);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  }
  static std::vector<std::string> Entries(HWND page, int id) { return kvtest::ComboEntries(page, id); }
  static std::string ItemText(HWND page, int id) {
    char text[261] = {};
    ::GetDlgItemTextA(page, id, text, sizeof text);
    return text;
  }
};

TEST_F(GroovePageTest, TheListsShowTheClipboardAndTheFilesAndAGrooveWithSettingsTakesThemOver) {
  GroovePtr plain(Sixteenths(), &CGroove::Free);
  SaveFixture("a.grv", plain.get());
  std::filesystem::create_directory(dir / "sub");
  GroovePtr set(Sixteenths(), &CGroove::Free);
  set->m_name = "Eingestellt";
  set->m_resolution = 480;
  set->m_window = 60;
  set->m_mode = 2;
  set->m_timeStrength = 70;
  set->m_durationStrength = 30;
  set->m_velocityStrength = 0;
  SaveFixture("sub\\b.grv", set.get());
  CStream* bar = NoteClip(track, 0, kBar, {0, 960}, 100);
  Sel().SelectTrack(0, TRUE);
  const CXTime from = Ticks(0), thru = Ticks(kBar);
  Sel().SelectTimeRange(&from, &thru);
  ASSERT_TRUE(Copy());
  (void)bar;
  GrooveQuantizeParams().timeStrength.m_value = 80;
  RunPage([&](HWND, HWND page) {
    std::vector<std::string> files = Entries(page, CEditGrooveQuantizeDlg::kFileId);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], "< Zwischenablage >");
    std::sort(files.begin() + 1, files.end());
    EXPECT_EQ(files[1], "a.grv");
    EXPECT_EQ(files[2], "sub\\b.grv");
    EXPECT_EQ(Entries(page, CEditGrooveQuantizeDlg::kGrooveId), std::vector<std::string>{""});
    // The top of the slider is 100 %.
    EXPECT_EQ(::SendDlgItemMessageA(page, CEditGrooveQuantizeDlg::kTimeSliderId, TBM_GETPOS, 0, 0), 20);
    EXPECT_EQ(ItemText(page, CEditGrooveQuantizeDlg::kTimeId), "80");
    EXPECT_EQ(ItemText(page, CEditGrooveQuantizeDlg::kResolutionId), "Sechzehntel");
    const HWND list = ::GetDlgItem(page, CEditGrooveQuantizeDlg::kFileId);
    ::SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(::SendMessageA(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                                         reinterpret_cast<LPARAM>("sub\\b.grv"))), 0);
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(CEditGrooveQuantizeDlg::kFileId, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(Entries(page, CEditGrooveQuantizeDlg::kGrooveId), std::vector<std::string>{"Eingestellt"});
    EXPECT_EQ(ItemText(page, CEditGrooveQuantizeDlg::kResolutionId), "Achtel");
    EXPECT_EQ(ItemText(page, CEditGrooveQuantizeDlg::kWindowId), "60");
    EXPECT_EQ(ItemText(page, CEditGrooveQuantizeDlg::kTimeId), "70");
    EXPECT_EQ(::SendDlgItemMessageA(page, CEditGrooveQuantizeDlg::kTimeSliderId, TBM_GETPOS, 0, 0), 30);
    EXPECT_EQ(::SendDlgItemMessageA(page, CEditGrooveQuantizeDlg::kVelocitySliderId, TBM_GETPOS, 0, 0), 100);
    ASSERT_NE(CurrentGroove(), nullptr);
    EXPECT_EQ(CurrentGroove()->m_name, "Eingestellt");
  });
  const GrooveQuantizeParamBlock& p = GrooveQuantizeParams();
  EXPECT_EQ(p.resolution.m_value, 480);
  EXPECT_EQ(p.window.m_value, 60);
  EXPECT_EQ(p.mode.m_value, 2);
  EXPECT_EQ(p.timeStrength.m_value, 70);
  EXPECT_EQ(p.durationStrength.m_value, 30);
  EXPECT_EQ(p.velocityStrength.m_value, 0);
  EXPECT_EQ(GrooveRemembered().file, "sub\\b.grv");
  EXPECT_EQ(GrooveRemembered().name, "Eingestellt");

  // The clipboard entry clears both, so that the clipboard is used.
  RunPage([&](HWND, HWND page) {
    const HWND list = ::GetDlgItem(page, CEditGrooveQuantizeDlg::kFileId);
    ::SendMessageA(list, CB_SETCURSEL, 0, 0);
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(CEditGrooveQuantizeDlg::kFileId, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list));
  });
  EXPECT_TRUE(GrooveRemembered().file.empty());
  EXPECT_TRUE(GrooveRemembered().name.empty());
}

TEST_F(GroovePageTest, RunShowsTheSheetAndOnOkAppliesTheChosenGroove) {
  GroovePtr g(Sixteenths(), &CGroove::Free);
  SaveFixture("a.grv", g.get());
  CStream* clip = NoteClip(track, 0, kBar, {250}, 0);
  SelectAll(clip, 0, kBar);
  Use(240, 100, 100, 100, 100, 0);
  kv::app::InstallUiServices();
  std::string caption;
  kvtest::ModalScript script({[&](HWND sheet) {
    char text[128] = {};
    ::GetWindowTextA(sheet, text, sizeof text);
    caption = text;
    kvtest::ClickControl(sheet, IDOK);
  }});
  CCmdGrooveQuantize command;
  EXPECT_TRUE(command.RunInteractive(&Sel()));
  EXPECT_EQ(script.StepsRun(), 1);
  EXPECT_NE(caption.find("Groove-Quantisierung"), std::string::npos) << caption;
  EXPECT_EQ(At(clip, 0), 240);
  EXPECT_EQ(command.GetState(), CUndoAction::kDone);
  EXPECT_EQ(CurrentGroove(), nullptr);
  EXPECT_EQ(GrooveRemembered().file, "a.grv");
}

TEST_F(GroovePageTest, WithoutAnyGrooveFileOkAndDefineAreOff) {
  bool ok = true, define = true;
  RunPage(
      [&](HWND sheet, HWND page) {
        EXPECT_TRUE(Entries(page, CEditGrooveQuantizeDlg::kFileId).empty());
        ok = ::IsWindowEnabled(::GetDlgItem(sheet, IDOK)) != FALSE;
        define = ::IsWindowEnabled(::GetDlgItem(page, CEditGrooveQuantizeDlg::kDefineId)) != FALSE;
      },
      IDCANCEL);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(define);
}

}  // namespace
