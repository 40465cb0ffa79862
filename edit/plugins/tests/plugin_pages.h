// Doubles of a plug-in and its property pages: a plug-in whose whole state is one number, pages
// made by class factories that show it in an edit field, and the log of what the pages were asked.
#pragma once

#include <string>
#include <vector>

#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/media/mediaapi.h"
#include "platform/ui/wndapi.h"

namespace kvtest {

constexpr CLSID kPlugIn = {0x6A2B0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
constexpr CLSID kPageA = {0x6A2B0002, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};
constexpr CLSID kPageB = {0x6A2B0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}};
constexpr CLSID kMissingPage = {0x6A2B0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x04}};

inline std::string Text(HWND window) {
  char text[128] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

inline void Press(HWND dialog, int id) {
  ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// A plug-in whose whole state is one number; it names its pages and keeps its state in a stream.
class FakePlugIn final : public IPersistStream, public ISpecifyPropertyPages {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPersist || (iid == IID_IPersistStream && persists)) {
      *ppv = static_cast<IPersistStream*>(this);
    } else if (iid == IID_ISpecifyPropertyPages && !pages.empty()) {
      *ppv = static_cast<ISpecifyPropertyPages*>(this);
    } else if (extra != nullptr && iid == extraIid) {
      return extra->QueryInterface(iid, ppv);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  IUnknown* Unknown() { return static_cast<IPersistStream*>(this); }
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = kPlugIn;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_OK; }
  HRESULT Load(IStream* stream) override {
    LONG read = 0;
    ULONG got = 0;
    if (FAILED(stream->Read(&read, sizeof read, &got)) || got != sizeof read) return E_FAIL;
    value = read;
    return S_OK;
  }
  HRESULT Save(IStream* stream, BOOL) override {
    ULONG written = 0;
    return stream->Write(&value, sizeof value, &written);
  }
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    size->QuadPart = sizeof value;
    return S_OK;
  }
  HRESULT GetPages(CAUUID* list) override {
    list->cElems = static_cast<ULONG>(pages.size());
    list->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * pages.size()));
    for (size_t i = 0; i < pages.size(); ++i) list->pElems[i] = pages[i];
    return S_OK;
  }

  LONG value = 0;
  bool persists = true;
  // One more interface the plug-in answers with another object (no reference held).
  IUnknown* extra = nullptr;
  GUID extraIid{};
  std::vector<CLSID> pages{kPageA};
  int refs = 1;
};

struct PageLog;

// A page that shows the plug-in's number in an edit field and writes it back on Apply.
class FakePage final : public IPropertyPage {
 public:
  FakePage(const char* title, PageLog* log) : m_title(title), m_log(log) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_IPropertyPage) return E_NOINTERFACE;
    *ppv = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override;
  HRESULT SetPageSite(IPropertyPageSite* site) override {
    m_site = site;
    return S_OK;
  }
  HRESULT Activate(HWND parent, const RECT* rect, BOOL) override;
  HRESULT Deactivate() override;
  HRESULT GetPageInfo(PROPPAGEINFO* info) override {
    info->pszTitle = kv::TaskStrDupUtf8(m_title);
    info->size = SIZE{160 + static_cast<LONG>(m_title.size()), 90};
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
  }
  HRESULT SetObjects(ULONG count, IUnknown** objects) override {
    m_object = count > 0 ? static_cast<FakePlugIn*>(static_cast<IPersistStream*>(objects[0])) : nullptr;
    Refresh();
    return S_OK;
  }
  HRESULT Show(UINT cmd) override {
    ::ShowWindow(m_field, static_cast<int>(cmd));
    return S_OK;
  }
  HRESULT Move(const RECT* rect) override {
    ::MoveWindow(m_field, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }
  HRESULT IsPageDirty() override { return S_FALSE; }
  HRESULT Apply() override;
  HRESULT Help(LPCOLESTR) override;
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

  void Refresh() {
    if (m_field != nullptr && m_object != nullptr) ::SetWindowTextA(m_field, std::to_string(m_object->value).c_str());
  }
  HWND Field() const { return m_field; }
  IPropertyPageSite* Site() const { return m_site; }

 private:
  std::string m_title;
  PageLog* m_log;
  int m_refs = 1;
  IPropertyPageSite* m_site = nullptr;
  FakePlugIn* m_object = nullptr;
  HWND m_field = nullptr;
};

struct PageLog {
  std::vector<FakePage*> live;
  std::vector<std::string> calls;
  HRESULT applyResult = S_OK;
  HRESULT deactivateResult = S_OK;
  RECT activatedAt{};
};

inline ULONG FakePage::Release() {
  const int left = --m_refs;
  if (left == 0) {
    std::erase(m_log->live, this);
    delete this;
  }
  return static_cast<ULONG>(left);
}

inline HRESULT FakePage::Activate(HWND parent, const RECT* rect, BOOL) {
  m_log->calls.push_back("activate " + m_title);
  m_log->activatedAt = *rect;
  m_field = ::CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_BORDER, rect->left, rect->top, rect->right - rect->left, 20, parent,
                              nullptr, nullptr, nullptr);
  Refresh();
  return S_OK;
}

inline HRESULT FakePage::Deactivate() {
  m_log->calls.push_back("deactivate " + m_title);
  if (m_log->deactivateResult != S_OK) return m_log->deactivateResult;
  ::DestroyWindow(m_field);
  m_field = nullptr;
  return S_OK;
}

inline HRESULT FakePage::Apply() {
  m_log->calls.push_back("apply " + m_title);
  if (m_log->applyResult != S_OK) return m_log->applyResult;
  if (m_object != nullptr && m_field != nullptr) m_object->value = std::stol("0" + Text(m_field));
  return S_OK;
}

inline HRESULT FakePage::Help(LPCOLESTR dir) {
  m_log->calls.push_back("help " + kv::Utf16ToUtf8(std::u16string_view(dir, kv::OleStrLen(dir))));
  return E_NOTIMPL;
}

class PageFactory final : public IClassFactory {
 public:
  PageFactory(const char* title, PageLog* log) : m_title(title), m_log(log) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* page = new FakePage(m_title, m_log);
    m_log->live.push_back(page);
    const HRESULT hr = page->QueryInterface(iid, ppv);
    page->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  const char* m_title;
  PageLog* m_log;
};


}  // namespace kvtest
