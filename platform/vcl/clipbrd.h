// The clipboard as text.
#pragma once

#include <string>

namespace vcl {

class TClipboard {
 public:
  // The text on the clipboard ("" when it holds none); an Exception when it cannot be
  // opened.
  std::string AsText() const;
  void SetAsText(const std::string& text);
  bool HasText() const;
  void Clear();
};

TClipboard* Clipboard();

}  // namespace vcl
