// What clips show, at scale: a repaint of 300 audio rows whose waveform pictures are ready against
// plain Cairo drawing the same polylines; the miniature of a 100,000-event MIDI clip scrolled to
// its end against the same at its start, the scan back starting at the event lookup; and the
// rebuild of an envelope's shape cache of 100,000 shapes against one of 10,000. Prints the three
// ratios after the table.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "audio/base/audevent.h"
#include "bench/best_reporter.h"
#include "bench/clipspane/clips_project.h"
#include "app/selection/shapecache.h"
#include "core/event.h"
#include "core/shape.h"
#include "platform/ui/recorder.h"

namespace {

using kvbench::kPaneHeight;
using kvbench::kPaneWidth;

// An audio event whose pictures are always ready: a triangle wave of columns.
class ReadyAudio final : public CAudEvent {
 public:
  CAudEvent* CreateClone() const override { return new ReadyAudio(*this); }
  LONG GetDuration() const override { return 44100 * 600; }
  void SetAnchorPoint(LONG) override {}
  int GetStretchable() const override { return 0; }
  double GetUTicksPerSample() const override { return 0.0; }
  int Delete(LONG, LONG) override { return 0; }
  unsigned GetInterleave() const override { return 2; }
  int GetWavePicture(LONG, LONG, double, LONG* entries, unsigned count, LONG_PTR* pending) const override {
    *pending = 0;
    auto* v = reinterpret_cast<short*>(entries);
    for (unsigned i = 0; i < count; ++i) {
      const short a = static_cast<short>((i * 977) % 32768);
      v[4 * i] = v[4 * i + 1] = static_cast<short>(-a);
      v[4 * i + 2] = v[4 * i + 3] = a;
    }
    return TRUE;
  }
};

constexpr int kMidiKey = 300;
constexpr int kEnvelopeKey = 301;
constexpr TIME kMidiLength = 100000 * 96;

// 300 audio tracks (no output port) with one long audio clip each, and one MIDI track holding a
// clip of 100,000 notes, a note every 96 ticks.
void Fill(CSeq* seq) {
  const ReadyAudio audio;
  for (int key = 0; key < 300; ++key) {
    CTrack* track = CTrack::Create(seq, key, 0);
    track->SetPort(-1);
    CStream* s = CStream::Create(track, 1, CStream::kClipStream);
    s->SetStart(CXTime(seq->GetTimeConverter(), 0));
    CEvent e(CEvent::kAudio);
    e.SetAudEvent(&audio);
    s->InsertEventAt(0, &e);
    s->SetLength(CXTime(seq->GetTimeConverter(), 960 * 4 * 400));
  }
  CTrack::Create(seq, kMidiKey, 0);
  CStream* midi = CStream::Create(seq->GetTrack(kMidiKey), 1, CStream::kClipStream);
  midi->SetStart(CXTime(seq->GetTimeConverter(), 0));
  midi->SetLength(CXTime(seq->GetTimeConverter(), kMidiLength));
  std::vector<CEvent> notes;
  for (int i = 0; i < 100000; ++i) {
    CEvent note(CEvent::kNote);
    note.SetXTime(static_cast<TIME>(i) * 96);
    note.SetDataByte(0, static_cast<BYTE>(i % 128));
    note.SetDuration(480);
    midi->InsertEventAt(midi->GetEventCount(), &note);
  }
  // Two envelope streams of linear shapes a beat apart, 10,000 and 100,000 of them.
  CTrack* envelopes = CTrack::Create(seq, kEnvelopeKey, 0);
  for (int count : {10000, 100000}) {
    CStream* s = CStream::Create(envelopes, 1, CStream::kClipStream);
    for (int i = 0; i < count; ++i) {
      CShapeEvent* shape = CShapeEvent::Create(seq->GetTimeConverter());
      shape->SetStart(CXTime(seq->GetTimeConverter(), static_cast<TIME>(i) * 960));
      shape->SetDuration(CXTime(seq->GetTimeConverter(), static_cast<TIME>(480)));
      shape->SetStartValue((i % 10) * 0.1);
      shape->SetEndValue(((i + 3) % 10) * 0.1);
      shape->SetCurve(kCurveLinear);
      CEvent event(*shape);
      CShapeEvent::Destroy(shape);
      s->InsertEventAt(s->GetEventCount(), &event);
    }
  }
}

// A waveform row is at most as wide as the virtual screen: the pane is narrowed to fit it.
kvbench::ClipsProject& TheProject() {
  static auto* project = [] {
    auto* p = new kvbench::ClipsProject(&Fill);
    const int screen = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    p->frame->SetWindowPos(nullptr, 0, 0, std::min(kPaneWidth + 180, screen - 8), kPaneHeight + 120,
                           SWP_NOZORDER | SWP_NOACTIVATE);
    kv::ui::testing::PumpMessages();
    p->pane->GetClientRect(&p->pane->m_rcClient);
    return p;
  }();
  return *project;
}

int PaneWidth() { return TheProject().pane->m_rcClient.Width(); }

void BM_AudioRowsRepaint(benchmark::State& state) {
  kvbench::ClipsProject& p = TheProject();
  p.pane->m_bDrawClipContents = TRUE;
  p.pane->m_bDrawClipNames = FALSE;
  p.pane->m_tOrigin = 0;
  kvbench::PaneTarget target(p.pane);
  for (auto _ : state) p.pane->OnDraw(&target.dc);
  // What one repaint drew: the polylines of the waveforms.
  kv::ui::CRecordingDC recorded(kPaneWidth, kPaneHeight);
  p.pane->OnDraw(&recorded);
  state.counters["polylines"] = static_cast<double>(recorded.Recorder().Lines({"Polyline"}).size());
}
BENCHMARK(BM_AudioRowsRepaint)->Unit(benchmark::kMillisecond);

// Cairo alone: two polylines of 2 points a column for every visible audio row.
void BM_PlainCairoPolylines(benchmark::State& state) {
  kvbench::ClipsProject& p = TheProject();
  std::vector<RECT> rows;
  for (int row = 0; row < 300; ++row) {
    RECT r;
    p.pane->GetRowRect(row, &r);
    if (r.top < kPaneHeight && r.bottom > r.top) rows.push_back(r);
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPaneWidth, kPaneHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_width(cr, 1);
  // Single-pixel lines as the window layer draws them.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
    cairo_paint(cr);
    for (const RECT& r : rows) {
      const int centre = (r.top + r.bottom) / 2;
      for (int channel = 0; channel < 2; ++channel) {
        const int zero = channel == 0 ? (r.top + centre) / 2 : (centre + r.bottom) / 2;
        const int half = (r.bottom - r.top) / 4;
        cairo_move_to(cr, 0.5, zero + 0.5);
        for (int x = 0; x < PaneWidth(); ++x) {
          const int a = static_cast<int>((x * 977) % 32768) * half / 32768;
          cairo_line_to(cr, x + 0.5, zero - a + 0.5);
          cairo_line_to(cr, x + 0.5, zero + a + 0.5);
        }
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_stroke(cr);
      }
    }
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_PlainCairoPolylines)->Unit(benchmark::kMillisecond);

// range(0): 0 at the clip's start, 1 scrolled to its end (as many notes in view either way).
void BM_MidiMiniature(benchmark::State& state) {
  kvbench::ClipsProject& p = TheProject();
  p.pane->m_bDrawClipContents = TRUE;
  p.pane->m_tOrigin = state.range(0) == 0 ? 0 : static_cast<LONGLONG>(kMidiLength - 300000) * 65536;
  CStream* clip = p.seq->GetTrack(kMidiKey)->GetStreams()->GetItem(0);
  const int row = p.pane->RowOfTrack(kMidiKey);
  RECT box{0, 0, PaneWidth(), 40};
  kvbench::PaneTarget target(p.pane);
  for (auto _ : state) p.pane->DrawClipContents(&target.dc, row, clip, box, RGB(0, 0, 0), RGB(255, 255, 255));
}
BENCHMARK(BM_MidiMiniature)->ArgName("end")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// range(0): the number of shapes of the envelope rebuilt.
void BM_ShapeCacheRebuild(benchmark::State& state) {
  kvbench::ClipsProject& p = TheProject();
  CTrack* track = p.seq->GetTrack(kEnvelopeKey);
  CStream* stream = track->GetStreams()->GetItem(state.range(0) == 10000 ? 0 : 1);
  CShapeCache cache;
  // A rebuild writes over the nodes the last build left; the first build, which makes them, is
  // not timed on either side.
  p.pane->BuildShapeCache(track, &cache, stream);
  for (auto _ : state) {
    cache.Clear();
    benchmark::DoNotOptimize(p.pane->BuildShapeCache(track, &cache, stream));
  }
  state.counters["nodes"] = static_cast<double>(cache.m_nodes.size());
}
BENCHMARK(BM_ShapeCacheRebuild)->ArgName("shapes")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("audio rows / plain Cairo polylines: %.2f (bound 1.5)\n",
              reporter.Ratio("BM_AudioRowsRepaint", "BM_PlainCairoPolylines"));
  std::printf("MIDI miniature at the end / at the start: %.2f (bound 1.2)\n",
              reporter.Ratio("BM_MidiMiniature/end:1", "BM_MidiMiniature/end:0"));
  std::printf("shape cache of 100,000 shapes / of 10,000: %.2f (bound 12)\n",
              reporter.Ratio("BM_ShapeCacheRebuild/shapes:100000", "BM_ShapeCacheRebuild/shapes:10000"));
  benchmark::Shutdown();
  return 0;
}
