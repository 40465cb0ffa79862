// The clips pane's test fixture: a project's track view in a main window, with the pane of its
// track view 800 x 400 pixels, and MIDI clips made directly.
#pragma once
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "edit/commands/docautomation.h"
#include "automation/automation_doc.h"
#include "platform/com/runtime.h"
#include "core/envconnection.h"
#include "app/document/doctemplate.h"
#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "app/framework/appview.h"
#include "app/framework/baseapp.h"
#include "app/ruler/snapgrid.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/screencolor.h"
#include "base/ui/uiservices.h"
#include "core/loopremix.h"
#include "core/metermap.h"
#include "core/tempomap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/mdi.h"
#include "platform/ui/recorder.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "core/clip.h"
#include "core/tests/stream_fixture.h"
#include "projfile/tests/projfile_fakes.h"
#include "app/framework/appregkey.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"
#include "app/shell/transportflags.h"
#include "views/clips/clipsview.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvstate.h"

namespace {

constexpr LONGLONG kU = 65536;  // UTicks per tick

kvtest::FakeProjectEngine* g_engine = nullptr;
CSeq* EngineSeq(CSeq*) { return g_engine->NewSeq(false); }

// The application of the tests: it keeps the warnings it is asked to show.
class RecordingApp : public CBaseApp {
 public:
  void ShowWarningId(UINT id, UINT) override { warnings.push_back(id); }
  std::vector<UINT> warnings;
};

class ClipsPaneTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::SetConfigRootForTesting((dir / "config").c_str());
    kv::registry::ReloadForTesting();
    kv::app::InstallUiServices();
    InitScreenColors();
    g_engine = &engine;
    CKorvantaDoc::InstallSeqMaker(&EngineSeq);
    main = new CMDIFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 1000, 700)));
    app.m_pMainWnd = main;
    RegisterClipsPane();
    factories.Add(ID_VIEW_TRACKVIEW, &GetTrackViewFactory());
    CBaseAppViewFactory::RegisterFactories(&factories);
    tpl = CKorvantaDocTemplate::Get();
    std::filesystem::create_directories(dir / "dumps");
    kv::docauto::SetDumpFolder((dir / "dumps").string());
  }
  void TearDown() override {
    // The clipboard sequence was made by this test's engine.
    CSeqClipboard::Get().Clear();
    kv::docauto::SetDumpFolder("");
    while (!tpl->GetDocuments().empty()) {
      CDocument* d = tpl->GetDocuments().front();
      d->SetModifiedFlag(FALSE);
      d->OnCloseDocument();
    }
    CBaseAppViewFactory::RegisterFactories(nullptr);
    if (main->GetSafeHwnd() != nullptr) main->DestroyWindow();
    Pump();
    app.m_pMainWnd = nullptr;
    CKorvantaDoc::InstallSeqMaker(nullptr);
    CClipsView::SetProcessorTypeSource(nullptr);
    UiTest::TearDown();
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }

  // A project with tracks under the keys; the pane of its track view, 800 x 400 pixels.
  void Open(std::vector<int> keys) {
    doc = dynamic_cast<CKorvantaDoc*>(tpl->OpenDocumentFile(nullptr, TRUE));
    ASSERT_NE(doc, nullptr);
    seq = doc->GetSeq();
    for (int key : keys) {
      if (seq->GetTrack(key) == nullptr) CTrack::Create(seq, key, 0);
    }
    doc->RebuildTrackMap();
    ASSERT_EQ(doc->GetTrackMap().size(), keys.size());
    frame = dynamic_cast<CTrackViewFrame*>(CAppView::FindTrackView(doc));
    ASSERT_NE(frame, nullptr);
    frame->GetTrackView()->SyncTrackStates();
    frame->SetWindowPos(nullptr, 0, 0, 980, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    pane = dynamic_cast<CClipsView*>(frame->GetClipsView());
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->GetRuler(), nullptr);
    pane->GetRuler()->SetZoom(96.0f);  // pixels a quarter note
    pane->m_tOrigin = 0;
    pane->GetClientRect(&pane->m_rcClient);
    selection = doc->GetDocSelection()->GetSelection();
  }
  // A clip of `count` notes from `start` of `length` ticks.
  CStream* Clip(int key, const char* name, TIME start, TIME length, int count = 1) {
    CTrack* track = seq->GetTrack(key);
    CStream* s = CStream::Create(track, 1, CStream::kClipStream);
    s->SetStart(CXTime(seq->GetTimeConverter(), start));
    s->SetLength(CXTime(seq->GetTimeConverter(), length));
    s->SetName(name);
    for (int i = 0; i < count; ++i) {
      CEvent note(CEvent::kNote);
      note.SetXTime(static_cast<TIME>(start + i));
      note.SetDuration(1);
      s->InsertEventAt(s->GetEventCount(), &note);
    }
    return s;
  }
  // A clip with its notes spread evenly over it.
  CStream* Notes(int key, const char* name, TIME start, TIME length, int count) {
    CStream* s = Clip(key, name, start, length, 0);
    for (int i = 0; i < count; ++i) {
      CEvent note(CEvent::kNote);
      note.SetXTime(static_cast<TIME>(i * (length / count)));
      note.SetDuration(1);
      s->InsertEventAt(s->GetEventCount(), &note);
    }
    return s;
  }
  CRect Row(int row) {
    CRect r;
    pane->GetRowRect(row, &r);
    return r;
  }
  // The middle of a clip's box.
  CPoint Middle(CStream* clip) {
    CRect box;
    pane->GetClipRect(pane->RowOfTrack(clip->GetTrack()->GetId()), clip, &box);
    return box.CenterPoint();
  }
  int X(LONGLONG uticks) { return pane->GetRuler()->TimeToX(uticks - pane->m_tOrigin); }
  // The pane drawn into a recording DC of its size.
  std::unique_ptr<kv::ui::CRecordingDC> Draw() {
    auto dc = std::make_unique<kv::ui::CRecordingDC>(pane->m_rcClient.Width(), pane->m_rcClient.Height());
    pane->OnDraw(dc.get());
    return dc;
  }
  // A project whose pane starts just after the now time (no now line) at the zoom, names off.
  void OpenToDraw(std::vector<int> keys, float zoom) {
    ASSERT_NO_FATAL_FAILURE(Open(std::move(keys)));
    pane->m_tNow = 0;
    pane->m_tOrigin = 1;
    pane->GetRuler()->SetZoom(zoom);
    pane->m_bDrawClipNames = FALSE;
  }

  kvtest::TempDir tempdir;
  std::filesystem::path dir = tempdir.Path();
  kvtest::FakeProjectEngine engine;
  RecordingApp app;
  CMDIFrameWnd* main = nullptr;
  CDict<int, CBaseAppViewFactory*> factories{16, 0, FALSE};
  CKorvantaDocTemplate* tpl = nullptr;
  CKorvantaDoc* doc = nullptr;
  CSeq* seq = nullptr;
  CTrackViewFrame* frame = nullptr;
  CClipsView* pane = nullptr;
  CTrkEvtSelection* selection = nullptr;
};

// Envelope connections made on a real automation server while the test runs.
class ServerConnections final : public kv::IEnvelopeConnectionFactory {
 public:
  ServerConnections() {
    kv::CreateComInstance<CAutomationDoc>(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&server));
    kv::SetEnvelopeConnectionFactory(this);
  }
  ~ServerConnections() override {
    kv::SetEnvelopeConnectionFactory(nullptr);
    if (server != nullptr) server->Release();
  }
  HRESULT Create(CParamConnectionEnvelope** out, IAutomationDoc*, CPCEDescendent* stream) override {
    kv::SetEnvelopeConnectionFactory(nullptr);
    const HRESULT hr = CParamConnectionEnvelope::Create(out, server, stream);
    kv::SetEnvelopeConnectionFactory(this);
    return hr;
  }
  IAutomationDoc* server = nullptr;
};

// The hints a document sends its views.
class HintSpy : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM hint, CObject*) override { hints.push_back(static_cast<int>(hint)); }
  std::vector<int> hints;
};

// Audio clips made directly, each with a clip object of its own.
class ClipEditPreviewTest : public ClipsPaneTest {
 protected:
  void TearDown() override {
    for (IClip* clip : clips) clip->Release();
    ClipsPaneTest::TearDown();
  }
  CXTime Seconds(double s) {
    CXTime t(seq->GetTimeConverter());
    t.SetSeconds(s);
    return t;
  }
  LONG SamplesOf(double s) { return static_cast<LONG>(Seconds(s).GetSamples(nullptr, 0)); }
  CStream* Audio(int key, double from, double thru, double fadeIn, double fadeOut) {
    CTrack* track = seq->GetTrack(key);
    if (track == nullptr) track = CTrack::Create(seq, key, -1);
    CStream* s = CStream::Create(track, 1, CStream::kClipStream);
    CEvent event{kvtest::AudioClip(SamplesOf(thru - from))};
    EXPECT_TRUE(s->InsertEventAt(0, &event));
    s->SetStart(Seconds(from));
    s->SetStartOffset(Seconds(0));
    s->SetLength(Seconds(thru - from));
    IClip* clip = nullptr;
    EXPECT_EQ(CClip::Create(&clip, nullptr), S_OK);
    clips.push_back(clip);
    s->SetClip(clip);
    clip->SetExtent(SamplesOf(from), SamplesOf(thru));
    clip->SetFades(SamplesOf(fadeIn), SamplesOf(fadeOut));
    return s;
  }
  std::vector<IClip*> clips;
};

}  // namespace
