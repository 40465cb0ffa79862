#include "fxproxy/proppageproxy.h"

#include <new>

#include "platform/com/taskmem.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"

namespace kv::dxpx {

CPropPageProxy::CPropPageProxy(IPropPageFactory* factory, Library* library, HRESULT* hr)
    : CUnknown("Plug-In Properties", nullptr), factory_(factory), locks_(library->Locks()) {
  locks_->Lock();
  IUnknown* object = factory_->CreateObject();
  if (object == nullptr) {
    *hr = E_OUTOFMEMORY;
    return;
  }
  object->AddRef();
  *hr = object->QueryInterface(IID_IPlugInPage, reinterpret_cast<void**>(&page_));
  if (FAILED(*hr)) {
    page_ = nullptr;
  } else if (FAILED(page_->QueryInterface(IID_IPlugInPageWindow, reinterpret_cast<void**>(&pageWindow_)))) {
    pageWindow_ = nullptr;
  }
  object->Release();
}

CPropPageProxy::~CPropPageProxy() {
  // The last reference: the site and the objects go while the page is whole.
  SetPageSite(nullptr);
  if (page_ != nullptr) SetObjects(0, nullptr);
  if (window_ != nullptr) DestroyPage(window_);
  if (pageWindow_ != nullptr) pageWindow_->Release();
  if (page_ != nullptr) page_->Release();
  locks_->Unlock();
}

IUnknown* CPropPageProxy::CreateInstance(int slot, Library* library, IUnknown* outer, HRESULT* hr) {
  auto* factory = static_cast<IPropPageFactory*>(library->Factory(kPageTable, slot));
  if (factory == nullptr) {
    *hr = E_UNEXPECTED;
    return nullptr;
  }
  if (outer != nullptr) {
    *hr = CLASS_E_NOAGGREGATION;
    return nullptr;
  }
  *hr = S_OK;
  return FinishCreation(new (std::nothrow) CPropPageProxy(factory, library, hr), hr);
}

HRESULT CPropPageProxy::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(iid, ppv);
}

HWND CPropPageProxy::CreatePage(HWND parent, CPropPageProxy* param) {
  if (pageWindow_ != nullptr) return pageWindow_->CreatePageWindow(parent);
  const UINT id = factory_->GetTemplateId() & 0xFFFF;
  return ::CreateDialogParamA(factory_->GetInstance(), MAKEINTRESOURCEA(id), parent, &PageDialogProc,
                              reinterpret_cast<LPARAM>(param));
}

void CPropPageProxy::DestroyPage(HWND window) {
  if (pageWindow_ != nullptr)
    pageWindow_->DestroyPageWindow(window);
  else
    ::DestroyWindow(window);
}

INT_PTR CPropPageProxy::PageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
    if (lParam == 0) return TRUE;
  }
  auto* proxy = reinterpret_cast<CPropPageProxy*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (proxy == nullptr) return TRUE;
  return proxy->page_->DialogProc(window, message, wParam, lParam);
}

HRESULT CPropPageProxy::Dirty::SetDirty() {
  owner_->dirty_ = 1;
  return owner_->site_ != nullptr ? owner_->site_->OnStatusChange(PROPPAGESTATUS_DIRTY) : 0;
}

HRESULT CPropPageProxy::SetPageSite(IPropertyPageSite* site) {
  if (site != nullptr && site_ == nullptr) {
    site->AddRef();
    site_ = site;
    return S_OK;
  }
  if (site == nullptr && site_ != nullptr) {
    site_->Release();
    site_ = nullptr;
    return S_OK;
  }
  return E_UNEXPECTED;
}

HRESULT CPropPageProxy::Activate(HWND parent, const RECT* rect, BOOL) {
  if (rect == nullptr) return E_POINTER;
  if (window_ != nullptr) return E_UNEXPECTED;
  window_ = CreatePage(parent, this);
  if (window_ == nullptr) return E_OUTOFMEMORY;
  ::SetWindowLongPtrA(window_, GWL_EXSTYLE, ::GetWindowLongPtrA(window_, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
  page_->SetDirtyCallback(&callback_);
  page_->Activated();
  Move(rect);
  return Show(SW_SHOWNORMAL);
}

HRESULT CPropPageProxy::Deactivate() {
  if (window_ == nullptr) return E_UNEXPECTED;
  if (!page_->MayDeactivate()) return E_FAIL;
  page_->SetDirtyCallback(nullptr);
  ::SetWindowLongPtrA(window_, GWL_EXSTYLE, ::GetWindowLongPtrA(window_, GWL_EXSTYLE) & ~LONG_PTR(WS_EX_CONTROLPARENT));
  DestroyPage(window_);
  window_ = nullptr;
  return S_OK;
}

HRESULT CPropPageProxy::GetPageInfo(PROPPAGEINFO* info) {
  if (info == nullptr) return E_POINTER;
  const WCHAR* title = factory_->GetName();
  if (title == nullptr) return E_UNEXPECTED;
  size_t length = 0;
  while (title[length] != 0) ++length;
  auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  for (size_t i = 0; i <= length; ++i) copy[i] = title[i];
  *info = PROPPAGEINFO{};
  info->cb = 28;
  info->pszTitle = copy;
  info->size = SIZE{100, 100};
  if (HWND measured = CreatePage(::GetDesktopWindow(), nullptr); measured != nullptr) {
    RECT client{};
    ::GetClientRect(measured, &client);
    info->size = SIZE{client.right - client.left, client.bottom - client.top};
    DestroyPage(measured);
  }
  return S_OK;
}

HRESULT CPropPageProxy::SetObjects(ULONG count, IUnknown** objects) {
  if (count == 1) {
    if (objects == nullptr || objects[0] == nullptr) return E_POINTER;
    if (!page_->SetObject(objects[0])) return E_FAIL;
    return page_->ObjectSet() ? S_OK : E_FAIL;
  }
  if (count == 0) return page_->ClearObject() ? S_OK : E_FAIL;
  return E_UNEXPECTED;
}

HRESULT CPropPageProxy::Show(UINT cmdShow) {
  if (window_ == nullptr) return E_UNEXPECTED;
  if (cmdShow != SW_HIDE && cmdShow != SW_SHOWNORMAL && cmdShow != SW_SHOW) return E_INVALIDARG;
  ::ShowWindow(window_, int(cmdShow));
  ::InvalidateRect(window_, nullptr, TRUE);
  return page_->Shown(cmdShow) ? S_OK : E_FAIL;
}

HRESULT CPropPageProxy::Move(const RECT* rect) {
  if (rect == nullptr) return E_POINTER;
  if (window_ == nullptr) return E_UNEXPECTED;
  ::MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
  return S_OK;
}

HRESULT CPropPageProxy::IsPageDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT CPropPageProxy::Apply() {
  if (window_ == nullptr || site_ == nullptr) return E_UNEXPECTED;
  if (!page_->Apply()) return E_FAIL;
  dirty_ = 0;
  return S_OK;
}

}  // namespace kv::dxpx
