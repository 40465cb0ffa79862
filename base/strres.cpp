#include "base/strres.h"

#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/win/path.h"

namespace {

struct Tables {
  std::mutex mutex;
  std::map<HMODULE, std::unordered_map<UINT, std::string>> byModule;
};

Tables& TheTables() {
  static Tables tables;
  return tables;
}

// One key for the running program, however the caller named it.
HMODULE Normalize(HMODULE module) {
  if (!module) return nullptr;
  static const HMODULE program = GetModuleHandleA(nullptr);
  return module == program ? nullptr : module;
}

}  // namespace

namespace kv {

void RegisterStringTable(HMODULE module, const StringTableEntry* entries, std::size_t count) {
  if (!entries) return;
  Tables& t = TheTables();
  std::lock_guard lock(t.mutex);
  auto& table = t.byModule[Normalize(module)];
  for (std::size_t i = 0; i < count; ++i) table[entries[i].id] = entries[i].text ? entries[i].text : "";
}

std::optional<std::string> FindStringResource(HMODULE module, UINT id) {
  Tables& t = TheTables();
  std::lock_guard lock(t.mutex);
  const auto table = t.byModule.find(Normalize(module));
  if (table == t.byModule.end()) return std::nullopt;
  const auto entry = table->second.find(id);
  if (entry == table->second.end()) return std::nullopt;
  return entry->second;
}

void ResetStringTablesForTesting() {
  Tables& t = TheTables();
  std::lock_guard lock(t.mutex);
  t.byModule.clear();
}

}  // namespace kv

CString LoadStringRing(HMODULE module, UINT id) {
  std::optional<std::string> text = kv::FindStringResource(module, id);
  return text ? CString(std::string_view(*text)) : CString();
}

BOOL LoadFilterString(HMODULE module, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return FALSE;
  const std::optional<std::string> text = kv::FindStringResource(module, id);
  if (!text || text->empty() || text->size() + 1 > static_cast<std::size_t>(size)) return FALSE;
  const int count = static_cast<int>(text->size());
  std::memcpy(buffer, text->data(), text->size());
  buffer[count] = '\0';

  int separators = 0;
  for (int i = 0; i < count; ++i) {
    if (buffer[i] == '^' || buffer[i] == '\0') {
      buffer[i] = '\0';
      ++separators;
    }
  }
  if (buffer[count - 1] == '\0') return separators % 2 == 0 ? TRUE : FALSE;
  // The last pattern has no separator after it: the list still needs its second NUL.
  if (count >= size - 1) return FALSE;
  buffer[count + 1] = '\0';
  return (separators + 1) % 2 == 0 ? TRUE : FALSE;
}
