#include "automation/stored_name.h"

#include <new>

#include "automation/stream_block.h"
#include "platform/com/taskmem.h"

LPWSTR TaskCopy(const std::u16string& text) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (p == nullptr) return nullptr;
  std::char_traits<char16_t>::copy(p, text.c_str(), text.size() + 1);
  return p;
}

HRESULT DecodeStoredName(const BYTE* raw, DWORD count, std::u16string* name) {
  if (count % 2 != 0 || count < 2) return STG_E_INVALIDHEADER;
  if (raw[count - 1] != 0 || raw[count - 2] != 0) return STG_E_INVALIDHEADER;
  try {
    std::u16string decoded;
    for (DWORD i = 0; i + 2 < count; i += 2) decoded += static_cast<char16_t>(kv::le::Get16(&raw[i]));
    const size_t end = decoded.find(u'\0');
    if (end != std::u16string::npos) decoded.resize(end);
    *name = std::move(decoded);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
