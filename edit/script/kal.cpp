#include "edit/script/kal.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "app/properties/property.h"

namespace kv::script {
namespace {
std::function<void(const std::string&)>& EchoHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}
}  // namespace

KalItem Number(std::int64_t value) {
  KalItem item;
  item.number = value;
  return item;
}

KalItem Text(std::string value) {
  KalItem item;
  item.isText = true;
  item.text = std::move(value);
  return item;
}

void InstallEchoHook(std::function<void(const std::string&)> hook) { EchoHook() = std::move(hook); }
}  // namespace kv::script

BOOL KalArgsToProps(int count, const void* items, void*, std::initializer_list<CProperty*> properties) {
  const auto* item = static_cast<const kv::script::KalItem*>(items);
  if (item == nullptr) return count <= 1 ? TRUE : FALSE;
  int i = 1;
  for (CProperty* property : properties) {
    if (i >= count) break;
    const kv::script::KalItem& next = item[i++];
    if (property == nullptr) continue;
    const std::string text = next.isText ? next.text : std::to_string(next.number);
    if (!property->Parse(text.c_str(), nullptr)) return FALSE;
  }
  return TRUE;
}

void KalErrorWrongArgCount(void* context) {
  if (auto* running = static_cast<kv::script::KalContext*>(context)) running->error = kv::script::kErrorWrongArgCount;
}

void ScriptEcho(const char* format, ...) {
  if (!kv::script::EchoHook() || format == nullptr) return;
  va_list args;
  va_start(args, format);
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  kv::script::EchoHook()(buffer);
}
