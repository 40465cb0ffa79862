#include "edit/script/kal.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "app/properties/property.h"
#include "platform/com/variant.h"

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

KalItem Expression(std::string text) {
  KalItem item;
  item.isExpression = true;
  item.text = std::move(text);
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

BOOL KalArgsToProps(int count, const void* items, void* context, std::initializer_list<CProperty*> properties) {
  auto* running = static_cast<kv::script::KalContext*>(context);
  const auto* item = static_cast<const kv::script::KalItem*>(items);
  if (properties.size() > static_cast<std::size_t>(kv::script::kMaxBoundProperties)) return FALSE;
  if (item == nullptr || count <= 1) return TRUE;
  if (static_cast<std::size_t>(count - 1) > properties.size()) {
    if (running != nullptr) running->Fail(kv::script::kErrorWrongArgCount, item[0].text);
    return FALSE;
  }
  int i = 1;
  for (CProperty* property : properties) {
    if (i >= count) break;
    const kv::script::KalItem& next = item[i++];
    if (property == nullptr) continue;
    VARIANT value;
    VariantInit(&value);
    if (next.isExpression) {
      if (running == nullptr || !running->EvaluateItem(next.text, &value)) return FALSE;
    } else if (next.isText) {
      value = kv::VariantFromUtf8(next.text);
    } else {
      value.vt = VT_I4;
      value.lVal = static_cast<LONG>(next.number);
    }
    const bool taken = property->SetValue(value);
    VariantClear(&value);
    if (!taken) {
      if (running != nullptr)
        running->Fail(kv::script::kErrorRange,
                      next.isText || next.isExpression ? next.text : std::to_string(next.number));
      return FALSE;
    }
  }
  return TRUE;
}

void KalErrorWrongArgCount(void* context) {
  if (auto* running = static_cast<kv::script::KalContext*>(context)) {
    running->Fail(kv::script::kErrorWrongArgCount, running->word);
  }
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
