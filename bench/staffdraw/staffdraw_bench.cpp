// Drawing a staff page with about 3,000 note heads into an image, against plain Cairo showing the
// same glyphs at the same places and filling the same rectangles (bound 1.5); printing a 40-page
// piece against forty single-page layouts and draws (bound 2); one scrub step over a page whose
// prescan holds 10,000 notes against a plain loop testing the same spans against two times (bound 2).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/controls/staffdraw.h"
#include "bench/best_reporter.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "platform/ui/recorder.h"
#include "views/staff/stafftool.h"
#include "views/staff/staffview.h"

namespace {

constexpr int kWidth = 1600, kHeight = 2600;

std::string FontPath() { return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "QVSNOTE.TTR").string(); }

// tracks treble staves, eighths through the measures (stems, beams and heads).
struct Piece {
  Piece(int tracks, int measures, int chord = 1) {
    seq = CSeq::Create(nullptr);
    view.seq = seq;
    view.staffDoc = &doc;
    view.isDrumTrack = [](CTrack*) { return false; };
    view.findOrCreateStream = [](CSeq* s, int n) { return s->GetTrack(n)->GetStreams()->GetItem(0); };
    auto* set = new CStaffView::TrackSet(16, 0, FALSE);
    for (int t = 0; t < tracks; ++t) {
      CTrack* track = CTrack::Create(seq, t, 0);
      track->m_nStaffClef = 10;
      CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
      stream->SetLength(CXTime(seq->GetTimeServer(), 3840 * (measures + 2)));
      set->SetAt(t, track);
      for (int i = 0; i < measures * 8; ++i)
        for (int voice = 0; voice < chord; ++voice) {
          CEvent note(CEvent::kNote);
          note.SetDataByte(0, static_cast<BYTE>(62 + (i * 5 + t) % 17 + 4 * voice));
          note.SetVelocity(90);
          note.SetXTime(i * 480);
          note.SetDuration(480);
          stream->InsertEventAt(stream->GetEventCount(), &note);
        }
    }
    view.AssignStaves(set);
  }
  ~Piece() {
    view.DeleteStaffFonts();
    view.FreeLayout();
    CSeq::Destroy(seq);
  }
  CSeq* seq = nullptr;
  CStaffDoc doc;
  CStaffView view;
};

// A 32-bit image device context.
struct Image {
  Image() {
    dc = ::CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = ::SelectObject(dc, bitmap);
  }
  ~Image() {
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

// The page laid out from measure 1 over the image's width.
bool LayOutPage(Piece& piece, HDC dc) {
  if (!piece.view.CreateStaffFonts(dc, false)) return false;
  if (piece.view.LayoutMeasures(-1, 1, kWidth - 40, nullptr) == -2) return false;
  piece.view.LayoutStavesVertically(nullptr);
  return true;
}

void BM_DrawStaves(benchmark::State& state) {
  Piece piece(22, 40, 2);
  Image image;
  if (!LayOutPage(piece, image.dc)) return state.SkipWithError("no music font or layout");
  for (auto _ : state) piece.view.DrawStaves(image.dc, 1, 0, kWidth, FALSE);
}
BENCHMARK(BM_DrawStaves)->Unit(benchmark::kMillisecond);

// The same page's glyphs and rectangles, taken from a recording, shown by Cairo itself.
void BM_PlainCairo(benchmark::State& state) {
  Piece piece(22, 40, 2);
  kv::ui::CRecordingDC recording(kWidth, kHeight);
  if (!LayOutPage(piece, recording)) return state.SkipWithError("no music font or layout");
  recording.Recorder().Clear();
  piece.view.DrawStaves(recording, 1, 0, kWidth, FALSE);
  LOGFONTA font{};
  ::GetObjectA(piece.view.GetStaffFont(CStaffView::kNoteFont), sizeof font, &font);
  const int ox = piece.view.scrollOrigin[0], oy = piece.view.scrollOrigin[1];
  struct Glyph {
    double x, y;
    char ch;
  };
  std::vector<Glyph> glyphs;
  std::vector<cairo_rectangle_t> rects;
  long heads = 0;
  for (const std::string& line : recording.Recorder().Lines({"TextOut", "PatBlt"})) {
    int x = 0, y = 0, w = 0, h = 0;
    char ch = 0;
    if (std::sscanf(line.c_str(), "TextOut(%d,%d,\"%c\")", &x, &y, &ch) == 3) {
      glyphs.push_back({double(x - ox), double(y - oy), ch});
      heads += ch == 'q';
    } else if (std::sscanf(line.c_str(), "PatBlt(%d,%d,%d,%d", &x, &y, &w, &h) == 4 && line.find(",66") != std::string::npos) {
      rects.push_back({double(x - ox), double(y - oy), double(w), double(h)});
    }
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "QvsNote", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, std::abs(font.lfHeight));
  cairo_scaled_font_t* scaled = cairo_get_scaled_font(cr);
  // Glyph indices once, as the font set keeps them.
  std::vector<cairo_glyph_t> shown;
  for (const Glyph& g : glyphs) {
    cairo_glyph_t* out = nullptr;
    int count = 0;
    const char text[2] = {g.ch, 0};
    if (cairo_scaled_font_text_to_glyphs(scaled, g.x, g.y, text, 1, &out, &count, nullptr, nullptr, nullptr) ==
            CAIRO_STATUS_SUCCESS && count == 1)
      shown.push_back(out[0]);
    cairo_glyph_free(out);
  }
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const cairo_glyph_t& g : shown) cairo_show_glyphs(cr, &g, 1);
    for (const cairo_rectangle_t& r : rects) {
      cairo_rectangle(cr, r.x, r.y, r.width, r.height);
      cairo_fill(cr);
    }
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.counters["heads"] = static_cast<double>(heads);
  state.counters["glyphs"] = static_cast<double>(shown.size());
  state.counters["rects"] = static_cast<double>(rects.size());
}
BENCHMARK(BM_PlainCairo)->Unit(benchmark::kMillisecond);

constexpr int kPrintTracks = 6, kPrintMeasures = 120;

// The piece printed to the PDF printer; the page count goes out.
int Print(Piece& piece, const std::string& pdf) {
  HDC dc = ::CreateDCA("WINSPOOL", kv::ui::kPdfPrinterName, pdf.c_str(), nullptr);
  if (dc == nullptr) return 0;
  DOCINFOA info{sizeof info, "bench", pdf.c_str(), nullptr, 0};
  int pages = 0;
  if (::StartDocA(dc, &info) > 0) {
    pages = piece.view.PrintPiece(dc, 2, "Bench");
    ::EndDoc(dc);
  }
  ::DeleteDC(dc);
  return pages;
}

std::string PdfPath() { return (std::filesystem::temp_directory_path() / ("kv_staffdraw_" + std::to_string(::getpid()) + ".pdf")).string(); }

void BM_PrintPiece(benchmark::State& state) {
  Piece piece(kPrintTracks, kPrintMeasures);
  const std::string pdf = PdfPath();
  int pages = 0;
  for (auto _ : state) pages = Print(piece, pdf);
  std::filesystem::remove(pdf);
  state.counters["pages"] = pages;
  if (pages < 40) state.SkipWithError("fewer than 40 pages");
}
BENCHMARK(BM_PrintPiece)->Unit(benchmark::kMillisecond)->Iterations(3);

// Forty single pages on the same printer: each laid out once from where the print began it and drawn.
void BM_FortySinglePages(benchmark::State& state) {
  Piece piece(kPrintTracks, kPrintMeasures);
  const std::string pdf = PdfPath();
  if (Print(piece, pdf) < 40) return state.SkipWithError("fewer than 40 pages");
  const std::vector<std::int32_t> starts(piece.view.printedPageStarts.begin(), piece.view.printedPageStarts.begin() + 40);
  for (auto _ : state) {
    HDC dc = ::CreateDCA("WINSPOOL", kv::ui::kPdfPrinterName, pdf.c_str(), nullptr);
    DOCINFOA info{sizeof info, "bench", pdf.c_str(), nullptr, 0};
    ::StartDocA(dc, &info);
    piece.view.CreateStaffFonts(dc, true, CStaffDoc::GetRastralSize(2));
    const int width = ::GetDeviceCaps(dc, HORZRES) - ::GetDeviceCaps(dc, LOGPIXELSY);
    CDC* printDc = CDC::FromHandle(dc);
    for (std::int32_t first : starts) {
      ::StartPage(dc);
      piece.seq->GetMeterMap()->MBTToTicks(&piece.view.layoutStartTick, first, 1, 0);
      if (piece.view.LayoutMeasures(-1, first, width, printDc) == -2) return state.SkipWithError("layout failed");
      piece.view.LayoutStavesVertically(nullptr);
      piece.view.DrawStaves(dc, first, 0, width, FALSE, true);
      ::EndPage(dc);
    }
    piece.view.DeleteStaffFonts();
    ::EndDoc(dc);
    ::DeleteDC(dc);
  }
  std::filesystem::remove(pdf);
}
BENCHMARK(BM_FortySinglePages)->Unit(benchmark::kMillisecond)->Iterations(3);

// 20 tracks of four-note chords in eighths: 640 notes a measure, 10,240 in the 16 measures that the
// scrub scans before the page at measure 17.
constexpr int kScrubTracks = 20, kScrubMeasures = 24, kScrubChord = 4, kPageMeasure = 17;
constexpr TIME kScrubA = 3840 * (kPageMeasure - 1) + 100, kScrubB = kScrubA + 1000;

void BM_ScrubStep(benchmark::State& state) {
  Piece piece(kScrubTracks, kScrubMeasures, kScrubChord);
  piece.view.layoutStartTick = 3840 * (kPageMeasure - 1);
  long sent = 0;
  piece.view.tool.preview = [&](CTrack*, const CEvent&) { ++sent; };
  bool second = false;
  for (auto _ : state) {
    CStaffToolScrub::ScrubToTime(&piece.view, second ? kScrubB : kScrubA, 10, false);
    second = !second;
  }
  CStaffToolScrub::ScrubToTime(&piece.view, 0x7FFFFFFF, kNoX, false);
  state.counters["sent"] = static_cast<double>(sent);
}
BENCHMARK(BM_ScrubStep)->Unit(benchmark::kMicrosecond);

// The same notes' sounding spans, taken once, tested against the two times.
void BM_PlainSpanLoop(benchmark::State& state) {
  Piece piece(kScrubTracks, kScrubMeasures, kScrubChord);
  struct Span {
    TIME start, end;
  };
  std::vector<Span> spans;
  for (int t = 0; t < kScrubTracks; ++t) {
    CStream* stream = piece.seq->GetTrack(t)->GetStreams()->GetItem(0);
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      const CEvent* e = stream->GetChildAt(i);
      if (e->GetTime() <= kScrubB) spans.push_back({e->GetTime(), e->GetTime() + std::max(e->GetDuration(), 121)});
    }
  }
  long changed = 0;
  bool second = false;
  for (auto _ : state) {
    const TIME last = second ? kScrubA : kScrubB, now = second ? kScrubB : kScrubA;
    for (const Span& s : spans) {
      const bool was = s.start <= last && last < s.end, is = s.start <= now && now < s.end;
      if (was != is) ++changed;
    }
    benchmark::DoNotOptimize(changed);
    second = !second;
  }
  state.counters["notes"] = static_cast<double>(spans.size());
}
BENCHMARK(BM_PlainSpanLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  if (::AddFontResourceA(FontPath().c_str()) < 1) std::fprintf(stderr, "QVSNOTE.TTR is missing beside the program\n");
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("DrawStaves / plain Cairo, same glyphs and rectangles: %.2f (bound 1.5)\n", reporter.Ratio("BM_DrawStaves", "BM_PlainCairo"));
  std::printf("printing 40 pages / forty single-page layouts and draws: %.2f (bound 2)\n",
              std::max(reporter.Ratio("BM_PrintPiece/iterations:3", "BM_FortySinglePages/iterations:3"), reporter.Ratio("BM_PrintPiece", "BM_FortySinglePages")));
  std::printf("scrub step / plain span loop over the same notes: %.2f (bound 2)\n", reporter.Ratio("BM_ScrubStep", "BM_PlainSpanLoop"));
  benchmark::Shutdown();
  return 0;
}
