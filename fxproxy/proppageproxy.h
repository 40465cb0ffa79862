// A plug-in's page object presented as a property page: the proxy makes, sizes, shows and destroys
// the page's window (from the plug-in's dialog template, or by the page itself) in the program's
// window layer, passes the edited object on, tracks the dirty state and forwards apply.
#pragma once

#include "fxproxy/kvdxpx1.h"
#include "fxproxy/tables.h"
#include "platform/media/baseclasses.h"

namespace kv::dxpx {

class CPropPageProxy final : public CUnknown, public IPropertyPage {
 public:
  static IUnknown* CreateInstance(int slot, Library* library, IUnknown* outer, HRESULT* hr);
  ~CPropPageProxy() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  HRESULT SetPageSite(IPropertyPageSite* site) override;
  HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
  HRESULT Deactivate() override;
  HRESULT GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT SetObjects(ULONG count, IUnknown** objects) override;
  HRESULT Show(UINT cmdShow) override;
  HRESULT Move(const RECT* rect) override;
  HRESULT IsPageDirty() override;
  HRESULT Apply() override;
  HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

 private:
  CPropPageProxy(IPropPageFactory* factory, Library* library, HRESULT* hr);
  // The page's window as a child of parent; creation parameter: the proxy (null when measuring).
  HWND CreatePage(HWND parent, CPropPageProxy* param);
  void DestroyPage(HWND window);
  static INT_PTR PageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  class Dirty final : public IPlugInPageDirty {
   public:
    explicit Dirty(CPropPageProxy* owner) : owner_(owner) {}
    HRESULT SetDirty() override;

   private:
    CPropPageProxy* owner_;
  };

  IPropertyPageSite* site_ = nullptr;
  HWND window_ = nullptr;
  LONG dirty_ = 1;
  IPropPageFactory* factory_;
  kv::ModuleLockCount* locks_;
  IPlugInPage* page_ = nullptr;
  IPlugInPageWindow* pageWindow_ = nullptr;
  Dirty callback_{this};
};

}  // namespace kv::dxpx
