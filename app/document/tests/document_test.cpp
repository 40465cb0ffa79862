#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/selection/trkevtsel.h"
#include "app/document/tests/server_doc.h"
#include "app/undo/command.h"
#include "app/views/appviews.h"
#include "app/framework/basedoc.h"
#include "audio/base/auddocument.h"
#include "automation/automation_doc.h"
#include "automation/guids.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tests/audio_fakes.h"
#include "core/tests/automation_doc_fake.h"
#include "core/timeserver.h"
#include "core/midiecho.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/ui/docview.h"
#include "platform/win/clock.h"
#include "platform/win/msgqueue.h"

namespace {

// A view that records the hints it hears.
class HintView final : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM hint, CObject* object) override {
    hints.push_back(static_cast<int>(hint));
    auto* payload = dynamic_cast<CHintObject*>(object);
    const LONG* value = payload != nullptr ? std::get_if<LONG>(&payload->GetPayload()) : nullptr;
    values.push_back(value != nullptr ? *value : 0);
  }
  std::vector<int> hints;
  std::vector<LONG> values;
};

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    ASSERT_NE(doc->GetSeq(), nullptr);
    doc->AddView(&view);
  }
  void TearDown() override {
    doc->RemoveView(&view);
    doc.reset();
    CKorvantaDoc::SetAutosaveSettings(0, 0);
  }
  void AddTracks(int count) {
    for (int i = 0; i < count; ++i) ASSERT_NE(CTrack::Create(doc->GetSeq(), i, 0), nullptr);
    doc->RebuildTrackMap();
  }
  // Hands the document's thread messages to their objects.
  static void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) CThreadMsg::Dispatch(&msg);
  }

  HintView view;
  std::unique_ptr<CKorvantaDoc> doc;
};

TEST_F(DocumentTest, HintsMarkTheDocumentByCode) {
  struct Case {
    int hint;
    bool modified;
    bool contentChanged;
  };
  for (const Case c : {Case{12, false, false}, Case{13, false, false}, Case{14, true, true}, Case{6, true, false}}) {
    doc->OnThreadSetModified(FALSE);
    doc->ClearContentChanged();
    view.hints.clear();
    doc->NotifyViews(nullptr, c.hint, static_cast<LONG>(-1));
    EXPECT_EQ(doc->IsModified() != FALSE, c.modified) << c.hint;
    EXPECT_EQ(doc->GetContentChanged() != FALSE, c.contentChanged) << c.hint;
    EXPECT_EQ(view.hints, std::vector<int>{c.hint});
  }
}

TEST_F(DocumentTest, ViewUpdatesOffReachOnlyTheHolder) {
  AddTracks(3);
  doc->SetViewUpdates(FALSE);
  doc->GetDocSelection()->GetSelection()->SelectTrack(1, TRUE);
  doc->NotifyViews(nullptr, kv::hint::kTrackRemoved, static_cast<LONG>(1));
  EXPECT_TRUE(view.hints.empty());
  EXPECT_FALSE(doc->IsModified());
  // The holder heard it: the removed track left the selection.
  EXPECT_FALSE(doc->GetDocSelection()->GetSelection()->IsTrackSelectedEx(1, FALSE));
}

TEST_F(DocumentTest, TimebaseHintCarriesTheTimebaseInBothHalves) {
  ASSERT_EQ(doc->GetSeq()->GetTimeServer()->SetTimebase(120), S_OK);
  doc->NotifyViews(nullptr, kv::hint::kTimebaseChanged, static_cast<LONG>(0));
  ASSERT_EQ(view.values.size(), 1u);
  EXPECT_EQ(view.values[0], 0x00780078);
}

TEST_F(DocumentTest, CurrentTrack) {
  AddTracks(6);
  doc->SetCurrentTrack(3, FALSE);
  view.hints.clear();
  EXPECT_EQ(doc->SetCurrentTrack(5, TRUE), 3);
  ASSERT_EQ(view.hints, std::vector<int>{kv::hint::kCurrentTrackChanged});
  EXPECT_EQ(view.values[0], 0x00050003);
  EXPECT_EQ(doc->SetCurrentTrack(6, TRUE), 5);
  EXPECT_EQ(doc->GetCurrentTrack(), 5);
  EXPECT_EQ(doc->SetCurrentTrack(-1, TRUE), 5);
  EXPECT_EQ(doc->SetCurrentTrack(0, FALSE), 5);
  EXPECT_EQ(doc->GetCurrentTrack(), 0);
}

TEST_F(DocumentTest, TrackMapAndPositions) {
  AddTracks(2);
  ASSERT_NE(CTrack::Create(doc->GetSeq(), 5, 0), nullptr);
  doc->NotifyViews(nullptr, kv::hint::kTrackRemoved, static_cast<LONG>(9));
  EXPECT_EQ(doc->GetTrackMap().size(), 3u);
  EXPECT_EQ(doc->FindTrackPosition(1), 1);
  EXPECT_EQ(doc->FindTrackPosition(5), 2);
  EXPECT_EQ(doc->FindTrackPosition(3), -1);
}

TEST_F(DocumentTest, FindOrCreateTrackStreamMakesTrackAndStream) {
  BOOL created = FALSE;
  CStream* stream = CKorvantaDoc::FindOrCreateTrackStream(doc->GetSeq(), 4, CStream::kContentMidi, FALSE, TRUE, &created);
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(stream->GetTrack(), doc->GetSeq()->GetTrack(4));
  EXPECT_EQ(view.hints, (std::vector<int>{28, 14, 6, 29}));
  EXPECT_EQ(CKorvantaDoc::FindOrCreateTrackStream(doc->GetSeq(), 4, CStream::kContentMidi, FALSE, TRUE, &created), stream);
  EXPECT_FALSE(created);
}

TEST_F(DocumentTest, FindEnvelopeStreamTakesTheFirstOfTheParameter) {
  CSeq* seq = doc->GetSeq();
  seq->m_pAudDoc = new kvtest::AutomatedAudDocument();
  CTrack* track = CTrack::Create(seq, 0, 0);
  const GUID none{};
  auto envelope = [&](const GUID& parameter, DWORD number) {
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    EXPECT_EQ(stream->SetEnvelopeTarget(&CONTAINER_TRACK, 0, &none, &parameter, number, &none, &none, FALSE), S_OK);
    return stream;
  };
  const GUID volume = {0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
  const GUID other = {0x1, 0, 0, {}};
  envelope(other, 1);
  CStream* first = envelope(volume, 3);
  CStream* second = envelope(volume, 4);
  EXPECT_EQ(CKorvantaDoc::FindEnvelopeStream(track, &volume, -1, nullptr, nullptr, nullptr), first);
  EXPECT_EQ(CKorvantaDoc::FindEnvelopeStream(track, &volume, 4, nullptr, nullptr, nullptr), second);
  EXPECT_EQ(CKorvantaDoc::FindEnvelopeStream(track, &volume, 5, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(CKorvantaDoc::FindEnvelopeStream(track, &volume, -1, &CONTAINER_CLIP, nullptr, nullptr), nullptr);
}

TEST_F(DocumentTest, ModifiedFlagFromOtherThreadsLosesNothing) {
  Pump();  // the document's thread has its message queue, as the application's does
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) doc->SetModifiedFlag(TRUE);
    });
  }
  for (auto& thread : threads) thread.join();
  Pump();
  EXPECT_EQ(doc->GetModificationCount(), 8000u);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(doc->GetModificationCount(), 8000u);
  doc->SetModifiedFlag(FALSE);
  EXPECT_EQ(doc->GetModificationCount(), 0u);
  EXPECT_FALSE(doc->IsModified());
}

TEST_F(DocumentTest, AutosaveByChangesAndByMinutes) {
  kv::ManualClock clock(1000);
  kv::ScopedClockForTesting scoped(clock);
  CKorvantaDoc::SetAutosaveSettings(0, 5);
  CKorvantaDoc::CheckAutosave(1);
  for (int i = 0; i < 4; ++i) doc->SetModifiedFlag(TRUE);
  CKorvantaDoc::CheckAutosave(1);
  EXPECT_FALSE(doc->IsAutosaveDue());
  doc->SetModifiedFlag(TRUE);
  CKorvantaDoc::CheckAutosave(2);
  EXPECT_FALSE(doc->IsAutosaveDue());
  CKorvantaDoc::CheckAutosave(1);
  EXPECT_TRUE(doc->IsAutosaveDue());

  doc->ClearAutosaveDue();
  CKorvantaDoc::SetAutosaveSettings(1, 0);
  CKorvantaDoc::CheckAutosave(1);  // the first decision starts the minute
  clock.Advance(59999);
  CKorvantaDoc::CheckAutosave(1);
  EXPECT_FALSE(doc->IsAutosaveDue());
  clock.Advance(1);
  CKorvantaDoc::CheckAutosave(1);
  EXPECT_TRUE(doc->IsAutosaveDue());
}

TEST_F(DocumentTest, NinthAudioTrackIsRefused) {
  for (int i = 0; i < 8; ++i) {
    CTrack* track = CTrack::Create(doc->GetSeq(), i, -1);
    ASSERT_NE(track, nullptr);
    EXPECT_TRUE(track->IsAudio());
    EXPECT_EQ(doc->CanAddAudioTrack(), i < 7 ? TRUE : FALSE) << i;
  }
}

class FileCommand final : public CCommand {
 public:
  explicit FileCommand(bool* deleted) : m_deleted(deleted) {}
  ~FileCommand() override { *m_deleted = true; }
  UINT GetCommandId() override { return 32902; }
  BOOL DoIt(CSelection*) override { return TRUE; }
  BOOL CheckParameters(CSelection*, CDuperSwapper*) override { return accept; }
  BOOL accept = TRUE;

 private:
  bool* m_deleted;
};

TEST_F(DocumentTest, ExecuteCommandFilesWhatIsDone) {
  bool deleted = false;
  auto* refused = new FileCommand(&deleted);
  refused->accept = FALSE;
  doc->ExecuteCommand(refused);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  deleted = false;
  doc->ExecuteCommand(new FileCommand(&deleted));
  EXPECT_FALSE(deleted);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_TRUE(doc->GetUndoHistory().Undo());
  doc->ExecuteCommand(nullptr);
}

std::vector<std::pair<std::u16string, DWORD>> Gangs(IAutomationDoc* automation) {
  std::vector<std::pair<std::u16string, DWORD>> out;
  void* raw = nullptr;
  automation->QueryInterface(IID_IParamGangs, &raw);
  KVComPtr<IParamGangs> gangs;
  gangs.Attach(static_cast<IParamGangs*>(raw));
  IEnumParamGangs* walk = nullptr;
  gangs->Enum(&walk);
  IParamGang* gang = nullptr;
  ULONG fetched = 0;
  while (walk->Next(1, &gang, &fetched) == S_OK && fetched == 1) {
    LPWSTR name = nullptr;
    gang->GetName(&name);
    void* data = nullptr;
    ULONG size = 0;
    gang->GetData(&data, &size);
    DWORD colour = 0;
    if (data != nullptr && size == sizeof colour) std::memcpy(&colour, data, sizeof colour);
    out.emplace_back(name != nullptr ? std::u16string(name) : std::u16string(), colour);
    CoTaskMemFree(name);
    CoTaskMemFree(data);
    gang->Release();
  }
  walk->Release();
  return out;
}

TEST_F(DocumentTest, NewAutomationMakesTheDefaultGangsOnce) {
  EXPECT_FALSE(doc->InitNewAutomation());
  auto* audio = new kvtest::ServerAudDocument();
  ASSERT_NE(audio->raw, nullptr);
  doc->GetSeq()->m_pAudDoc = audio;
  ASSERT_TRUE(doc->InitNewAutomation());
  EXPECT_TRUE(doc->IsAutomationReady());
  // The graph drops its connection so that the next play takes the automation in.
  EXPECT_EQ(audio->graph.invalidations, 1);
  auto gangs = Gangs(audio->raw);
  ASSERT_EQ(gangs.size(), 24u);
  EXPECT_EQ(gangs[0], std::make_pair(std::u16string(u"A"), DWORD{0x020000FF}));
  EXPECT_EQ(gangs[7], std::make_pair(std::u16string(u"H"), DWORD{0x020080FF}));
  EXPECT_EQ(gangs[23], std::make_pair(std::u16string(u"X"), DWORD{0x02404040}));
  // The server starts a document afresh only once; a second start fails and makes nothing.
  EXPECT_FALSE(doc->InitNewAutomation());
  EXPECT_EQ(Gangs(audio->raw).size(), 24u);
}

// Stands in for the track view frame: counts the automation redraws it is asked for.
class TrackViewProbe final : public CAppView {
 public:
  TrackViewProbe() : CAppView(33428) {}
  CBaseAppViewFactory* GetFactory() override { return nullptr; }
  void RefreshAutomationDisplay() override { ++refreshes; }
  int refreshes = 0;
};

TEST_F(DocumentTest, ReadyAutomationRedrawsTheTrackView) {
  doc->SetAutomationReady(TRUE);  // no track view: nothing to ask
  TrackViewProbe trackView;
  SetTrackView(doc.get(), &trackView);
  doc->SetAutomationReady(FALSE);
  EXPECT_EQ(trackView.refreshes, 0);
  doc->SetAutomationReady(TRUE);
  EXPECT_EQ(trackView.refreshes, 1);
  SetTrackView(doc.get(), nullptr);
}

// A transport whose active sequence plays and takes echo tracks.
class EchoTransport final : public ITransportControl {
 public:
  BOOL IsPlaying() override { return playing; }
  void SetEchoTrack(int track) override { echoTrack = track; }
  BOOL playing = FALSE;
  int echoTrack = -1;
};

TEST_F(DocumentTest, EchoFollowingTheCurrentTrackTakesItsOutputSettings) {
  AddTracks(3);
  CTrack* track = doc->GetSeq()->GetTrack(2);
  track->SetPort(1);
  track->GetStrip().SetChannel(9);
  CMidiEcho& echo = doc->GetSeq()->m_midiEcho;
  EchoTransport transport;
  kv::transport::InstallControl(&transport);
  SetActiveSeq(doc->GetSeq());
  // Manual echo keeps its settings; the engine still hears of the track.
  echo.SetMode(CMidiEcho::kManual, 0);
  echo.SetChannel(3, 0);
  doc->SetCurrentTrack(2, FALSE);
  EXPECT_EQ(echo.GetChannel(), 3);
  EXPECT_EQ(transport.echoTrack, 2);
  EXPECT_EQ(doc->GetMidiEchoTrack(), 2);
  echo.SetMode(CMidiEcho::kAuto, 0);
  doc->SetCurrentTrack(0, FALSE);
  doc->SetCurrentTrack(2, FALSE);
  EXPECT_EQ(echo.GetPort(), 1);
  EXPECT_EQ(echo.GetChannel(), 9);
  SetActiveSeq(nullptr);
  kv::transport::InstallControl(nullptr);
}

TEST_F(DocumentTest, IdleAutosavesWaitWhilePlaying) {
  EchoTransport transport;
  kv::transport::InstallControl(&transport);
  CKorvantaDoc::SetAutosaveSettings(0, 1);
  doc->SetModifiedFlag(TRUE);
  CKorvantaDoc::CheckAutosave(1);
  ASSERT_TRUE(doc->IsAutosaveDue());
  transport.playing = TRUE;
  CKorvantaDoc::RunPendingAutosaves();
  EXPECT_TRUE(doc->IsAutosaveDue());
  kv::transport::InstallControl(nullptr);
}

}  // namespace
