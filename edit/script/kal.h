// How a command's script form meets the script language: a statement's items, binding them to
// properties, the wrong-count error and the echo that user actions report their statements to.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"
#include "platform/win/types.h"

class CProperty;

namespace kv::script {
// One item of a statement: a whole number, a text, or an expression the running script
// evaluates when it is bound. Item 0 is the statement's own word.
struct KalItem {
  bool isText = false;
  bool isExpression = false;
  std::int64_t number = 0;
  std::string text;
};
KalItem Number(std::int64_t value);
KalItem Text(std::string value);
KalItem Expression(std::string text);

// The running script: 0 while it runs, else the error that ended it with its item text. The
// interpreter's run evaluates expression items.
struct KalContext {
  virtual ~KalContext() = default;
  // The item's value as a VARIANT; false when evaluating it ended the script (error set).
  virtual bool EvaluateItem(std::string_view /*text*/, VARIANT* /*out*/) { return false; }
  void Fail(int code, std::string item) {
    if (error != 0) return;
    error = code;
    errorItem = std::move(item);
  }
  int error = 0;
  std::string errorItem;
  // The statement's word, the item of a wrong count.
  std::string word;
};
constexpr int kErrorWrongArgCount = 3;
constexpr int kErrorRange = 14;
constexpr int kMaxBoundProperties = 64;
}  // namespace kv::script

// Binds items 1.. of the statement in order to the properties; a property without an item keeps
// its value, an item without a property is error 3 (with the word), a refused value error 14
// (with the item). `items` points at `count` KalItem; `context` is a kv::script::KalContext or
// null. False when something was refused.
BOOL KalArgsToProps(int count, const void* items, void* context, std::initializer_list<CProperty*> properties);
// Ends the running script (context a KalContext, may be null) with error 3.
void KalErrorWrongArgCount(void* context);

// The sink of the statements user actions format; it keeps nothing.
void ScriptEcho(const char* format, ...) __attribute__((format(printf, 1, 2)));
namespace kv::script {
// Receives each statement ScriptEcho is given (tests); null: none.
void InstallEchoHook(std::function<void(const std::string&)> hook);
}  // namespace kv::script
