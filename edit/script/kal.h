// The least of the script language that the track commands need while the language itself is not
// there: a statement's items, binding them to properties, the wrong-count error and the echo that
// user actions report their statements to.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/win/types.h"

class CProperty;

namespace kv::script {
// One item of a statement: a whole number or a text. Item 0 is the statement's own word.
struct KalItem {
  bool isText = false;
  std::int64_t number = 0;
  std::string text;
};
KalItem Number(std::int64_t value);
KalItem Text(std::string value);

// The running script: 0 while it runs, else the error that ended it.
struct KalContext {
  int error = 0;
};
constexpr int kErrorWrongArgCount = 3;
}  // namespace kv::script

// Binds items 1.. of the statement in order to the properties; a property without an item keeps
// its value. `items` points at `count` KalItem. False when an item does not fit its property.
BOOL KalArgsToProps(int count, const void* items, void* context, std::initializer_list<CProperty*> properties);
// Ends the running script (context a KalContext, may be null) with error 3.
void KalErrorWrongArgCount(void* context);

// The sink of the statements user actions format; it keeps nothing.
void ScriptEcho(const char* format, ...) __attribute__((format(printf, 1, 2)));
namespace kv::script {
// Receives each statement ScriptEcho is given (tests); null: none.
void InstallEchoHook(std::function<void(const std::string&)> hook);
}  // namespace kv::script
