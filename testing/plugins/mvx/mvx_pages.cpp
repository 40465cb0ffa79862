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

namespace kv::testplugin {
namespace {

ComModule& Module();

class CTransposePage final : public ComObject<IPropertyPage> {
 public:
  explicit CTransposePage(IUnknown* outer) : ComObject(outer, &Module()) {}
  ~CTransposePage() override {
    Deactivate();
    SetObjects(0, nullptr);
    SetPageSite(nullptr);
  }

  HRESULT SetPageSite(IPropertyPageSite* site) override {
    if (site != nullptr) site->AddRef();
    if (site_ != nullptr) site_->Release();
    site_ = site;
    return S_OK;
  }
  HRESULT Activate(HWND parent, const RECT* rect, BOOL) override {
    if (rect == nullptr) return E_POINTER;
    if (window_ != nullptr) return E_UNEXPECTED;
    window_ = ::CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_CLIPCHILDREN, rect->left, rect->top,
                                rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, nullptr, nullptr);
    if (window_ == nullptr) return E_FAIL;
    ::CreateWindowExA(0, "STATIC", "Halbtöne:", WS_CHILD | WS_VISIBLE, 8, 10, 80, 20, window_, nullptr, nullptr, nullptr);
    edit_ = ::CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, 90, 8, 80, 22, window_,
                              reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kTestTransposePageEditId)), nullptr, nullptr);
    Refresh();
    return S_OK;
  }
  HRESULT Deactivate() override {
    if (window_ == nullptr) return S_OK;
    ::DestroyWindow(window_);
    window_ = edit_ = nullptr;
    return S_OK;
  }
  HRESULT GetPageInfo(PROPPAGEINFO* info) override {
    if (info == nullptr) return E_POINTER;
    info->cb = sizeof *info;
    info->pszTitle = TaskStrDupUtf8("Transponieren");
    info->size = SIZE{200, 60};
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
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
  HRESULT Show(UINT cmd) override {
    if (window_ != nullptr) ::ShowWindow(window_, static_cast<int>(cmd));
    return S_OK;
  }
  HRESULT Move(const RECT* rect) override {
    if (rect == nullptr) return E_POINTER;
    if (window_ != nullptr) ::MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }
  HRESULT IsPageDirty() override { return S_FALSE; }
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
  HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  void Refresh() {
    if (edit_ == nullptr || effect_ == nullptr) return;
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(effect_->GetAmount()));
    ::SetWindowTextA(edit_, text);
  }

  IPropertyPageSite* site_ = nullptr;
  ITestTranspose* effect_ = nullptr;
  HWND window_ = nullptr;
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
