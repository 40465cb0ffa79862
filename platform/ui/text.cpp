// Fonts and text through fontconfig and Pango.
//
// Each thread has its own Pango font map and context (Pango objects are not shared between
// threads); a resolved FontFace holds only a font description and metrics, which any thread may
// use. Advances are hinted to whole pixels, so widths are integers as callers expect.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <mutex>

#include "platform/ui/internal/gdi_internal.h"

namespace kv::ui::gdi {

struct FontFace {
  PangoFontDescription* desc = nullptr;
  std::string family;
  TextMetricsPx m;
  bool underline = false;
  bool strike = false;
  bool antialias = true;
  ~FontFace() {
    if (desc) pango_font_description_free(desc);
  }
};

namespace {

// Font files added for this process change what the font maps know: each thread's map is made
// again when the count moves on.
std::atomic<int> g_fontGeneration{0};

struct ThreadPango {
  PangoFontMap* map = nullptr;
  PangoContext* ctx = nullptr;
  int generation = 0;
  ThreadPango() { Make(); }
  void Make() {
    generation = g_fontGeneration.load();
    map = pango_cairo_font_map_new();
    ctx = pango_font_map_create_context(map);
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(ctx, opts);
    cairo_font_options_destroy(opts);
    pango_cairo_context_set_resolution(ctx, 96.0);
  }
  void Drop() {
    if (ctx) g_object_unref(ctx);
    if (map) g_object_unref(map);
    ctx = nullptr, map = nullptr;
  }
  ~ThreadPango() { Drop(); }
};

PangoContext* Ctx() {
  thread_local ThreadPango tp;
  if (tp.generation != g_fontGeneration.load()) {
    tp.Drop();
    tp.Make();
  }
  return tp.ctx;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Windows faces the program names, and the generic family that stands in for each.
const char* GenericFor(const std::string& lowerFace) {
  static const std::map<std::string, const char*> table = {
      {"ms sans serif", "sans-serif"}, {"microsoft sans serif", "sans-serif"}, {"ms shell dlg", "sans-serif"},
      {"ms shell dlg 2", "sans-serif"}, {"arial", "sans-serif"}, {"helvetica", "sans-serif"},
      {"tahoma", "sans-serif"}, {"verdana", "sans-serif"}, {"system", "sans-serif"},
      {"small fonts", "sans-serif"}, {"ms ui gothic", "sans-serif"}, {"times new roman", "serif"},
      {"ms serif", "serif"}, {"times", "serif"}, {"georgia", "serif"}, {"courier new", "monospace"},
      {"courier", "monospace"}, {"fixedsys", "monospace"}, {"terminal", "monospace"},
      {"lucida console", "monospace"}};
  auto it = table.find(lowerFace);
  return it == table.end() ? nullptr : it->second;
}

std::string FcMatchFamily(const std::string& family) {
  static std::once_flag once;
  std::call_once(once, [] { FcInit(); });
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  std::string out;
  if (match) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name) out = reinterpret_cast<char*>(name);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return out;
}

int LayoutWidth(PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  return logical.width;
}

PangoLayout* NewLayout(const FontFace& face, const std::string& utf8) {
  PangoLayout* layout = pango_layout_new(Ctx());
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_font_description(layout, face.desc);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  return layout;
}

void ComputeMetrics(FontFace& f, int em) {
  pango_font_description_set_absolute_size(f.desc, static_cast<double>(em) * PANGO_SCALE);
  PangoFontMetrics* pm = pango_context_get_metrics(Ctx(), f.desc, nullptr);
  f.m.ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(pm));
  f.m.descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(pm));
  pango_font_metrics_unref(pm);
  f.m.height = f.m.ascent + f.m.descent;
  f.m.internalLeading = std::max(0, f.m.height - em);
  f.m.externalLeading = 0;
  PangoLayout* x = NewLayout(f, "x");
  f.m.aveWidth = std::max(1, LayoutWidth(x));
  g_object_unref(x);
  PangoLayout* w = NewLayout(f, "W");
  f.m.maxWidth = std::max(f.m.aveWidth, LayoutWidth(w));
  g_object_unref(w);
}

}  // namespace

std::string SanitizeUtf8(const char* text, std::size_t bytes) {
  if (!text || bytes == 0) return {};
  // Plain ASCII (most labels) is valid as it stands; the text ends at a NUL either way.
  const std::size_t n = strnlen(text, bytes);
  if (std::all_of(text, text + n, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return std::string(text, n);
  gchar* valid = g_utf8_make_valid(text, static_cast<gssize>(bytes));
  std::string out(valid);
  g_free(valid);
  return out;
}

std::string MatchFamily(const std::string& face, int pitchAndFamily) {
  static std::mutex mu;
  static std::map<std::string, std::string> cache;
  static int cacheGeneration = 0;
  std::string key = Lower(face) + "/" + std::to_string(pitchAndFamily);
  std::lock_guard<std::mutex> lock(mu);
  // Fonts added or removed since: what a face stands for may have changed.
  if (cacheGeneration != g_fontGeneration.load()) cache.clear(), cacheGeneration = g_fontGeneration.load();
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  std::string result;
  std::string lower = Lower(face);
  if (!face.empty()) {
    std::string m = FcMatchFamily(face);
    if (Lower(m) == lower) result = m;  // the face itself is installed
  }
  if (result.empty()) {
    const char* generic = GenericFor(lower);
    if (!generic) {
      int fam = pitchAndFamily & 0xF0;
      if (fam == FF_ROMAN) generic = "serif";
      else if (fam == FF_MODERN || (pitchAndFamily & 0x3) == FIXED_PITCH) generic = "monospace";
      else generic = "sans-serif";
    }
    result = FcMatchFamily(generic);
    if (result.empty()) result = generic;
  }
  cache[key] = result;
  return result;
}

const std::shared_ptr<FontFace>& ResolveFont(Font& font) {
  if (font.face) return font.face;
  const LOGFONTA& lf = font.lf;
  auto f = std::make_shared<FontFace>();
  std::string faceName(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
  f->family = MatchFamily(faceName, lf.lfPitchAndFamily);
  f->desc = pango_font_description_new();
  pango_font_description_set_family(f->desc, f->family.c_str());
  int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 100, 1000);
  pango_font_description_set_weight(f->desc, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(f->desc, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  f->underline = lf.lfUnderline != 0;
  f->strike = lf.lfStrikeOut != 0;
  f->antialias = lf.lfQuality != NONANTIALIASED_QUALITY;
  int em;
  if (lf.lfHeight < 0) {
    em = -lf.lfHeight;
  } else if (lf.lfHeight > 0) {
    // A cell height: scale the character height so the cell comes out as asked.
    ComputeMetrics(*f, static_cast<int>(lf.lfHeight));
    em = std::max(1, static_cast<int>(static_cast<long long>(lf.lfHeight) * lf.lfHeight / std::max(1, f->m.height)));
  } else {
    em = 12;
  }
  em = std::clamp(em, 1, 2000);
  ComputeMetrics(*f, em);
  font.face = std::move(f);
  return font.face;
}

const TextMetricsPx& Metrics(const FontFace& face) { return face.m; }
std::string FamilyOf(const FontFace& face) { return face.family; }

int TextWidth(const FontFace& face, const std::string& utf8) {
  if (utf8.empty()) return 0;
  PangoLayout* layout = NewLayout(face, utf8);
  int w = LayoutWidth(layout);
  g_object_unref(layout);
  return w;
}

std::vector<std::uint8_t> RenderText(const FontFace& face, const std::string& utf8, int& width, int& height) {
  height = face.m.height;
  width = 0;
  std::vector<std::uint8_t> mask;
  if (utf8.empty() || height <= 0) return mask;
  PangoLayout* layout = NewLayout(face, utf8);
  width = LayoutWidth(layout);
  if (width <= 0) {
    g_object_unref(layout);
    return mask;
  }
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  // A line wider than an image surface may be (32767 pixels) draws nothing rather than reading
  // the failed surface's missing pixels.
  if (cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surf);
    g_object_unref(layout);
    width = 0;
    return mask;
  }
  cairo_t* cr = cairo_create(surf);
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_antialias(opts, face.antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_font_options(cr, opts);
  cairo_font_options_destroy(opts);
  double baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
  cairo_move_to(cr, 0, face.m.ascent - baseline);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  pango_cairo_show_layout(cr, layout);
  int thickness = std::max(1, (face.m.height - face.m.internalLeading) / 14);
  if (face.underline) {
    cairo_rectangle(cr, 0, std::min(height - thickness, face.m.ascent + 1), width, thickness);
    cairo_fill(cr);
  }
  if (face.strike) {
    cairo_rectangle(cr, 0, face.m.ascent - (face.m.ascent - face.m.internalLeading) / 3, width, thickness);
    cairo_fill(cr);
  }
  cairo_surface_flush(surf);
  const unsigned char* data = cairo_image_surface_get_data(surf);
  int stride = cairo_image_surface_get_stride(surf);
  mask.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) std::memcpy(&mask[static_cast<size_t>(y) * width], data + y * stride, width);
  cairo_destroy(cr);
  cairo_surface_destroy(surf);
  g_object_unref(layout);
  return mask;
}

bool InkBox(const FontFace& face, const std::string& utf8, RECT* box, int* advance) {
  if (utf8.empty()) return false;
  PangoLayout* layout = NewLayout(face, utf8);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  int baseline = PANGO_PIXELS(pango_layout_get_baseline(layout));
  g_object_unref(layout);
  *advance = logical.width;
  if (ink.width <= 0 || ink.height <= 0) return false;
  *box = RECT{ink.x, ink.y - baseline, ink.x + ink.width, ink.y + ink.height - baseline};
  return true;
}

void ShowTextOnCairo(void* cairo, const FontFace& face, const std::string& utf8, double x, double y, std::uint32_t rgb) {
  auto* cr = static_cast<cairo_t*>(cairo);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_font_description(layout, face.desc);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  if (face.underline || face.strike) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (face.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (face.strike) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
  // The layout's top is the line's top: the baseline lies one ascent lower, as on screen.
  int baseline = pango_layout_get_baseline(layout);
  cairo_move_to(cr, x, y + face.m.ascent - static_cast<double>(baseline) / PANGO_SCALE);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

}  // namespace kv::ui::gdi

namespace kv::ui {

// The font families installed, sorted, for the font picker.
std::vector<std::string> InstalledFontFamilies() {
  std::vector<std::string> out;
  PangoFontFamily** families = nullptr;
  int n = 0;
  pango_font_map_list_families(pango_context_get_font_map(gdi::Ctx()), &families, &n);
  for (int i = 0; i < n; ++i) out.emplace_back(pango_font_family_get_name(families[i]));
  g_free(families);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace kv::ui

// ---- font files of this process ----------------------------------------------------------

namespace {

std::mutex& FontFilesMu() {
  static std::mutex m;
  return m;
}
std::multiset<std::string>& FontFiles() {
  static std::multiset<std::string> f;
  return f;
}

constexpr char kResourceMagic[] = "KVFONTRES1\n";

// The font file a resource file stands for, or the file itself.
std::string FontFileOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(sizeof kResourceMagic - 1, '\0');
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size())) || head != kResourceMagic) return file;
  std::string target;
  std::getline(in, target);
  if (target.size() > 4096) return {};
  return target;
}

}  // namespace

int AddFontResourceA(LPCSTR file) {
  if (!file || !*file) return 0;
  std::string font = FontFileOf(file);
  if (font.empty()) return 0;
  std::lock_guard lock(FontFilesMu());
  FcInit();
  if (!FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(font.c_str()))) return 0;
  FontFiles().insert(font);
  ++kv::ui::gdi::g_fontGeneration;
  return 1;
}

BOOL RemoveFontResourceA(LPCSTR file) {
  if (!file || !*file) return FALSE;
  std::string font = FontFileOf(file);
  std::lock_guard lock(FontFilesMu());
  auto it = FontFiles().find(font);
  if (it == FontFiles().end()) return FALSE;
  FontFiles().erase(it);
  // Fontconfig forgets application fonts only all at once: the others come back.
  FcConfigAppFontClear(FcConfigGetCurrent());
  for (const std::string& f : FontFiles()) FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(f.c_str()));
  ++kv::ui::gdi::g_fontGeneration;
  return TRUE;
}

BOOL CreateScalableFontResourceA(DWORD, LPCSTR resourceFile, LPCSTR fontFile, LPCSTR currentPath) {
  if (!resourceFile || !fontFile || !*fontFile) return FALSE;
  std::string font = fontFile;
  if (font[0] != '/' && currentPath && *currentPath) font = std::string(currentPath) + "/" + font;
  if (FILE* f = std::fopen(font.c_str(), "rb")) std::fclose(f);
  else return FALSE;
  std::ofstream out(resourceFile, std::ios::binary | std::ios::trunc);
  out << kResourceMagic << font << "\n";
  return out.good() ? TRUE : FALSE;
}

// Fontconfig keeps caches for the life of the process that it never frees; under the leak checker
// of the sanitizer builds they are not our leaks.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
