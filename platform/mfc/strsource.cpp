#include "platform/mfc/strsource.h"

#include <mutex>

#include "platform/mfc/cstring.h"

namespace kv::mfc {
namespace {

struct Source {
  std::mutex mu;
  StringSource strings;
  HMODULE module = nullptr;
};

Source& TheSource() {
  static Source* s = new Source;  // outlives every static that loads strings at exit
  return *s;
}

}  // namespace

void SetStringSource(StringSource source) {
  std::lock_guard lock(TheSource().mu);
  TheSource().strings = std::move(source);
}

std::optional<std::string> FindString(HMODULE module, UINT id) {
  StringSource source;
  {
    std::lock_guard lock(TheSource().mu);
    source = TheSource().strings;
  }
  if (!source) return std::nullopt;
  auto text = source(module, id);
  if (!text && module) text = source(nullptr, id);
  return text;
}

HMODULE ResourceModule() {
  std::lock_guard lock(TheSource().mu);
  return TheSource().module;
}

void SetResourceModule(HMODULE module) {
  std::lock_guard lock(TheSource().mu);
  TheSource().module = module;
}

}  // namespace kv::mfc

BOOL CString::LoadString(UINT id) {
  const auto text = kv::mfc::FindString(kv::mfc::ResourceModule(), id);
  if (!text) return FALSE;
  *this = CString(text->c_str());
  return TRUE;
}
