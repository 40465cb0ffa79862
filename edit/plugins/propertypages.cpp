#include "edit/plugins/propertypages.h"

#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"

namespace kv::plugins {

namespace {
constexpr DWORD kUserDefaultLocale = 0x0400;

void FreePageInfo(PROPPAGEINFO& info) {
  for (LPOLESTR* text : {&info.pszTitle, &info.pszDocString, &info.pszHelpFile}) {
    if (*text != nullptr) CoTaskMemFree(*text);
    *text = nullptr;
  }
}
}  // namespace

BOOL CreatePropertyPages(const CAUUID& clsids, IPropertyPageSite* site, IUnknown* object,
                         std::vector<PropertyPage>* pages) {
  bool ok = clsids.cElems > 0 && clsids.pElems != nullptr && object != nullptr;
  for (ULONG i = 0; ok && i < clsids.cElems; ++i) {
    PropertyPage entry;
    ok = SUCCEEDED(CoCreateInstance(clsids.pElems[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                    reinterpret_cast<void**>(&entry.page))) &&
         entry.page != nullptr;
    if (!ok) break;
    // In the table at once, so that a later failure releases it too.
    pages->push_back(entry);
    PropertyPage& kept = pages->back();
    IUnknown* objects[] = {object};
    kept.info.cb = sizeof kept.info;
    ok = SUCCEEDED(kept.page->SetPageSite(site)) && SUCCEEDED(kept.page->SetObjects(1, objects)) &&
         SUCCEEDED(kept.page->GetPageInfo(&kept.info));
  }
  if (!ok) ReleasePropertyPages(pages);
  return ok ? TRUE : FALSE;
}

void ReleasePropertyPages(std::vector<PropertyPage>* pages) {
  for (PropertyPage& entry : *pages) {
    if (entry.page != nullptr) {
      entry.page->SetObjects(0, nullptr);
      entry.page->SetPageSite(nullptr);
      entry.page->Release();
    }
    FreePageInfo(entry.info);
  }
  pages->clear();
}

HRESULT SiteQueryInterface(IPropertyPageSite* site, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
    *ppv = site;
    site->AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT SiteLocale(DWORD* locale, HRESULT invalid) {
  if (locale == nullptr) return invalid;
  *locale = kUserDefaultLocale;
  return S_OK;
}

}  // namespace kv::plugins
