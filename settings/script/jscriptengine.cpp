#include "settings/script/jscriptengine.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/ui/wndapi.h"
#include "settings/script/jscript/wire.h"

extern char** environ;

namespace {

using kv::jscript::Message;

std::atomic<int> g_limitMs{10000};
std::atomic<int> g_crashes{0};
std::mutex g_childMutex;
std::string g_childProgram;

std::string ChildProgram() {
  {
    std::lock_guard lock(g_childMutex);
    if (!g_childProgram.empty()) return g_childProgram;
  }
  char self[PATH_MAX] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  const std::size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/kvjscript";
}

std::string Utf8(LPCOLESTR text) {
  if (text == nullptr) return {};
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return kv::Utf16ToUtf8(std::u16string_view(text, n));
}

BSTR Bstr(const std::string& text) {
  const std::u16string wide = kv::Utf8ToUtf16(text);
  return SysAllocStringLen(reinterpret_cast<LPCOLESTR>(wide.c_str()), static_cast<UINT>(wide.size()));
}

// The error the engine hands its site: a position, the line's text and a description.
class CScriptError final : public kv::ComObject<IActiveScriptError> {
 public:
  CScriptError(ULONG line, std::string text, std::string description)
      : m_line(line), m_text(std::move(text)), m_description(std::move(description)) {}
  HRESULT GetExceptionInfo(EXCEPINFO* info) override {
    if (info == nullptr) return E_POINTER;
    std::memset(info, 0, sizeof *info);
    info->bstrSource = Bstr("JScript");
    info->bstrDescription = Bstr(m_description);
    info->scode = E_FAIL;
    return S_OK;
  }
  HRESULT GetSourcePosition(DWORD* context, ULONG* line, LONG* character) override {
    if (context != nullptr) *context = 0;
    if (line != nullptr) *line = m_line;
    if (character != nullptr) *character = 0;
    return S_OK;
  }
  HRESULT GetSourceLineText(BSTR* line) override {
    if (line == nullptr) return E_POINTER;
    *line = m_text.empty() ? nullptr : Bstr(m_text);
    return S_OK;
  }

 private:
  ULONG m_line;
  std::string m_text;
  std::string m_description;
};

// The child program with its two pipes.
class CChild {
 public:
  ~CChild() { Stop(); }
  bool Start() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string program = ChildProgram();
    std::string name = "kvjscript";
    char* argv[] = {name.data(), nullptr};
    const int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_write = in[1];
    m_read = out[0];
    if (rc != 0) {
      m_pid = -1;
      Stop();
      return false;
    }
    return true;
  }
  // Ends the child: with `force` at once, else it ends itself once its input closes (and is
  // ended when it does not within a second). A child that died of a signal not sent here, or
  // ended with a status of its faults, is counted as a crash.
  void Stop(bool force = false) {
    if (m_write >= 0) ::close(m_write);
    if (m_read >= 0) ::close(m_read);
    m_write = m_read = -1;
    if (m_pid > 0) {
      int status = 0;
      pid_t r = 0;
      for (int i = 0; i < 200 && !force; ++i) {
        r = ::waitpid(m_pid, &status, WNOHANG);
        if (r != 0 && !(r < 0 && errno == EINTR)) break;
        ::usleep(5000);
      }
      if (r == 0 || force) {
        ::kill(m_pid, SIGKILL);
        while ((r = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
        }
      } else if (r == m_pid && (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0 &&
                                                          WEXITSTATUS(status) != 3 && WEXITSTATUS(status) != 4))) {
        // 3 and 4 are the child's own ends (interpreter failure, host gone); anything else,
        // a sanitizer's report included, is a fault.
        ++g_crashes;
      }
    }
    m_pid = -1;
    m_buffer.clear();
  }
  bool Running() const { return m_pid > 0; }
  bool Send(const Message& m) {
    const std::string text = kv::jscript::Encode(m);
    // A child that no longer reads must fail the run, not raise SIGPIPE in the host: the signal
    // is held for the write and a pending one taken back.
    sigset_t pipeSignal;
    sigset_t before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
      const ssize_t n = ::write(m_write, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (!ok && errno == EPIPE && !wasPending) {
      const timespec none{0, 0};
      while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ok;
  }
  enum class Got { kMessage, kNothing, kGone };
  // One message when one is complete within the wait, else nothing; kGone for an ended or
  // damaged child.
  Got Receive(Message* m, int waitMs) {
    for (;;) {
      const std::size_t eol = m_buffer.find('\n');
      if (eol != std::string::npos) {
        if (eol < 2 || eol > 12 || m_buffer[1] != ' ') return Got::kGone;
        char* end = nullptr;
        const unsigned long n = std::strtoul(m_buffer.c_str() + 2, &end, 10);
        if (end != m_buffer.c_str() + eol || n > kv::jscript::kMaxMessage) return Got::kGone;
        if (m_buffer.size() - eol - 1 >= n) {
          m->tag = m_buffer[0];
          const bool ok = kv::jscript::DecodeFields(m_buffer.substr(eol + 1, n), &m->fields);
          m_buffer.erase(0, eol + 1 + n);
          return ok ? Got::kMessage : Got::kGone;
        }
      } else if (m_buffer.size() > 12) {
        return Got::kGone;
      }
      pollfd p{m_read, POLLIN, 0};
      const int r = ::poll(&p, 1, waitMs);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return Got::kNothing;
      char chunk[65536];
      const ssize_t n = ::read(m_read, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Got::kGone;
      m_buffer.append(chunk, static_cast<std::size_t>(n));
      waitMs = 0;
    }
  }

 private:
  pid_t m_pid = -1;
  int m_write = -1;
  int m_read = -1;
  std::string m_buffer;
};

VARIANT ToVariant(const std::string& v) {
  VARIANT out;
  VariantInit(&out);
  if (v.empty() || v[0] == 'u') return out;
  if (v[0] == 'b') return kv::VariantFromBool(v == "b1");
  if (v[0] == 'n') return kv::VariantFromDouble(std::strtod(v.c_str() + 1, nullptr));
  return kv::VariantFromUtf8(std::string_view(v).substr(1));
}

std::string FromVariant(const VARIANT& v) {
  char text[64];
  switch (v.vt) {
    case VT_BOOL: return v.boolVal != VARIANT_FALSE ? "b1" : "b0";
    case VT_I2: return "n" + std::to_string(v.iVal);
    case VT_I4: return "n" + std::to_string(v.lVal);
    case VT_R4: std::snprintf(text, sizeof text, "n%.9g", v.fltVal); return text;
    case VT_R8: std::snprintf(text, sizeof text, "n%.17g", v.dblVal); return text;
    case VT_BSTR: return "s" + kv::BstrToUtf8(v.bstrVal);
    default: return "u";
  }
}

class CJScript final : public kv::ComObject<IActiveScript, IActiveScriptParse> {
 public:
  ~CJScript() override { Close(); }

  HRESULT SetScriptSite(IActiveScriptSite* site) override {
    if (site == nullptr) return E_POINTER;
    if (m_site != nullptr) return E_UNEXPECTED;
    m_site = site;
    m_site->AddRef();
    m_state = SCRIPTSTATE_INITIALIZED;
    return S_OK;
  }
  HRESULT GetScriptSite(REFIID iid, void** site) override {
    if (site == nullptr) return E_POINTER;
    *site = nullptr;
    return m_site != nullptr ? m_site->QueryInterface(iid, site) : S_FALSE;
  }
  HRESULT SetScriptState(SCRIPTSTATE state) override;
  HRESULT GetScriptState(SCRIPTSTATE* state) override {
    if (state == nullptr) return E_POINTER;
    *state = m_state;
    return S_OK;
  }
  HRESULT Close() override {
    m_child.Stop();
    for (auto& item : m_items) {
      if (item.dispatch != nullptr) item.dispatch->Release();
    }
    m_items.clear();
    if (m_site != nullptr) m_site->Release();
    m_site = nullptr;
    m_state = SCRIPTSTATE_CLOSED;
    return S_OK;
  }
  HRESULT AddNamedItem(LPCOLESTR name, DWORD) override {
    if (name == nullptr) return E_POINTER;
    if (m_state == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
    m_items.push_back({Utf8(name), nullptr});
    return S_OK;
  }
  HRESULT AddTypeLib(REFGUID, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT GetScriptDispatch(LPCOLESTR, IDispatch** dispatch) override {
    if (dispatch != nullptr) *dispatch = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* id) override { return Zero(id); }
  HRESULT GetScriptThreadID(DWORD, SCRIPTTHREADID* id) override { return Zero(id); }
  HRESULT GetScriptThreadState(SCRIPTTHREADID, SCRIPTTHREADSTATE* state) override {
    if (state == nullptr) return E_POINTER;
    *state = SCRIPTTHREADSTATE_NOTINSCRIPT;
    return S_OK;
  }
  HRESULT InterruptScriptThread(SCRIPTTHREADID, const EXCEPINFO*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IActiveScript** copy) override {
    if (copy != nullptr) *copy = nullptr;
    return E_NOTIMPL;
  }

  HRESULT InitNew() override { return m_site != nullptr ? S_OK : E_UNEXPECTED; }
  HRESULT AddScriptlet(LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, DWORD_PTR, ULONG, DWORD,
                       BSTR* name, EXCEPINFO*) override {
    if (name != nullptr) *name = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR, IUnknown*, LPCOLESTR, DWORD_PTR, ULONG, DWORD, VARIANT* result,
                          EXCEPINFO* exception) override;

 private:
  struct Item {
    std::string name;
    IDispatch* dispatch;
  };
  static HRESULT Zero(SCRIPTTHREADID* id) {
    if (id == nullptr) return E_POINTER;
    *id = 0;
    return S_OK;
  }
  // Waits for the child's next message within the limit; kNothing when the run was stopped.
  CChild::Got Await(Message* m, std::chrono::steady_clock::time_point deadline);
  IDispatch* ItemDispatch(const std::string& name);
  Message Answer(const Message& request);
  std::string LineText(ULONG line) const;

  IActiveScriptSite* m_site = nullptr;
  SCRIPTSTATE m_state = SCRIPTSTATE_UNINITIALIZED;
  std::vector<Item> m_items;
  std::string m_script;
  bool m_parsed = false;
  CChild m_child;
};

CChild::Got CJScript::Await(Message* m, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const CChild::Got got = m_child.Receive(m, 20);
    if (got != CChild::Got::kNothing) return got;
    if (std::chrono::steady_clock::now() >= deadline || (::GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0) {
      m_child.Stop(true);
      return CChild::Got::kNothing;
    }
  }
}

std::string CJScript::LineText(ULONG line) const {
  std::size_t at = 0;
  for (ULONG i = 1; i < line && at != std::string::npos; ++i) {
    at = m_script.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (line == 0 || at == std::string::npos || at >= m_script.size()) return {};
  const std::size_t end = m_script.find('\n', at);
  std::string text = m_script.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text.substr(0, 256);
}

HRESULT CJScript::ParseScriptText(LPCOLESTR code, LPCOLESTR, IUnknown*, LPCOLESTR, DWORD_PTR, ULONG, DWORD,
                                  VARIANT* result, EXCEPINFO* exception) {
  if (result != nullptr) VariantInit(result);
  if (exception != nullptr) std::memset(exception, 0, sizeof *exception);
  if (m_site == nullptr || m_state == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
  if (m_parsed) return E_NOTIMPL;  // one text per engine
  m_script = Utf8(code);
  if (m_script.size() > kv::jscript::kMaxMessage - 16) return E_OUTOFMEMORY;
  if (!m_child.Running() && !m_child.Start()) return E_FAIL;
  if (!m_child.Send({'S', {m_script}})) return E_FAIL;
  Message reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_limitMs.load());
  const CChild::Got got = Await(&reply, deadline);
  if (got != CChild::Got::kMessage) {
    m_child.Stop();
    return got == CChild::Got::kNothing ? E_ABORT : E_FAIL;
  }
  if (reply.tag == 'K') {
    m_parsed = true;
    return S_OK;
  }
  return OLESCRIPT_E_SYNTAX;
}

IDispatch* CJScript::ItemDispatch(const std::string& name) {
  for (Item& item : m_items) {
    if (item.name != name) continue;
    if (item.dispatch == nullptr && m_site != nullptr) {
      IUnknown* unknown = nullptr;
      const std::u16string wide = kv::Utf8ToUtf16(name);
      if (SUCCEEDED(m_site->GetItemInfo(reinterpret_cast<LPCOLESTR>(wide.c_str()), SCRIPTINFO_IUNKNOWN, &unknown,
                                        nullptr)) &&
          unknown != nullptr) {
        unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&item.dispatch));
        unknown->Release();
      }
    }
    return item.dispatch;
  }
  return nullptr;
}

Message CJScript::Answer(const Message& request) {
  IDispatch* app = ItemDispatch("Application");
  if (app == nullptr) return {'X', {"Application is not available"}};
  if (request.fields.empty()) return {'X', {"bad request"}};
  const std::u16string wide = kv::Utf8ToUtf16(request.fields[0]);
  LPOLESTR names[] = {const_cast<LPOLESTR>(reinterpret_cast<LPCOLESTR>(wide.c_str()))};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(app->GetIDsOfNames(GUID_NULL, names, 1, 0, &id))) {
    return {'X', {"Application has no member " + request.fields[0]}};
  }
  std::vector<VARIANT> args;
  for (std::size_t i = request.fields.size(); i > 1; --i) args.push_back(ToVariant(request.fields[i - 1]));
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  WORD flags = DISPATCH_METHOD;
  if (request.tag == 'G') flags = DISPATCH_PROPERTYGET;
  if (request.tag == 'P') {
    flags = DISPATCH_PROPERTYPUT;
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  if (request.tag == 'P' && args.size() != 1) return {'X', {"bad request"}};
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = app->Invoke(id, GUID_NULL, 0, flags, &params, &result, nullptr, nullptr);
  for (VARIANT& v : args) VariantClear(&v);
  Message out{'V', {FromVariant(result)}};
  VariantClear(&result);
  if (hr == DISP_E_MEMBERNOTFOUND && request.tag == 'G') return {'V', {"f"}};
  if (FAILED(hr)) {
    char text[96];
    std::snprintf(text, sizeof text, "Application.%.40s failed (0x%08X)", request.fields[0].c_str(),
                  static_cast<unsigned>(hr));
    return {'X', {text}};
  }
  return out;
}

HRESULT CJScript::SetScriptState(SCRIPTSTATE state) {
  if (m_site == nullptr || m_state == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
  if (state != SCRIPTSTATE_CONNECTED && state != SCRIPTSTATE_STARTED) {
    m_state = state;
    return S_OK;
  }
  m_state = state;
  if (!m_parsed) return S_OK;
  m_parsed = false;
  if (!m_child.Send({'R', {}})) return E_FAIL;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_limitMs.load());
  m_site->OnEnterScript();
  HRESULT hr = S_OK;
  for (;;) {
    Message m;
    const CChild::Got got = Await(&m, deadline);
    if (got != CChild::Got::kMessage) {
      hr = got == CChild::Got::kNothing ? E_ABORT : E_FAIL;
      m_child.Stop();
      break;
    }
    if (m.tag == 'D') break;
    if (m.tag == 'E') {
      const ULONG line = m.fields.empty() ? 0 : static_cast<ULONG>(std::strtoul(m.fields[0].c_str(), nullptr, 10));
      CScriptError* error = nullptr;
      if (SUCCEEDED(kv::NewComObject(&error, line, LineText(line),
                                     m.fields.size() > 1 ? m.fields[1].substr(0, 512) : std::string()))) {
        m_site->OnScriptError(error);
        error->Release();
      }
      break;
    }
    if ((m.tag == 'G' || m.tag == 'P' || m.tag == 'M') && m_child.Send(Answer(m))) continue;
    hr = E_FAIL;
    m_child.Stop();
    break;
  }
  m_site->OnLeaveScript();
  return hr;
}

class CJScriptFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = iid == IID_IUnknown || iid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    return kv::CreateComInstance<CJScript>(outer, iid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

namespace kv::script {

void RegisterJScriptEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    static CJScriptFactory factory;
    DWORD cookie = 0;
    CoRegisterClassObject(CLSID_JScript, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  });
}

void SetRunLimitForTesting(int milliseconds) { g_limitMs = milliseconds > 0 ? milliseconds : 10000; }

int ChildCrashesForTesting() { return g_crashes.load(); }

void SetChildProgramForTesting(const std::string& path) {
  std::lock_guard lock(g_childMutex);
  g_childProgram = path;
}

}  // namespace kv::script
