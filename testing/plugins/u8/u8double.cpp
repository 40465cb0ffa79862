// Test double of the U-8's outside control object: an in-process server under the object's class
// id that records every call (one line each), opens plain child windows for the mixer and the
// effect control and a pop-up for the effect window, and calls the program back through the sink
// it was advised. Tests read the record through KvU8DoubleLog; with KV_U8_DOUBLE_LOG set the lines
// are also appended to that file (for a whole program under test).
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/com/connpoint.h"
#include "platform/com/server.h"
#include "platform/ui/wndapi.h"
#include "settings/u8/u8iface.h"

namespace {

kv::ComModule& Module();

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}
std::string& Log() {
  static std::string log;
  return log;
}
bool g_openFails = false;
bool g_noConnectionPoint = false;
IRolandU8CtrlNotify* g_sink = nullptr;

void Record(const std::string& line) {
  std::lock_guard<std::mutex> lock(LogLock());
  Log() += line;
  Log() += '\n';
  if (const char* file = std::getenv("KV_U8_DOUBLE_LOG"); file != nullptr && *file != '\0') {
    if (std::FILE* f = std::fopen(file, "a")) {
      std::fputs(line.c_str(), f);
      std::fputc('\n', f);
      std::fclose(f);
    }
  }
}

std::string Num(long long v) { return std::to_string(v); }

class CU8Double final : public kv::ComObject<IU8Control, IConnectionPointContainer, IConnectionPoint> {
 public:
  explicit CU8Double(IUnknown* outer) : ComObject(outer, &Module()) {}
  ~CU8Double() override {
    DestroyWindowOf(mixer_);
    DestroyWindowOf(effect_);
    DestroyWindowOf(control_);
    Record("Released");
  }

  HRESULT QueryListedInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IConnectionPointContainer) Record("QueryContainer");
    if (g_noConnectionPoint && iid == IID_IConnectionPointContainer) return E_NOINTERFACE;
    return ComObject::QueryListedInterface(iid, ppv);
  }

  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT Open(HWND, const char* name, const char* path, LONG) override {
    Record(std::string("Open ") + (name != nullptr ? name : "") + " " + (path != nullptr ? path : ""));
    return g_openFails ? E_FAIL : S_OK;
  }
  HRESULT OpenEffectWindow(const U8WindowRecord* w) override {
    Record("OpenEffectWindow " + Num(w != nullptr ? w->width : 0) + "x" + Num(w != nullptr ? w->height : 0));
    if (w == nullptr || ::IsWindow(effect_)) return S_OK;
    effect_ = ::CreateWindowExA(0, "STATIC", "U-8 Effekte", WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 40, w->width, w->height,
                                w->owner, nullptr, nullptr, nullptr);
    return S_OK;
  }
  HRESULT CloseEffectWindow() override {
    Record("CloseEffectWindow");
    DestroyWindowOf(effect_);
    return S_OK;
  }
  HRESULT CreateMixerWindow(const U8WindowRecord* w) override {
    if (w == nullptr) return E_POINTER;
    Record("CreateMixerWindow style " + Num(w->style) + " " + Num(w->width) + "x" + Num(w->height));
    mixer_ = ::CreateWindowExA(0, "STATIC", "U-8 Mischpult", w->style | WS_VISIBLE, w->x, w->y, w->width, w->height, w->owner,
                               nullptr, nullptr, nullptr);
    return S_OK;
  }
  HRESULT DestroyMixerWindow() override {
    Record("DestroyMixerWindow");
    DestroyWindowOf(mixer_);
    return S_OK;
  }
  HRESULT Activate() override {
    Record("Activate");
    return S_OK;
  }
  HRESULT Notify(LONG magic, LONG code, LONG, LONG_PTR parameter, DWORD) override {
    // MIDI input: a short message as its number, a system-exclusive record by its bytes.
    std::string what;
    if (code == 963 && parameter != 0) what = " " + Num(static_cast<LONG>(parameter));
    if (code == 964 && parameter != 0) {
      const auto* record = reinterpret_cast<const U8SysxRecord*>(parameter);
      for (DWORD i = 0; i < record->length; ++i) what += " " + Num(record->bytes[i]);
    }
    Record("Notify " + Num(magic) + " " + Num(code) + what);
    return S_OK;
  }
  HRESULT SetEffectsControl(LONG address, LONG value) override {
    Record("SetEffectsControl " + Num(address) + " " + Num(value));
    return S_OK;
  }
  HRESULT Deactivate() override {
    Record("Deactivate");
    return S_OK;
  }
  HRESULT Terminate() override {
    Record("Terminate");
    return S_OK;
  }
  HRESULT SelectScene(LONG group, LONG item) override {
    Record("SelectScene " + Num(group) + " " + Num(item));
    return S_OK;
  }
  HRESULT CreateEffectControl(HWND parent, LONG id, DWORD style, LONG x, LONG y, LONG cx, LONG cy, LONG) override {
    Record("CreateEffectControl " + Num(id) + " " + Num(style));
    DestroyWindowOf(control_);
    control_ = ::CreateWindowExA(0, "STATIC", "", style, x, y, cx, cy, parent, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)),
                                 nullptr, nullptr);
    ::CreateWindowExA(0, "STATIC", "Patch", WS_CHILD | WS_VISIBLE, 0, 0, cx, cy, control_, nullptr, nullptr, nullptr);
    return S_OK;
  }
  HRESULT DestroyEffectControl() override {
    Record("DestroyEffectControl");
    DestroyWindowOf(control_);
    return S_OK;
  }
  HRESULT IsEffectWindowOpen(LONG* state) override {
    const bool open = ::IsWindow(effect_) != FALSE;
    if (state != nullptr) *state = open ? 1 : 0;
    return open ? S_OK : S_FALSE;
  }

  // ---- the connection point ----
  HRESULT EnumConnectionPoints(void**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    Record("FindConnectionPoint");
    if (point == nullptr) return E_POINTER;
    *point = nullptr;
    if (iid != IID_IRolandU8CtrlNotify) return CONNECT_E_NOCONNECTION;
    *point = this;
    AddRef();
    return S_OK;
  }
  HRESULT GetConnectionInterface(IID* iid) override {
    if (iid == nullptr) return E_POINTER;
    *iid = IID_IRolandU8CtrlNotify;
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** c) override {
    if (c == nullptr) return E_POINTER;
    *c = this;
    AddRef();
    return S_OK;
  }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    Record("Advise");
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    void* notify = nullptr;
    if (FAILED(sink->QueryInterface(IID_IRolandU8CtrlNotify, &notify))) return E_NOINTERFACE;
    if (g_sink != nullptr) g_sink->Release();
    g_sink = static_cast<IRolandU8CtrlNotify*>(notify);
    *cookie = 77;
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    Record("Unadvise " + Num(cookie));
    if (g_sink != nullptr) g_sink->Release();
    g_sink = nullptr;
    return S_OK;
  }
  HRESULT EnumConnections(void**) override { return E_NOTIMPL; }

#define KV_U8_RESERVED(n) \
  HRESULT Reserved##n() override { return E_NOTIMPL; }
  KV_U8_RESERVED(10) KV_U8_RESERVED(11) KV_U8_RESERVED(12) KV_U8_RESERVED(13) KV_U8_RESERVED(14) KV_U8_RESERVED(15)
  KV_U8_RESERVED(16) KV_U8_RESERVED(17) KV_U8_RESERVED(18) KV_U8_RESERVED(21) KV_U8_RESERVED(22) KV_U8_RESERVED(23)
  KV_U8_RESERVED(24) KV_U8_RESERVED(25) KV_U8_RESERVED(26) KV_U8_RESERVED(27) KV_U8_RESERVED(30) KV_U8_RESERVED(31)
  KV_U8_RESERVED(32) KV_U8_RESERVED(33) KV_U8_RESERVED(34) KV_U8_RESERVED(35) KV_U8_RESERVED(37) KV_U8_RESERVED(38)
  KV_U8_RESERVED(39) KV_U8_RESERVED(41) KV_U8_RESERVED(42) KV_U8_RESERVED(43) KV_U8_RESERVED(45) KV_U8_RESERVED(47)
  KV_U8_RESERVED(49)
#undef KV_U8_RESERVED

 private:
  static void DestroyWindowOf(HWND& window) {
    if (window != nullptr && ::IsWindow(window)) ::DestroyWindow(window);
    window = nullptr;
  }
  HWND mixer_ = nullptr;
  HWND effect_ = nullptr;
  HWND control_ = nullptr;
};

const kv::ServerClass kClasses[] = {
    {&CLSID_U8Control, &kv::CreateComInstance<CU8Double>, "U-8 Control Double", nullptr, nullptr, "Both", nullptr},
};

kv::ComModule& Module() {
  static kv::ComModule module(kClasses);
  return module;
}

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  return Module().GetClassObject(clsid, iid, ppv);
}
extern "C" HRESULT DllCanUnloadNow() { return Module().CanUnloadNow(); }
extern "C" HRESULT DllRegisterServer() { return Module().RegisterServer(); }
extern "C" HRESULT DllUnregisterServer() { return Module().UnregisterServer(); }

// The calls so far, one a line.
extern "C" const char* KvU8DoubleLog() {
  static std::string copy;
  std::lock_guard<std::mutex> lock(LogLock());
  copy = Log();
  return copy.c_str();
}
// Forgets the record; the next objects fail Open or offer no connection point as asked.
extern "C" void KvU8DoubleReset(int openFails, int noConnectionPoint) {
  std::lock_guard<std::mutex> lock(LogLock());
  Log().clear();
  g_openFails = openFails != 0;
  g_noConnectionPoint = noConnectionPoint != 0;
}
// Bytes for the device, handed to the program's sink as the object would.
extern "C" HRESULT KvU8DoubleSendMidi(const BYTE* data, DWORD count) {
  return g_sink != nullptr ? g_sink->SendMidi(data, count, 0, 0, 0, 0) : E_UNEXPECTED;
}
