// Hyphenation of lyrics through the hyphenation library and its dictionary: words are cut at
// their syllable breaks with "-". The dictionary is the INI value "HyphenDir" of the main section,
// or the German one of the system when that is empty.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kv::lyrics {

// The library's entries. 0 on success.
int HyphenGetVersion(int* major, int* minor, int* patch);
int HyphenOpen();
// The word (UTF-8) with "-" at its syllable breaks; 0 on success, the word unchanged otherwise.
int HyphenateWord(std::string_view word, std::string* out);
int HyphenClose();

// Binds the library: the version is checked (an outdated one shows "You need an updated
// hyphenator." and fails), with `open` the dictionary is opened. FALSE when it cannot be used.
bool LoadHyphenator(bool open);
void UnloadHyphenator();
// Whether the library and its dictionary can be used (nothing stays loaded).
bool IsHyphenatorAvailable();

// Hyphenates [from, to) of the text (the whole text for an empty range): words end at space,
// tab, line breaks, "." and ","; the separators stay as they are. The new text goes to out and
// the end of the hyphenated range to *newTo. FALSE (out untouched) when the library cannot be
// loaded or the result would pass `maxChars` characters.
bool HyphenateRange(const std::string& text, int from, int to, int maxChars, std::string* out, int* newTo);

// Process-wide seams of the binding, reset by the tests.
struct HyphenatorHooks {
  // The dictionary path in place of the INI value; empty: the INI value.
  std::string dictionary;
  // The version the library reports in place of its own; major < 0: its own.
  int major = -1, minor = 0, patch = 0;
  // The message box of an outdated library.
  std::function<void(const char*)> message;
};
HyphenatorHooks& Hooks();

}  // namespace kv::lyrics
