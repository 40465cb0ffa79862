// Printer DCs and documents: each printer writes PDF files through Cairo. A printer DC draws
// into a page bitmap at 300 dpi; its text is kept apart and written as PDF text over the page's
// pixels when the page ends, so that the text can be found and copied in the document.
#include <cairo-pdf.h>
#include <cairo.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/ui/internal/gdi_internal.h"

namespace fs = std::filesystem;

namespace kv::ui::gdi {

struct PrintJob {
  std::string output;  // from CreateDC
  bool preview = false;  // text is drawn into the page's pixels; no document is written
  HBITMAP page = nullptr;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  std::string tmpPath, finalPath;
  bool inPage = false;
  int pages = 0;
  struct Run {
    int x, y;
    std::string text;
    std::shared_ptr<FontFace> face;
    std::uint32_t rgb;
    std::optional<RECT> clip;
  };
  std::vector<Run> runs;

  void Close(bool keep) {
    if (cr) cairo_destroy(cr);
    cr = nullptr;
    bool ok = false;
    if (surface) {
      cairo_surface_finish(surface);
      ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
      cairo_surface_destroy(surface);
      surface = nullptr;
    }
    std::error_code ec;
    if (keep && ok) fs::rename(tmpPath, finalPath, ec);
    if (!keep || !ok || ec) fs::remove(tmpPath, ec);
    tmpPath.clear();
  }
  ~PrintJob() {
    if (surface) Close(false);
    if (page) ::DeleteObject(page);
  }
};

namespace {

std::mutex& FolderMu() {
  static std::mutex m;
  return m;
}
std::string& Folder() {
  static std::string f;
  return f;
}
thread_local std::string g_lastFile;
std::atomic<int> g_jobs{0};

void ClearPage(HDC dc) {
  RECT r{0, 0, kPrintPageWidth, kPrintPageHeight};
  ::FillRect(dc, &r, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
}

// A file name from a document name: no folders, no control characters, not too long.
std::string SafeName(const char* docName) {
  std::string s = docName && *docName ? docName : "Dokument";
  std::string out;
  for (unsigned char c : s) out.push_back(c < 0x20 || c == '/' || c == '\\' || c == ':' ? '_' : static_cast<char>(c));
  if (out.size() > 180) out.resize(180);
  if (out == "." || out == "..") out = "Dokument";
  return out;
}

std::string FreeName(const fs::path& folder, const std::string& base) {
  fs::path p = folder / (base + ".pdf");
  for (int n = 2; fs::exists(p) && n < 10000; ++n) p = folder / (base + " (" + std::to_string(n) + ").pdf");
  return p.string();
}

}  // namespace

bool IsPreviewDc(const Dc& d) { return d.print && d.print->preview; }

HDC NewPrinterDc(const char* device, const char* output) {
  if (device && *device && strcasecmp(device, kv::ui::kPdfPrinterName) != 0) return nullptr;
  HDC dc = ::CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  HBITMAP page = ::CreateBitmap(kPrintPageWidth, kPrintPageHeight, 1, 32, nullptr);
  auto d = LookupDc(dc);
  if (!page || !d) {
    if (page) ::DeleteObject(page);
    ::DeleteDC(dc);
    return nullptr;
  }
  ::SelectObject(dc, page);
  ClearPage(dc);
  auto job = std::make_shared<PrintJob>();
  job->page = page;
  if (output && *output && strcasecmp(output, "FILE:") != 0) job->output = output;
  std::lock_guard<GdiMutex> lock(GdiLock());
  d->print = job;
  return dc;
}

void AddPrintText(Dc& d, int x, int y, const std::string& utf8, const std::shared_ptr<FontFace>& face, std::uint32_t rgb,
                  const RECT* clip) {
  if (!d.print || utf8.empty()) return;
  PrintJob::Run run{x, y, utf8, face, rgb, std::nullopt};
  if (clip) run.clip = *clip;
  d.print->runs.push_back(std::move(run));
}

}  // namespace kv::ui::gdi

using namespace kv::ui::gdi;

namespace {
std::shared_ptr<PrintJob> JobOf(HDC dc) {
  auto d = LookupDc(dc);
  return d ? d->print : nullptr;
}
}  // namespace

int StartDocA(HDC dc, const DOCINFOA* info) {
  auto job = JobOf(dc);
  if (!job || job->surface || job->preview) return SP_ERROR;
  std::string target;
  if (info && info->lpszOutput && *info->lpszOutput) target = info->lpszOutput;
  else if (!job->output.empty()) target = job->output;
  else target = FreeName(kv::ui::GetPdfFolder(), SafeName(info ? info->lpszDocName : nullptr));
  int id = ++g_jobs;
  // Written beside its final place and renamed when complete.
  job->finalPath = target;
  job->tmpPath = target + "." + std::to_string(::getpid()) + "." + std::to_string(id) + ".part";
  job->surface = cairo_pdf_surface_create(job->tmpPath.c_str(), kPrintPageWidth * 72.0 / kPrintDpi, kPrintPageHeight * 72.0 / kPrintDpi);
  if (cairo_surface_status(job->surface) != CAIRO_STATUS_SUCCESS) {
    job->Close(false);
    return SP_ERROR;
  }
  if (info && info->lpszDocName) cairo_pdf_surface_set_metadata(job->surface, CAIRO_PDF_METADATA_TITLE, info->lpszDocName);
  job->cr = cairo_create(job->surface);
  job->pages = 0;
  job->runs.clear();
  ClearPage(dc);
  return id;
}

int StartPage(HDC dc) {
  auto job = JobOf(dc);
  if (!job || !job->surface || job->inPage) return SP_ERROR;
  job->inPage = true;
  job->runs.clear();
  ClearPage(dc);
  return 1;
}

int EndPage(HDC dc) {
  auto job = JobOf(dc);
  if (!job || !job->surface || !job->inPage) return SP_ERROR;
  cairo_t* cr = job->cr;
  const double scale = 72.0 / kPrintDpi;
  auto bm = LookupAs<Bitmap>(job->page, Kind::Bitmap);
  std::lock_guard<GdiMutex> lock(GdiLock());
  // The page's pixels, as far as anything was drawn; the PDF reads them when the page is shown.
  cairo_surface_t* img = nullptr;
  Surface s;
  if (bm) s = bm->Lock();
  int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
  for (int y = 0; s.Valid() && y < s.height; ++y) {
    const std::uint32_t* row = s.Row(y);
    for (int x = 0; x < s.width; ++x)
      if ((row[x] & 0xFFFFFF) != 0xFFFFFF) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  if (x1 >= 0 && s.stride > 0) {
    img = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(s.data), CAIRO_FORMAT_RGB24, s.width, s.height,
                                              static_cast<int>(s.stride * 4));
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    cairo_rectangle(cr, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    cairo_clip(cr);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  // Then the text over them.
  for (const PrintJob::Run& run : job->runs) {
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    if (run.clip) {
      cairo_rectangle(cr, run.clip->left, run.clip->top, run.clip->right - run.clip->left, run.clip->bottom - run.clip->top);
      cairo_clip(cr);
    }
    if (run.face) ShowTextOnCairo(cr, *run.face, run.text, run.x, run.y, run.rgb);
    cairo_restore(cr);
  }
  cairo_show_page(cr);
  if (img) {
    cairo_surface_finish(img);
    cairo_surface_destroy(img);
  }
  if (bm) bm->Unlock(nullptr);
  ++job->pages;
  job->inPage = false;
  job->runs.clear();
  ClearPage(dc);
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? 1 : SP_ERROR;
}

int EndDoc(HDC dc) {
  auto job = JobOf(dc);
  if (!job || !job->surface) return SP_ERROR;
  if (job->inPage) EndPage(dc);
  std::string final = job->finalPath;
  job->Close(true);
  if (!fs::exists(final)) return SP_ERROR;
  g_lastFile = final;
  return 1;
}

int AbortDoc(HDC dc) {
  auto job = JobOf(dc);
  if (!job || !job->surface) return SP_ERROR;
  job->inPage = false;
  job->Close(false);
  return 1;
}

namespace kv::ui {

HDC CreatePreviewDC() {
  HDC dc = NewPrinterDc(nullptr, nullptr);
  if (auto d = LookupDc(dc)) d->print->preview = true;
  return dc;
}

HBITMAP PreviewPageBitmap(HDC dc) {
  auto job = JobOf(dc);
  return job && job->preview ? job->page : nullptr;
}

void ClearPreviewPage(HDC dc) {
  if (auto job = JobOf(dc); job && job->preview) ClearPage(dc);
}

void SetPdfFolder(const std::string& folder) {
  std::lock_guard lock(FolderMu());
  Folder() = folder;
}

std::string GetPdfFolder() {
  {
    std::lock_guard lock(FolderMu());
    if (!Folder().empty()) return Folder();
  }
  if (const char* env = std::getenv("KV_PDF_FOLDER"); env && *env) return env;
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return fs::temp_directory_path().string();
}

std::string LastPrintedFile() { return g_lastFile; }

}  // namespace kv::ui
