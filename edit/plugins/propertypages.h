// The property pages a plug-in object names, as the windows that host them make and free them,
// and the answers those windows give as the pages' site.
#pragma once

#include <vector>

#include "platform/media/mediaapi.h"

namespace kv::plugins {

struct PropertyPage {
  IPropertyPage* page = nullptr;
  PROPPAGEINFO info{};
};

// One page per class id, each given the site and the one object and asked for its information.
// FALSE when one cannot be made or bound: every page made so far is then released again.
BOOL CreatePropertyPages(const CAUUID& clsids, IPropertyPageSite* site, IUnknown* object,
                         std::vector<PropertyPage>* pages);
// Lets every page go of its site and objects, releases it and frees its information.
void ReleasePropertyPages(std::vector<PropertyPage>* pages);

// A site's IUnknown and IPropertyPageSite (the site itself), else E_NOINTERFACE.
HRESULT SiteQueryInterface(IPropertyPageSite* site, REFIID iid, void** ppv);
// The user's default locale; `invalid` for a null argument.
HRESULT SiteLocale(DWORD* locale, HRESULT invalid);

}  // namespace kv::plugins
