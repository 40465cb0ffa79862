// A project in a track view for the clips pane's benchmarks: its pane at 1920 x 1080, names on,
// contents off; the caller fills its tracks before the track map is built.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/document/doctemplate.h"
#include "app/document/korvantadoc.h"
#include "app/framework/appview.h"
#include "app/framework/baseapp.h"
#include "app/shell/screencolor.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/mdi.h"
#include "platform/ui/testing.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "projfile/tests/projfile_fakes.h"
#include "views/clips/clipsview.h"
#include "views/trackview/trackviewfactory.h"

namespace kvbench {

constexpr int kPaneWidth = 1920, kPaneHeight = 1080;

struct ClipsProject {
  // fill(seq) makes the tracks and their clips.
  explicit ClipsProject(const std::function<void(CSeq*)>& fill) {
    dir = std::filesystem::temp_directory_path() / ("kvclips_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "config");
    kv::SetConfigRootForTesting((dir / "config").c_str());
    kv::registry::ReloadForTesting();
    kv::app::InstallUiServices();
    InitScreenColors();
    Engine() = &engine;
    CKorvantaDoc::InstallSeqMaker([](CSeq*) { return Engine()->NewSeq(false); });
    main = new CMDIFrameWnd;
    main->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, kPaneWidth + 200, kPaneHeight + 200));
    app.m_pMainWnd = main;
    RegisterClipsPane();
    factories.Add(ID_VIEW_TRACKVIEW, &GetTrackViewFactory());
    CBaseAppViewFactory::RegisterFactories(&factories);
    doc = dynamic_cast<CKorvantaDoc*>(CKorvantaDocTemplate::Get()->OpenDocumentFile(nullptr, TRUE));
    seq = doc->GetSeq();
    fill(seq);
    doc->RebuildTrackMap();
    frame = dynamic_cast<CTrackViewFrame*>(CAppView::FindTrackView(doc));
    frame->GetTrackView()->SyncTrackStates();
    frame->SetWindowPos(nullptr, 0, 0, kPaneWidth + 180, kPaneHeight + 120, SWP_NOZORDER | SWP_NOACTIVATE);
    kv::ui::testing::PumpMessages();
    pane = dynamic_cast<CClipsView*>(frame->GetClipsView());
    pane->GetRuler()->SetZoom(8.0f);
    pane->m_tOrigin = 0;
    pane->m_rcClient = CRect(0, 0, kPaneWidth, kPaneHeight);
    pane->m_bDrawClipNames = TRUE;
    pane->m_bDrawClipContents = FALSE;
  }
  // A clip of the track from start for length ticks, holding one note.
  static CStream* Clip(CSeq* seq, int key, TIME start, TIME length) {
    CStream* s = CStream::Create(seq->GetTrack(key), 1, CStream::kClipStream);
    s->SetStart(CXTime(seq->GetTimeConverter(), start));
    s->SetLength(CXTime(seq->GetTimeConverter(), length));
    s->SetName("Clip");
    CEvent note(CEvent::kNote);
    note.SetDuration(1);
    s->InsertEventAt(0, &note);
    return s;
  }
  static kvtest::FakeProjectEngine*& Engine() {
    static kvtest::FakeProjectEngine* engine = nullptr;
    return engine;
  }
  std::filesystem::path dir;
  kvtest::FakeProjectEngine engine;
  CBaseApp app;
  CMDIFrameWnd* main = nullptr;
  CDict<int, CBaseAppViewFactory*> factories{16, 0, FALSE};
  CKorvantaDoc* doc = nullptr;
  CSeq* seq = nullptr;
  CTrackViewFrame* frame = nullptr;
  CClipsView* pane = nullptr;
};

// An off-screen target of the pane's size to paint into.
struct PaneTarget {
  explicit PaneTarget(CClipsView* pane) {
    dc.CreateCompatibleDC(nullptr);
    CDC* screen = pane->GetDC();
    bitmap.CreateCompatibleBitmap(screen, kPaneWidth, kPaneHeight);
    pane->ReleaseDC(screen);
    old = ::SelectObject(dc.GetSafeHdc(), bitmap.GetSafeHandle());
  }
  ~PaneTarget() { ::SelectObject(dc.GetSafeHdc(), old); }
  CDC dc;
  CBitmap bitmap;
  HGDIOBJ old = nullptr;
};

}  // namespace kvbench
