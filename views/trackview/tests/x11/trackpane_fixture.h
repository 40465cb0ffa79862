// The track pane's fixture: a project's track view in a main MDI frame on the X server.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/document/doctemplate.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/appview.h"
#include "app/framework/baseapp.h"
#include "app/selection/trkevtsel.h"
#include "base/schedule.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/ui/mdi.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "projfile/tests/projfile_fakes.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"
#include "views/clips/clipsview.h"
#include "views/trackview/strips/tvaudiotrackstrip.h"
#include "views/trackview/strips/tvmiditrackstrip.h"
#include "views/trackview/strips/tvtrackstrip.h"
#include "views/trackview/trackview.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvstate.h"


namespace {

kvtest::FakeProjectEngine* g_engine = nullptr;
CSeq* EngineSeq(CSeq*) { return g_engine->NewSeq(false); }

class TrackPaneTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::SetConfigRootForTesting((dir / "config").c_str());
    kv::registry::ReloadForTesting();
    kv::app::InstallUiServices();
    g_engine = &engine;
    // The shared font metrics the panes are sized by.
    g_nLineHeight = 16;
    g_nAvgCharWidth = 7;
    CKorvantaDoc::InstallSeqMaker(&EngineSeq);
    main = new CMDIFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 1000, 700)));
    app.m_pMainWnd = main;
    RegisterClipsPane();
    factories.Add(ID_VIEW_TRACKVIEW, &GetTrackViewFactory());
    CBaseAppViewFactory::RegisterFactories(&factories);
    tpl = CKorvantaDocTemplate::Get();
  }
  void TearDown() override {
    CTVBaseView::SetSchedulerForTesting(nullptr);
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
    g_nLineHeight = 0;
    g_nAvgCharWidth = 0;
    UiTest::TearDown();
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }

  // A project of `count` tracks, the first `audio` of them audio tracks (port -1), in a track
  // view of 980 x `height` pixels.
  void Open(int count, int audio = 0, int height = 600) {
    doc = dynamic_cast<CKorvantaDoc*>(tpl->OpenDocumentFile(nullptr, TRUE));
    ASSERT_NE(doc, nullptr);
    seq = doc->GetSeq();
    for (int key = 0; key < count; ++key)
      if (seq->GetTrack(key) == nullptr) CTrack::Create(seq, key, key < audio ? -1 : 0);
    doc->RebuildTrackMap();
    frame = dynamic_cast<CTrackViewFrame*>(CAppView::FindTrackView(doc));
    ASSERT_NE(frame, nullptr);
    frame->SetWindowPos(nullptr, 0, 0, 980, height, SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    pane = frame->GetTrackView();
    ASSERT_NE(pane, nullptr);
    pane->Rebuild();
    Pump();
    states = frame->GetStateManager();
    selection = doc->GetDocSelection()->GetSelection();
  }
  void Hint(int hint, LONG value) { doc->NotifyViews(nullptr, hint, value); }
  CTVTrackStrip* Strip(int row) { return pane->TrackStrip(row); }
  // The middle of a row's strip in the pane's client coordinates.
  CPoint RowPoint(int row) {
    CRect rect;
    Strip(row)->GetWindowRect(&rect);
    pane->ScreenToClient(&rect);
    return CPoint(10, rect.top + rect.Height() / 2);
  }
  std::vector<int> Selected() {
    std::vector<int> out;
    for (const auto& entry : doc->GetTrackMap())
      if (selection->IsTrackSelectedEx(entry.first, FALSE)) out.push_back(entry.first);
    return out;
  }
  std::vector<int> StripKeys() {
    std::vector<int> keys;
    for (int row = 0; row < 2048; ++row)
      if (CTVTrackStrip* strip = Strip(row)) {
        EXPECT_EQ(strip->GetTrackIndex(), row);
        keys.push_back(row);
      }
    return keys;
  }
  void SetHeight(int row, int height) {
    StripState state;
    ASSERT_EQ(states->GetState(0, row, &state), S_OK);
    state.height = height;
    state.sizeMode = 3;
    ASSERT_EQ(states->SetState(0, row, &state), S_OK);
  }

  kvtest::TempDir tempdir;
  std::filesystem::path dir = tempdir.Path();
  kvtest::FakeProjectEngine engine;
  CBaseApp app;
  CMDIFrameWnd* main = nullptr;
  CDict<int, CBaseAppViewFactory*> factories{16, 0, FALSE};
  CKorvantaDocTemplate* tpl = nullptr;
  CKorvantaDoc* doc = nullptr;
  CSeq* seq = nullptr;
  CTrackViewFrame* frame = nullptr;
  CTrackView* pane = nullptr;
  CTVStateManager* states = nullptr;
  CTrkEvtSelection* selection = nullptr;
};

}  // namespace
