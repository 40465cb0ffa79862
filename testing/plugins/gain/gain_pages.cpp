// The gains' property pages, in a library of their own beside the gain: windows of the host's
// window layer (the library links it), made as children of the window the host gives them. A host
// that shows no pages never loads the window layer through the gain.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/com/olestr.h"
#include "platform/com/server.h"
#include "platform/media/mediaapi.h"
#include "platform/media/mediaparams.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"
#include "testing/plugins/gain/gain_ids.h"
#include "testing/plugins/testpage.h"

namespace kv::testplugin {
namespace {

ComModule& Module();

enum class GainPage { kGain, kChannels, kInfo };

const char* Title(GainPage which) {
  switch (which) {
    case GainPage::kGain: return "Gain";
    case GainPage::kChannels: return "Kanäle";
    case GainPage::kInfo: return "Info";
  }
  return "";
}

// The gain page shows the gain in an edit field and sets it as it is typed; the other two only
// show a line of text.
class CGainPage final : public CTestPage {
 public:
  CGainPage(IUnknown* outer, GainPage which) : CTestPage(outer, &Module(), Title(which)), which_(which) {}
  ~CGainPage() override {
    Deactivate();
    SetObjects(0, nullptr);
  }

  HRESULT Activate(HWND parent, const RECT* rect, BOOL) override {
    if (const HRESULT made = MakeWindow(parent, rect); FAILED(made)) return made;
    // The edit field's notices come to the page through its window.
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    base_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PageProc)));
    const char* line = which_ == GainPage::kGain ? "Gain:" : which_ == GainPage::kChannels ? "Alle Kanäle" : "Test-Gain";
    ::CreateWindowExA(0, "STATIC", line, WS_CHILD | WS_VISIBLE, 8, 10, 80, 20, window_, nullptr, nullptr, nullptr);
    if (which_ == GainPage::kGain) {
      edit_ = ::CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, 90, 8, 80, 22, window_,
                                reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kTestGainPageEditId)), nullptr, nullptr);
    }
    Refresh();
    return S_OK;
  }
  HRESULT SetObjects(ULONG count, IUnknown** objects) override {
    if (params_ != nullptr) params_->Release();
    params_ = nullptr;
    if (count > 0 && objects != nullptr && objects[0] != nullptr) {
      objects[0]->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params_));
    }
    Refresh();
    return S_OK;
  }
  // The field's value, when it is a gain; the effect has it already unless the field was never typed in.
  HRESULT Apply() override {
    float gain = 0;
    if (params_ == nullptr || edit_ == nullptr) return S_OK;
    if (!Typed(&gain)) return E_INVALIDARG;
    return params_->SetParam(0, gain);
  }

 private:
  void OnDeactivated() override { edit_ = nullptr; }
  static LRESULT PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* page = reinterpret_cast<CGainPage*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (page == nullptr) return ::DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_COMMAND && LOWORD(wParam) == kTestGainPageEditId && HIWORD(wParam) == EN_CHANGE) page->OnEdited();
    return ::CallWindowProcA(page->base_, window, message, wParam, lParam);
  }

  bool Typed(float* gain) const {
    char text[32] = {};
    ::GetWindowTextA(edit_, text, sizeof text);
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (end == text || *end != 0 || !(value >= 0.0f && value <= 2.0f)) return false;
    *gain = value;
    return true;
  }

  void OnEdited() {
    float gain = 0;
    if (refreshing_ || params_ == nullptr || !Typed(&gain)) return;
    if (SUCCEEDED(params_->SetParam(0, gain)) && site_ != nullptr) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
  }

  void Refresh() {
    float gain = 0;
    if (edit_ == nullptr || params_ == nullptr || FAILED(params_->GetParam(0, &gain))) return;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", gain);
    refreshing_ = true;
    ::SetWindowTextA(edit_, text);
    refreshing_ = false;
  }

  GainPage which_;
  IMediaParams* params_ = nullptr;
  HWND edit_ = nullptr;
  WNDPROC base_ = nullptr;
  bool refreshing_ = false;
};

template <GainPage Which>
HRESULT CreateGainPage(IUnknown* outer, REFIID iid, void** ppv) {
  return CreateComInstance<CGainPage>(outer, iid, ppv, Which);
}

const ServerClass kClasses[] = {
    {&CLSID_TestGainPage, &CreateGainPage<GainPage::kGain>, "Test Gain Page", nullptr, nullptr, "Both", nullptr},
    {&CLSID_TestGainChannelsPage, &CreateGainPage<GainPage::kChannels>, "Test Gain Channels Page", nullptr, nullptr,
     "Both", nullptr},
    {&CLSID_TestGainInfoPage, &CreateGainPage<GainPage::kInfo>, "Test Gain Info Page", nullptr, nullptr, "Both", nullptr},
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
