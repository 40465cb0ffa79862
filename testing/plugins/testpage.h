// What the test plug-ins' property pages share: the site, the page's own window of the host's
// window layer (made at Activate, shown, moved and destroyed here), and the page's title and
// size.
#pragma once

#include "platform/com/comobject.h"
#include "platform/com/olestr.h"
#include "platform/media/mediaapi.h"
#include "platform/ui/wndapi.h"

namespace kv::testplugin {

class CTestPage : public ComObject<IPropertyPage> {
 public:
  HRESULT SetPageSite(IPropertyPageSite* site) override {
    if (site != nullptr) site->AddRef();
    if (site_ != nullptr) site_->Release();
    site_ = site;
    return S_OK;
  }
  HRESULT Deactivate() override {
    if (window_ == nullptr) return S_OK;
    ::DestroyWindow(window_);
    window_ = nullptr;
    OnDeactivated();
    return S_OK;
  }
  HRESULT GetPageInfo(PROPPAGEINFO* info) override {
    if (info == nullptr) return E_POINTER;
    info->cb = sizeof *info;
    info->pszTitle = TaskStrDupUtf8(title_);
    info->size = SIZE{200, 60};
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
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
  HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

 protected:
  CTestPage(IUnknown* outer, ComModule* module, const char* title) : ComObject(outer, module), title_(title) {}
  ~CTestPage() override { SetPageSite(nullptr); }

  // The page's window in the host's parent at the rectangle, not shown yet.
  HRESULT MakeWindow(HWND parent, const RECT* rect) {
    if (rect == nullptr) return E_POINTER;
    if (window_ != nullptr) return E_UNEXPECTED;
    window_ = ::CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_CLIPCHILDREN, rect->left, rect->top, rect->right - rect->left,
                                rect->bottom - rect->top, parent, nullptr, nullptr, nullptr);
    return window_ != nullptr ? S_OK : E_FAIL;
  }
  // After the window went: the page lets go of its controls.
  virtual void OnDeactivated() {}

  IPropertyPageSite* site_ = nullptr;
  HWND window_ = nullptr;

 private:
  const char* title_;
};

}  // namespace kv::testplugin
