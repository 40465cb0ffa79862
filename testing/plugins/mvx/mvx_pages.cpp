// The transpose effect's property page, in a library of its own beside the MIDI effects (as the
// gain's pages are): a window of the host's window layer with the amount in semitones in an edit
// field, handed to the effect on Apply.
#include <cstdio>
#include <cstdlib>

#include "platform/com/olestr.h"
#include "platform/com/server.h"
#include "platform/media/mediaapi.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"
#include "testing/plugins/mvx/mvx_ids.h"
#include "testing/plugins/testpage.h"

namespace kv::testplugin {
namespace {

ComModule& Module();

class CTransposePage final : public CTestPage {
 public:
  explicit CTransposePage(IUnknown* outer) : CTestPage(outer, &Module(), "Transponieren") {}
  ~CTransposePage() override {
    Deactivate();
    SetObjects(0, nullptr);
  }

  HRESULT Activate(HWND parent, const RECT* rect, BOOL) override {
    if (const HRESULT made = MakeWindow(parent, rect); FAILED(made)) return made;
    ::CreateWindowExA(0, "STATIC", "Halbtöne:", WS_CHILD | WS_VISIBLE, 8, 10, 80, 20, window_, nullptr, nullptr, nullptr);
    edit_ = ::CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, 90, 8, 80, 22, window_,
                              reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kTestTransposePageEditId)), nullptr, nullptr);
    Refresh();
    return S_OK;
  }
  HRESULT SetObjects(ULONG count, IUnknown** objects) override {
    if (effect_ != nullptr) effect_->Release();
    effect_ = nullptr;
    if (count > 0 && objects != nullptr && objects[0] != nullptr) {
      objects[0]->QueryInterface(IID_ITestTranspose, reinterpret_cast<void**>(&effect_));
    }
    Refresh();
    return S_OK;
  }
  // A whole number from -127 to 127; anything else is refused.
  HRESULT Apply() override {
    if (effect_ == nullptr || edit_ == nullptr) return S_OK;
    char text[32] = {};
    ::GetWindowTextA(edit_, text, sizeof text);
    char* end = nullptr;
    const long amount = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || amount < -127 || amount > 127) return E_INVALIDARG;
    return effect_->SetAmount(amount);
  }

 private:
  void OnDeactivated() override { edit_ = nullptr; }
  void Refresh() {
    if (edit_ == nullptr || effect_ == nullptr) return;
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(effect_->GetAmount()));
    ::SetWindowTextA(edit_, text);
  }

  ITestTranspose* effect_ = nullptr;
  HWND edit_ = nullptr;
};

const ServerClass kClasses[] = {
    {&CLSID_TestTransposePage, &CreateComInstance<CTransposePage>, "Test Transpose Page", nullptr, nullptr, "Both", nullptr},
};

ComModule& Module() {
  static ComModule module(kClasses);
  return module;
}

}  // namespace
}  // namespace kv::testplugin

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  return kv::testplugin::Module().GetClassObject(clsid, iid, ppv);
}
extern "C" HRESULT DllCanUnloadNow() { return kv::testplugin::Module().CanUnloadNow(); }
extern "C" HRESULT DllRegisterServer() { return kv::testplugin::Module().RegisterServer(); }
extern "C" HRESULT DllUnregisterServer() { return kv::testplugin::Module().UnregisterServer(); }
