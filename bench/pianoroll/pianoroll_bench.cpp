// The piano roll's note grid: repainting a 1920 x 1080 grid that shows 100,000 notes of 16 tracks
// into an image should cost at most 1.5 times plain Cairo filling and outlining the same
// rectangles with their bevel lines; a line scroll (the grid one quarter note on, repainted) over
// a track of 1,000,000 notes within 1.2 times one over 10,000. The controller pane repainting
// 50,000 wheel events at most 1.5 times plain Cairo drawing the same line pairs and circles; a band
// selection over 100,000 notes at most 2 times a plain loop testing the same note rectangles.
// Prints the ratios after the table.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/selection/trkevtsel.h"
#include "base/threadmsg.h"
#include "app/transport/timeruler.h"
#include "bench/best_reporter.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "platform/ui/gdi.h"
#include "views/pianoroll/controllerview.h"
#include "views/pianoroll/notetools.h"
#include "views/pianoroll/pianorollframe.h"
#include "views/pianoroll/pianorollview.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A sequence of `tracks` tracks of one clip each, `each` notes a track `spacing` ticks apart, in a
// piano roll frame (no windows) whose grid is kWidth x kHeight.
struct Roll {
  Roll(int tracks, int each, int spacing, int length, int zoom) {
    g_nLineHeight = 16;
    seq = CSeq::Create(nullptr);
    std::vector<int> list;
    std::vector<CEvent> notes(static_cast<std::size_t>(each));
    for (int t = 0; t < tracks; ++t) {
      CTrack* track = CTrack::Create(seq, t, 0);
      CStream* clip = CStream::Create(track, each, CStream::kClipStream);
      for (int i = 0; i < each; ++i) {
        CEvent note(CEvent::kNote);
        note.SetDataByte(0, static_cast<BYTE>(127 - (i * 7 + t) % 67));
        note.SetDataByte(1, 100);
        note.SetDuration(length);
        note.SetXTime(static_cast<TIME>(i) * spacing + t * (spacing / tracks));
        notes[static_cast<std::size_t>(i)] = note;
      }
      clip->AppendEvents(notes.data(), each);
      clip->SetLength(CXTime(seq->GetTimeServer(), static_cast<TIME>(each) * spacing + 960));
      streams.push_back(clip);
      list.push_back(t);
    }
    frame.SetTrackList(list);
    ruler.m_nZoom = zoom;
    frame.SetPanes(&grid, &ruler);
    grid.SetSeq(seq);
    grid.isDrumTrack = [](CTrack*) { return false; };
    grid.SetClientSize(kWidth, kHeight);
    grid.SetTopPitch(127);
    dc.CreateCompatibleDC(nullptr);
    bitmap.CreateBitmap(kWidth, kHeight, 1, 32, nullptr);
    old = dc.SelectObject(&bitmap);
  }
  ~Roll() {
    dc.SelectObject(old);
    CSeq::Destroy(seq);
  }
  CSeq* seq = nullptr;
  std::vector<CStream*> streams;
  CTimeRulerView ruler;
  CPianoRollView grid;
  CPianoRollViewFrame frame;
  CDC dc;
  CBitmap bitmap;
  CBitmap* old = nullptr;
};

// 100,000 notes of 16 tracks over the 1920 pixels (one pixel a quarter note), each two pixels wide.
Roll& Dense() {
  // Never destroyed: its memory DC's teardown at exit aborted the run before the ratios were
  // printed.
  static Roll* roll = new Roll(16, 6250, 288, 1920, 1);
  return *roll;
}

void BM_Repaint(benchmark::State& state) {
  Roll& roll = Dense();
  for (auto _ : state) {
    roll.grid.OnDraw(&roll.dc);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond);

// What the repaint is measured against: Cairo on an image of the same size, the background and
// every note's rectangle filled and outlined with its four bevel lines, from the same streams.
void BM_PlainCairo(benchmark::State& state) {
  Roll& roll = Dense();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_width(cr, 1);
  const int h = roll.grid.RowHeight();
  auto line = [cr](double x1, double y1, double x2, double y2) {
    cairo_move_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_line_to(cr, x2 + 0.5, y2 + 0.5);
  };
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (CStream* stream : roll.streams) {
      const int n = stream->GetEventCount();
      for (int i = 0; i < n; ++i) {
        TIME t = 0;
        CEvent* e = stream->GetEventAtTicks(i, &t);
        const int x1 = roll.grid.XOfTime(t), x2 = roll.grid.XOfTime(t + e->GetDuration());
        const int y1 = (127 - (e->GetDataByte(0) & 127)) * h, y2 = y1 + h - 1;
        cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
        cairo_set_source_rgb(cr, 0.5, 0.5, 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        line(x1 + 1, y1 + 1, x2 - 1, y1 + 1);
        line(x1 + 1, y1 + 1, x1 + 1, y2 - 1);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
        line(x2 - 2, y1 + 2, x2 - 2, y2 - 1);
        line(x1 + 1, y2 - 2, x2 - 1, y2 - 2);
        cairo_stroke(cr);
      }
    }
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PlainCairo)->Unit(benchmark::kMillisecond);

// range(0): the notes of the one track. One line (a quarter note) on and back, each repainted, in
// the middle of the first 10,000 notes.
void BM_LineScroll(benchmark::State& state) {
  Roll roll(1, static_cast<int>(state.range(0)), 240, 120, 96);
  const int middle = 5000 * 240;
  for (auto _ : state) {
    roll.grid.SetLeftTime(middle + 960);
    roll.grid.OnDraw(&roll.dc);
    roll.grid.SetLeftTime(middle);
    roll.grid.OnDraw(&roll.dc);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_LineScroll)->ArgName("notes")->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// 50,000 wheel events of one track over the 1920 pixels of a pane 128 rows high, values running
// up and down the whole range, so most are bars and those on the centre row circles.
struct Wheels {
  Wheels() {
    g_nLineHeight = 16;
    seq = CSeq::Create(nullptr);
    CTrack* track = CTrack::Create(seq, 0, 0);
    stream = CStream::Create(track, kCount, CStream::kClipStream);
    std::vector<CEvent> events(static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
      CEvent wheel(CEvent::kWheel);
      const int value = (i * 331) % 16384;
      wheel.SetDataByte(0, static_cast<BYTE>(value & 127));
      wheel.SetDataByte(1, static_cast<BYTE>(value >> 7));
      wheel.SetXTime(static_cast<TIME>(i) * 37);
      events[static_cast<std::size_t>(i)] = wheel;
    }
    stream->AppendEvents(events.data(), kCount);
    stream->SetLength(CXTime(seq->GetTimeServer(), static_cast<TIME>(kCount) * 37 + 960));
    frame.SetTrackList({0});
    ruler.m_nZoom = 1;  // 960 ticks a pixel: every event on screen
    frame.SetPanes(&grid, &ruler);
    pane.Attach(&frame, &ruler, &label);
    pane.SetClientSize(kWidth, 128);
    pane.SetKind(1);
    pane.SetChannel(-1);
    grid.SetSeq(seq);
    dc.CreateCompatibleDC(nullptr);
    bitmap.CreateBitmap(kWidth, 128, 1, 32, nullptr);
    old = dc.SelectObject(&bitmap);
  }
  ~Wheels() {
    dc.SelectObject(old);
    CSeq::Destroy(seq);
  }
  static constexpr int kCount = 50000;
  CSeq* seq = nullptr;
  CStream* stream = nullptr;
  CTimeRulerView ruler;
  CPianoRollView grid;
  CPianoRollViewFrame frame;
  CControllerLabelView label;
  CControllerView pane;
  CDC dc;
  CBitmap bitmap;
  CBitmap* old = nullptr;
};

Wheels& WheelPane() {
  // Never destroyed, as the dense roll.
  static Wheels* wheels = new Wheels;
  return *wheels;
}

void BM_ControllerRepaint(benchmark::State& state) {
  Wheels& w = WheelPane();
  for (auto _ : state) {
    w.pane.OnDraw(&w.dc);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * Wheels::kCount);
}
BENCHMARK(BM_ControllerRepaint)->Unit(benchmark::kMillisecond);

// The same bars (two one-pixel lines from the centre row) and circles (a filled circle and a
// white centre pixel) with Cairo, from the same stream.
void BM_ControllerPlainCairo(benchmark::State& state) {
  Wheels& w = WheelPane();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, 128);
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_width(cr, 1);
  const int top = 16383;
  const int centre = (top - 8192) / 128 + 1;
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const int n = w.stream->GetEventCount();
    for (int i = 0; i < n; ++i) {
      TIME t = 0;
      CEvent* e = w.stream->GetEventAtTicks(i, &t);
      const int x = w.ruler.TicksToPixels(t);
      int y = (top - 64 - e->GetWheel()) / 128 + 1;
      if (y == centre) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_arc(cr, x + 0.5, y + 0.5, 2.5, 0, 6.2832);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, x, y, 1, 1);
        cairo_fill(cr);
        continue;
      }
      y += y < centre ? -1 : 1;
      cairo_set_source_rgb(cr, 0.5, 0.5, 1);
      for (int dx : {0, 1}) {
        cairo_move_to(cr, x + dx + 0.5, centre + 0.5);
        cairo_line_to(cr, x + dx + 0.5, y + 0.5);
      }
      cairo_stroke(cr);
    }
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * Wheels::kCount);
}
BENCHMARK(BM_ControllerPlainCairo)->Unit(benchmark::kMillisecond);

// 100,000 notes of 16 tracks on the dense grid with a project document's selection; the band
// covers the upper half of the rows over the whole width, so about half the notes are taken.
struct Banded {
  Banded() {
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    Roll& roll = Dense();
    roll.frame.SetDocument(doc.get());
    roll.grid.SetSeq(nullptr);
    CSeq* project = doc->GetSeq();
    std::vector<int> list;
    std::vector<CEvent> notes;
    for (CStream* source : roll.streams) {
      const int index = static_cast<int>(list.size());
      CTrack* track = CTrack::Create(project, index, 0);
      CStream* clip = CStream::Create(track, source->GetEventCount(), CStream::kClipStream);
      notes.clear();
      for (int i = 0; i < source->GetEventCount(); ++i) notes.push_back(source->GetEventCopy(i));
      clip->AppendEvents(notes.data(), static_cast<int>(notes.size()));
      clip->SetLength(source->GetLength());
      streams.push_back(clip);
      list.push_back(index);
    }
    roll.frame.SetTrackList(list);
    band = CRect(0, 0, kWidth - 1, kHeight / 2);
  }
  std::unique_ptr<CKorvantaDoc> doc;
  std::vector<CStream*> streams;
  CRect band;
};

Banded& Band() {
  // Never destroyed, as the dense roll whose frame refers to its document.
  static Banded* banded = new Banded;
  return *banded;
}

// Each round starts from an empty selection; a Ctrl band finds all its notes selected first and
// deselects every one, each the lowest selected of its stream (both outside the timing).
void RunBand(benchmark::State& state, bool ctrl) {
  Banded& b = Band();
  Roll& roll = Dense();
  CTrkEvtSelection* selection = roll.grid.GetSelection();
  for (auto _ : state) {
    state.PauseTiming();
    selection->DeselectAll();
    if (ctrl) CNoteToolSelect::SelectInBand(&roll.grid, b.band, false);
    state.ResumeTiming();
    benchmark::DoNotOptimize(CNoteToolSelect::SelectInBand(&roll.grid, b.band, ctrl));
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}

void BM_BandSelect(benchmark::State& state) { RunBand(state, false); }
BENCHMARK(BM_BandSelect)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_BandToggle(benchmark::State& state) { RunBand(state, true); }
BENCHMARK(BM_BandToggle)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The same note rectangles tested against the band in a plain loop over the same streams. The
// band runs and this one run five times each; the ratios are those of the fastest runs.
void BM_PlainBandTest(benchmark::State& state) {
  Banded& b = Band();
  Roll& roll = Dense();
  const int h = roll.grid.RowHeight();
  for (auto _ : state) {
    int inside = 0;
    for (CStream* stream : b.streams) {
      const int n = stream->GetEventCount();
      for (int i = 0; i < n; ++i) {
        TIME t = 0;
        CEvent* e = stream->GetEventAtTicks(i, &t);
        const int x1 = roll.grid.XOfTime(t), x2 = roll.grid.XOfTime(t + e->GetDuration());
        const int y1 = (127 - (e->GetDataByte(0) & 127)) * h, y2 = y1 + h - 1;
        inside += x1 >= b.band.left && x2 <= b.band.right && y1 > b.band.top && y2 < b.band.bottom ? 1 : 0;
      }
    }
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PlainBandTest)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("repaint of 100,000 notes / plain Cairo: %.2f (bound 1.5)\n", reporter.Ratio("BM_Repaint", "BM_PlainCairo"));
  std::printf("line scroll, 1,000,000 / 10,000 notes: %.2f (bound 1.2)\n",
              reporter.Ratio("BM_LineScroll/notes:1000000", "BM_LineScroll/notes:10000"));
  std::printf("controller pane, 50,000 wheel events / plain Cairo: %.2f (bound 1.5)\n",
              reporter.Ratio("BM_ControllerRepaint", "BM_ControllerPlainCairo"));
  std::printf("band selection over 100,000 notes / plain loop: %.2f (bound 2)\n",
              reporter.Ratio("BM_BandSelect", "BM_PlainBandTest"));
  std::printf("Ctrl band deselecting over 100,000 notes / plain loop: %.2f\n",
              reporter.Ratio("BM_BandToggle", "BM_PlainBandTest"));
  benchmark::Shutdown();
  return 0;
}
