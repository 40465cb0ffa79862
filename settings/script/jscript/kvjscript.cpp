// kvjscript: runs one JScript text for the script host in its own process, so that a script
// that never ends or brings its interpreter down takes nothing of the program with it. Standard
// input and output carry the messages of wire.h; every use of "Application" is a call back to
// the host. Ends with 0 when the host closes the input.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <duktape.h>

#include "settings/script/jscript/wire.h"

namespace {

using kv::jscript::Message;

constexpr std::size_t kMemoryLimit = 256u << 20;
std::size_t g_used = 0;

// Allocation with a size header, so that a script cannot take the machine's memory.
void* Alloc(void*, duk_size_t size) {
  if (size > kMemoryLimit - g_used) return nullptr;
  auto* p = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (p == nullptr) return nullptr;
  *p = size;
  g_used += size;
  return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}
void Free(void*, void* ptr) {
  if (ptr == nullptr) return;
  auto* p = reinterpret_cast<std::size_t*>(static_cast<char*>(ptr) - sizeof(std::max_align_t));
  g_used -= *p;
  std::free(p);
}
void* Realloc(void* udata, void* ptr, duk_size_t size) {
  if (ptr == nullptr) return Alloc(udata, size);
  if (size == 0) {
    Free(udata, ptr);
    return nullptr;
  }
  auto* p = reinterpret_cast<std::size_t*>(static_cast<char*>(ptr) - sizeof(std::max_align_t));
  const std::size_t old = *p;
  if (size > old && size - old > kMemoryLimit - g_used) return nullptr;
  auto* q = static_cast<std::size_t*>(std::realloc(p, size + sizeof(std::max_align_t)));
  if (q == nullptr) return nullptr;
  g_used = g_used - old + size;
  *q = size;
  return reinterpret_cast<char*>(q) + sizeof(std::max_align_t);
}

void Send(const Message& m) {
  const std::string text = kv::jscript::Encode(m);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void Fatal(void*, const char* message) {
  Send({'E', {"0", message != nullptr ? message : "fatal error"}});
  std::_Exit(3);
}

// The value on the top of the stack as a wire value.
std::string ValueOf(duk_context* ctx, duk_idx_t index) {
  if (duk_is_boolean(ctx, index)) return duk_get_boolean(ctx, index) ? "b1" : "b0";
  if (duk_is_number(ctx, index)) {
    char text[64];
    std::snprintf(text, sizeof text, "n%.17g", duk_get_number(ctx, index));
    return text;
  }
  if (duk_is_undefined(ctx, index) || duk_is_null(ctx, index)) return "u";
  duk_size_t n = 0;
  const char* s = duk_safe_to_lstring(ctx, index, &n);
  return "s" + std::string(s, n);
}

duk_ret_t CallMember(duk_context* ctx);

// Pushes a wire value; a method becomes a function that calls the member of that name.
void PushValue(duk_context* ctx, const std::string& v, const std::string& name) {
  if (v.empty() || v[0] == 'u') {
    duk_push_undefined(ctx);
  } else if (v[0] == 'b') {
    duk_push_boolean(ctx, v == "b1");
  } else if (v[0] == 'n') {
    duk_push_number(ctx, std::strtod(v.c_str() + 1, nullptr));
  } else if (v[0] == 'f') {
    duk_push_c_function(ctx, CallMember, DUK_VARARGS);
    duk_push_lstring(ctx, name.data(), name.size());
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("member"));
  } else {
    duk_push_lstring(ctx, v.data() + 1, v.size() - 1);
  }
}

// Sends a call to the host and pushes its answer: true. A refusal gives false with its text in
// `error`; the caller throws it once no object of its own is alive (a throw leaves C++ frames
// without running their destructors).
bool AskHost(duk_context* ctx, const Message& request, const std::string& name, char* error, std::size_t size) {
  Send(request);
  Message answer;
  if (!kv::jscript::ReadMessage(stdin, &answer)) std::_Exit(4);
  if (answer.tag == 'V' && answer.fields.size() == 1) {
    PushValue(ctx, answer.fields[0], name);
    return true;
  }
  std::snprintf(error, size, "%s", answer.fields.empty() ? "Application refused the call" : answer.fields[0].c_str());
  return false;
}

// Throws the refusal into the script, at the script's line of the call rather than this file's.
duk_ret_t Refuse(duk_context* ctx, const char* error) {
  int line = 0;
  for (duk_int_t level = -2; level >= -8 && line == 0; --level) {
    duk_inspect_callstack_entry(ctx, level);
    if (duk_is_object(ctx, -1)) {
      duk_get_prop_string(ctx, -1, "lineNumber");
      line = duk_get_int_default(ctx, -1, 0);
      duk_pop(ctx);
    }
    duk_pop(ctx);
  }
  duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", error);
  duk_push_int(ctx, line);
  duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("line"));
  return duk_throw(ctx);
}

duk_ret_t CallMember(duk_context* ctx) {
  char error[256];
  bool ok;
  {
    const duk_idx_t argc = duk_get_top(ctx);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("member"));
    const std::string name = duk_safe_to_string(ctx, -1);
    duk_pop_2(ctx);
    Message m{'M', {name}};
    for (duk_idx_t i = 0; i < argc; ++i) m.fields.push_back(ValueOf(ctx, i));
    ok = AskHost(ctx, m, name, error, sizeof error);
  }
  return ok ? 1 : Refuse(ctx, error);
}

// Proxy traps of "Application": (target, key, receiver) and (target, key, value, receiver).
duk_ret_t GetTrap(duk_context* ctx) {
  if (!duk_is_string(ctx, 1)) {
    duk_push_undefined(ctx);
    return 1;
  }
  char error[256];
  bool ok;
  {
    const std::string name = duk_get_string(ctx, 1);
    ok = AskHost(ctx, {'G', {name}}, name, error, sizeof error);
  }
  return ok ? 1 : Refuse(ctx, error);
}
duk_ret_t SetTrap(duk_context* ctx) {
  if (!duk_is_string(ctx, 1)) return duk_error(ctx, DUK_ERR_TYPE_ERROR, "bad member");
  char error[256];
  bool ok;
  {
    const std::string name = duk_get_string(ctx, 1);
    ok = AskHost(ctx, {'P', {name, ValueOf(ctx, 2)}}, name, error, sizeof error);
  }
  if (!ok) return Refuse(ctx, error);
  duk_pop(ctx);
  duk_push_true(ctx);
  return 1;
}

// The error on the top of the stack as an 'E' message.
void SendError(duk_context* ctx) {
  long line = 0;
  if (duk_is_error(ctx, -1)) {
    if (!duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("line"))) {
      duk_pop(ctx);
      duk_get_prop_string(ctx, -1, "lineNumber");
    }
    line = static_cast<long>(duk_get_int_default(ctx, -1, 0));
    duk_pop(ctx);
  }
  const std::string message = duk_safe_to_string(ctx, -1);
  Send({'E', {std::to_string(line), message}});
}

}  // namespace

int main() {
  duk_context* ctx = duk_create_heap(Alloc, Realloc, Free, nullptr, Fatal);
  if (ctx == nullptr) return 2;
  duk_push_global_object(ctx);
  duk_push_object(ctx);  // the proxy's target
  duk_push_object(ctx);  // its handler
  duk_push_c_function(ctx, GetTrap, 3);
  duk_put_prop_string(ctx, -2, "get");
  duk_push_c_function(ctx, SetTrap, 4);
  duk_put_prop_string(ctx, -2, "set");
  duk_push_proxy(ctx, 0);
  duk_put_prop_string(ctx, -2, "Application");
  duk_pop(ctx);

  bool compiled = false;
  Message m;
  while (kv::jscript::ReadMessage(stdin, &m)) {
    if (m.tag == 'S' && m.fields.size() == 1 && !compiled) {
      duk_set_top(ctx, 0);
      if (duk_pcompile_lstring(ctx, 0, m.fields[0].data(), m.fields[0].size()) != 0) {
        SendError(ctx);
        duk_set_top(ctx, 0);
      } else {
        compiled = true;
        Send({'K', {}});
      }
    } else if (m.tag == 'R' && compiled) {
      compiled = false;
      if (duk_pcall(ctx, 0) != 0) SendError(ctx);
      else Send({'D', {}});
      duk_set_top(ctx, 0);
    } else {
      break;
    }
  }
  duk_destroy_heap(ctx);
  return 0;
}
