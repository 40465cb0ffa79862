#include "platform/vcl/clipbrd.h"

#include "platform/ui/dlgapi.h"
#include "platform/vcl/sysutils.h"

namespace vcl {

namespace {
// Opens the clipboard for the scope.
class Opened {
 public:
  Opened() {
    if (!OpenClipboard(nullptr)) throw Exception("Die Zwischenablage kann nicht geöffnet werden");
  }
  ~Opened() { CloseClipboard(); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
};
}  // namespace

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}

std::string TClipboard::AsText() const {
  Opened open;
  std::string text;
  if (!kv::ui::GetClipboardBytes(CF_TEXT, text)) return "";
  // The block ends with its terminator; anything after an inner zero is not text.
  if (auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  return text;
}

void TClipboard::SetAsText(const std::string& text) {
  Opened open;
  EmptyClipboard();
  if (!kv::ui::SetClipboardBytes(CF_TEXT, text.c_str(), text.size() + 1))
    throw Exception("Die Zwischenablage nimmt den Text nicht an");
}

bool TClipboard::HasText() const { return IsClipboardFormatAvailable(CF_TEXT) != FALSE; }

void TClipboard::Clear() {
  Opened open;
  EmptyClipboard();
}

}  // namespace vcl
