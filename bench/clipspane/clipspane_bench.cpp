// The clips pane at scale: a 1920 x 1080 repaint of 300 tracks holding 50,000 clips (names on,
// contents off) against plain Cairo filling, framing and naming the same rectangles; and the hit
// test on a track of 50,000 clips against one of 5,000, which a bisection keeps nearly equal.
// Prints the two ratios and the repaint's time after the table.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/document/doctemplate.h"
#include "app/document/korvantadoc.h"
#include "app/framework/appview.h"
#include "app/framework/baseapp.h"
#include "app/shell/screencolor.h"
#include "base/ui/uiservices.h"
#include "bench/best_reporter.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/mdi.h"
#include "platform/ui/recorder.h"
#include "platform/ui/testing.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "projfile/tests/projfile_fakes.h"
#include "views/clips/clipsview.h"
#include "views/trackview/trackviewfactory.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

kvtest::FakeProjectEngine* g_engine = nullptr;
CSeq* EngineSeq(CSeq*) { return g_engine->NewSeq(false); }

// One program-wide project: 300 tracks of clips, and two more tracks of 5,000 and 50,000
// back-to-back clips for the hit test.
struct Project {
  Project() {
    dir = std::filesystem::temp_directory_path() / ("kvclipspane_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "config");
    kv::SetConfigRootForTesting((dir / "config").c_str());
    kv::registry::ReloadForTesting();
    kv::app::InstallUiServices();
    InitScreenColors();
    g_engine = &engine;
    CKorvantaDoc::InstallSeqMaker(&EngineSeq);
    main = new CMDIFrameWnd;
    main->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, kWidth + 200, kHeight + 200));
    app.m_pMainWnd = main;
    RegisterClipsPane();
    factories.Add(ID_VIEW_TRACKVIEW, &GetTrackViewFactory());
    CBaseAppViewFactory::RegisterFactories(&factories);
    doc = dynamic_cast<CKorvantaDoc*>(CKorvantaDocTemplate::Get()->OpenDocumentFile(nullptr, TRUE));
    seq = doc->GetSeq();
    for (int key = 0; key < 302; ++key) CTrack::Create(seq, key, 0);
    // 300 tracks of 166 or 167 clips a track, a quarter note each with a gap of one.
    for (int i = 0; i < 50000; ++i) Clip(i % 300, static_cast<TIME>(i / 300) * 1920, 960);
    for (int i = 0; i < 5000; ++i) Clip(300, static_cast<TIME>(i) * 960, 960);
    for (int i = 0; i < 50000; ++i) Clip(301, static_cast<TIME>(i) * 96, 96);
    doc->RebuildTrackMap();
    frame = dynamic_cast<CTrackViewFrame*>(CAppView::FindTrackView(doc));
    frame->GetTrackView()->SyncTrackStates();
    frame->SetWindowPos(nullptr, 0, 0, kWidth + 180, kHeight + 120, SWP_NOZORDER | SWP_NOACTIVATE);
    kv::ui::testing::PumpMessages();
    pane = dynamic_cast<CClipsView*>(frame->GetClipsView());
    pane->GetRuler()->SetZoom(8.0f);
    pane->m_tOrigin = 0;
    pane->m_rcClient = CRect(0, 0, kWidth, kHeight);
    pane->m_bDrawClipNames = TRUE;
    pane->m_bDrawClipContents = FALSE;
  }
  void Clip(int key, TIME start, TIME length) {
    CStream* s = CStream::Create(seq->GetTrack(key), 1, CStream::kClipStream);
    s->SetStart(CXTime(seq->GetTimeConverter(), start));
    s->SetLength(CXTime(seq->GetTimeConverter(), length));
    s->SetName("Clip");
    CEvent note(CEvent::kNote);
    note.SetDuration(1);
    s->InsertEventAt(0, &note);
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

Project& TheProject() {
  static Project* project = new Project;
  return *project;
}

// The boxes the pane draws in its client area.
std::vector<RECT> VisibleBoxes(Project& p) {
  std::vector<RECT> boxes;
  for (int row = 0; row < 300; ++row) {
    RECT r;
    p.pane->GetRowRect(row, &r);
    if (r.top >= kHeight || r.bottom <= r.top) continue;
    KVArray<CStream*>* streams = p.seq->GetTrack(p.pane->RowToTrackKey(row))->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      RECT box;
      p.pane->GetClipRect(row, streams->GetItem(i), &box);
      if (box.left >= kWidth) break;
      if (box.right > 0) boxes.push_back(box);
    }
  }
  return boxes;
}

void BM_PaneRepaint(benchmark::State& state) {
  Project& p = TheProject();
  CDC target;
  target.CreateCompatibleDC(nullptr);
  CBitmap bitmap;
  CDC* screen = p.pane->GetDC();
  bitmap.CreateCompatibleBitmap(screen, kWidth, kHeight);
  p.pane->ReleaseDC(screen);
  HGDIOBJ old = ::SelectObject(target.GetSafeHdc(), bitmap.GetSafeHandle());
  for (auto _ : state) p.pane->OnDraw(&target);
  ::SelectObject(target.GetSafeHdc(), old);
  state.counters["boxes"] = static_cast<double>(VisibleBoxes(p).size());
}
BENCHMARK(BM_PaneRepaint)->Unit(benchmark::kMillisecond);

// Cairo alone: each box filled, framed and named.
void BM_PlainCairo(benchmark::State& state) {
  const std::vector<RECT> boxes = VisibleBoxes(TheProject());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  cairo_set_line_width(cr, 1);
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
    cairo_paint(cr);
    for (const RECT& b : boxes) {
      cairo_set_source_rgb(cr, 0.2, 0.6, 0.9);
      cairo_rectangle(cr, b.left, b.top, b.right - b.left, b.bottom - b.top);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_rectangle(cr, b.left + 0.5, b.top + 0.5, b.right - b.left - 1, b.bottom - b.top - 1);
      cairo_stroke(cr);
      cairo_save(cr);
      cairo_rectangle(cr, b.left, b.top, b.right - b.left, b.bottom - b.top);
      cairo_clip(cr);
      cairo_move_to(cr, b.left + 4, b.top + 12);
      cairo_show_text(cr, "Clip");
      cairo_restore(cr);
    }
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_PlainCairo)->Unit(benchmark::kMillisecond);

// range(0): the track's clip count.
void BM_HitTestClip(benchmark::State& state) {
  Project& p = TheProject();
  const int key = state.range(0) == 5000 ? 300 : 301;
  CTrack* track = p.seq->GetTrack(key);
  const LONGLONG end = track->GetStreams()->GetItem(track->GetStreams()->GetCount() - 1)->GetEnd().GetUTicks();
  // 997 spread times visited in turn on either track, so both touch as many clips.
  const LONGLONG step = end / 997 + 1;
  LONGLONG t = 0;
  CStream* found = nullptr;
  for (auto _ : state) {
    t = (t + step) % end;
    benchmark::DoNotOptimize(p.pane->FindClipAt(t, track, &found, -1, 0, TRUE));
  }
}
BENCHMARK(BM_HitTestClip)->ArgName("clips")->Arg(5000)->Arg(50000);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("repaint: %.2f ms (bound 16 ms); pane / plain Cairo: %.2f (bound 1.5)\n",
              reporter.Best("BM_PaneRepaint") , reporter.Ratio("BM_PaneRepaint", "BM_PlainCairo"));
  std::printf("hit test 50,000 / 5,000 clips: %.2f (bound 1.2)\n",
              reporter.Ratio("BM_HitTestClip/clips:50000", "BM_HitTestClip/clips:5000"));
  benchmark::Shutdown();
  return 0;
}
