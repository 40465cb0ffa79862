#include "views/auxviews/lyrics/hyphenator.h"

#include <hyphen.h>
#include <iconv.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/framework/baseapp.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/commdlg.h"
#include "views/auxviews/lyrics/lyricstext.h"

namespace kv::lyrics {
namespace {

constexpr const char* kDefaultDictionary = "/usr/share/hyphen/hyph_de_DE.dic";

HyphenDict* g_dict = nullptr;

std::string DictionaryPath() {
  if (!Hooks().dictionary.empty()) return Hooks().dictionary;
  CString value;
  if (CBaseApp* app = GetBaseApp()) app->GetIniString(value, "HyphenDir", "");
  std::string path = value.GetString();
  return path.empty() ? kDefaultDictionary : path;
}

// iconv between UTF-8 and the dictionary's ISO-8859-1; false when a character has no form there.
bool Convert(const char* to, const char* from, std::string_view in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out->assign(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out->data();
  std::size_t dstLeft = out->size();
  const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return false;
  out->resize(out->size() - dstLeft);
  return true;
}

unsigned char LowerLatin1(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  return c;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '.' || c == ','; }

}  // namespace

HyphenatorHooks& Hooks() {
  static HyphenatorHooks hooks;
  return hooks;
}

int HyphenGetVersion(int* major, int* minor, int* patch) {
  if (Hooks().major >= 0) {
    *major = Hooks().major;
    *minor = Hooks().minor;
    *patch = Hooks().patch;
  } else {
    *major = 2;
    *minor = 8;
    *patch = 0;
  }
  return 0;
}

int HyphenOpen() {
  if (g_dict != nullptr) return 0;
  const std::string path = DictionaryPath();
  if (::access(path.c_str(), R_OK) != 0) return 1;
#if defined(__SANITIZE_ADDRESS__)
  // The library's loader loses some strings of the dictionary's non-standard patterns.
  __lsan_disable();
#endif
  g_dict = hnj_hyphen_load(path.c_str());
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  return g_dict != nullptr ? 0 : 1;
}

int HyphenClose() {
  if (g_dict != nullptr) hnj_hyphen_free(g_dict);
  g_dict = nullptr;
  return 0;
}

int HyphenateWord(std::string_view word, std::string* out) {
  out->assign(word);
  if (g_dict == nullptr || word.empty()) return g_dict == nullptr ? 1 : 0;
  std::string latin;
  if (!Convert("ISO-8859-1", "UTF-8", word, &latin)) return 1;
  std::string lower(latin);
  for (char& c : lower) c = static_cast<char>(LowerLatin1(static_cast<unsigned char>(c)));
  std::vector<char> hyphens(lower.size() + 5, '0');
  char** rep = nullptr;
  int* pos = nullptr;
  int* cut = nullptr;
  const int failed = hnj_hyphen_hyphenate2(g_dict, lower.c_str(), static_cast<int>(lower.size()), hyphens.data(),
                                           nullptr, &rep, &pos, &cut);
  if (rep != nullptr) {
    for (std::size_t i = 0; i < lower.size(); ++i) std::free(rep[i]);
    std::free(rep);
  }
  std::free(pos);
  std::free(cut);
  if (failed != 0) return 1;
  std::string marked;
  for (std::size_t i = 0; i < latin.size(); ++i) {
    marked.push_back(latin[i]);
    if ((hyphens[i] & 1) != 0 && i + 1 < latin.size()) marked.push_back('-');
  }
  std::string utf8;
  if (!Convert("UTF-8", "ISO-8859-1", marked, &utf8)) return 1;
  *out = std::move(utf8);
  return 0;
}

bool LoadHyphenator(bool open) {
  int major = 0, minor = 0, patch = 0;
  if (HyphenGetVersion(&major, &minor, &patch) != 0) return false;
  if (major < 1 || minor < 1 || patch < 0) {
    if (Hooks().message) {
      Hooks().message("You need an updated hyphenator.");
    } else {
      AfxMessageBox("You need an updated hyphenator.", MB_OK);
    }
    return false;
  }
  if (!open) return ::access(DictionaryPath().c_str(), R_OK) == 0;
  return HyphenOpen() == 0;
}

void UnloadHyphenator() { HyphenClose(); }

bool IsHyphenatorAvailable() {
  const bool ok = LoadHyphenator(false);
  UnloadHyphenator();
  return ok;
}

bool HyphenateRange(const std::string& text, int from, int to, int maxChars, std::string* out, int* newTo) {
  const int size = static_cast<int>(text.size());
  if (from < 0 || from > size) from = 0;
  if (to < from || to > size) to = size;
  if (from == to) {
    from = 0;
    to = size;
  }
  if (!LoadHyphenator(true)) return false;
  std::string result(text, 0, static_cast<std::size_t>(from));
  std::size_t i = static_cast<std::size_t>(from);
  const std::size_t end = static_cast<std::size_t>(to);
  std::string hyphenated;
  while (i < end) {
    std::size_t j = i;
    while (j < end && !IsSeparator(text[j])) ++j;
    if (j > i) {
      HyphenateWord(std::string_view(text).substr(i, j - i), &hyphenated);
      result += hyphenated;
    }
    while (j < end && IsSeparator(text[j])) result.push_back(text[j++]);
    i = j;
  }
  UnloadHyphenator();
  const int rangeEnd = static_cast<int>(result.size());
  result.append(text, end, std::string::npos);
  if (CountTextChars(result) > maxChars) return false;
  *out = std::move(result);
  *newTo = rangeEnd;
  return true;
}

}  // namespace kv::lyrics
