// Filter and media-object registration in the class registry:
//   Filter\{clsid}                              default: name
//   CLSID\{clsid}                               Merit (DWORD)
//   CLSID\{clsid}\Pins\<pin>                    Direction, IsRendered, AllowedZero, AllowedMany (DWORD),
//                                               ConnectsToFilter, ConnectsToPin
//   CLSID\{clsid}\Pins\<pin>\Types\{major}\{sub}
//   DirectShow\MediaObjects\{clsid}             default: name; InputTypes, OutputTypes (binary)
//   DirectShow\MediaObjects\Categories\{cat}\{clsid}
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/com/reg_util.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/media/plugin/plugin.h"
#include "platform/win/registry.h"

namespace {

using kv::GuidToString;

const std::string kDmoRoot = "DirectShow\\MediaObjects";

HRESULT FromWin32(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : MakeHresult(0x80070000u | (rc & 0xFFFF)); }

std::string Narrow(LPCWSTR s) { return s == nullptr ? std::string() : kv::Utf16ToUtf8(std::u16string_view(s)); }

LONG WriteDword(const std::string& key, const char* name, DWORD v) {
  HKEY h = nullptr;
  LONG rc = RegCreateKeyA(HKEY_CLASSES_ROOT, key.c_str(), &h);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(h);
  return rc;
}

bool ReadDword(const std::string& key, const char* name, DWORD* v) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = sizeof *v;
  LONG rc = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(v), &size);
  RegCloseKey(h);
  return rc == ERROR_SUCCESS && type == REG_DWORD;
}

LONG WriteBinary(const std::string& key, const char* name, const void* data, DWORD size) {
  HKEY h = nullptr;
  LONG rc = RegCreateKeyA(HKEY_CLASSES_ROOT, key.c_str(), &h);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(h, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
  RegCloseKey(h);
  return rc;
}

std::vector<DMO_PARTIAL_MEDIATYPE> ReadTypes(const std::string& key, const char* name) {
  std::vector<DMO_PARTIAL_MEDIATYPE> out;
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return out;
  DWORD type = 0, size = 0;
  LONG rc = RegQueryValueExA(h, name, nullptr, &type, nullptr, &size);
  // A damaged value (wrong type or size) lists no types rather than garbage.
  if ((rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) && type == REG_BINARY && size % sizeof(DMO_PARTIAL_MEDIATYPE) == 0 &&
      size > 0) {
    out.resize(size / sizeof(DMO_PARTIAL_MEDIATYPE));
    if (RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(out.data()), &size) != ERROR_SUCCESS)
      out.clear();
  }
  RegCloseKey(h);
  return out;
}

std::vector<std::string> SubKeys(const std::string& key) {
  std::vector<std::string> out;
  kv::detail::ReadRegSubKeys(HKEY_CLASSES_ROOT, key, &out);
  return out;
}

bool KeyExists(const std::string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// A partial type matches when either side's major or subtype is GUID_NULL or both agree.
bool Matches(const DMO_PARTIAL_MEDIATYPE& reg, const DMO_PARTIAL_MEDIATYPE& want) {
  auto same = [](const GUID& a, const GUID& b) { return a == GUID_NULL || b == GUID_NULL || a == b; };
  return same(reg.type, want.type) && same(reg.subtype, want.subtype);
}

bool AnyMatches(const std::vector<DMO_PARTIAL_MEDIATYPE>& reg, DWORD n, const DMO_PARTIAL_MEDIATYPE* want) {
  if (n == 0) return true;
  for (DWORD i = 0; i < n; ++i)
    for (const auto& r : reg)
      if (Matches(r, want[i])) return true;
  return false;
}

struct Entry {
  CLSID clsid;
  std::u16string name;
};

class CEnumDMO final : public kv::ComObject<IEnumDMO> {
 public:
  explicit CEnumDMO(std::vector<Entry> entries, size_t pos = 0) : ComObject(nullptr), entries_(std::move(entries)), pos_(pos) {}

  HRESULT Next(DWORD count, CLSID* clsids, WCHAR** names, DWORD* fetched) override {
    if (clsids == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
    DWORD n = 0;
    for (; n < count && pos_ < entries_.size(); ++n, ++pos_) {
      clsids[n] = entries_[pos_].clsid;
      if (names != nullptr) {
        names[n] = kv::TaskStrDupUtf8(kv::Utf16ToUtf8(entries_[pos_].name));
        if (names[n] == nullptr) {
          for (DWORD k = 0; k < n; ++k) CoTaskMemFree(names[k]);
          pos_ -= n;
          return E_OUTOFMEMORY;
        }
      }
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(DWORD count) override {
    size_t left = entries_.size() - pos_;
    pos_ += std::min<size_t>(left, count);
    return left >= count ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumDMO** out) override {
    if (out == nullptr) return E_POINTER;
    CEnumDMO* e = nullptr;
    HRESULT hr = kv::NewComObject(&e, entries_, pos_);
    *out = e;
    return hr;
  }

 private:
  std::vector<Entry> entries_;
  size_t pos_;
};

// ---- the filter mapper ----

struct Filter {
  CLSID clsid;
  std::string name;
  DWORD merit;
};

class CEnumRegFilters final : public kv::ComObject<IEnumRegFilters> {
 public:
  explicit CEnumRegFilters(std::vector<Filter> filters, size_t pos = 0)
      : ComObject(nullptr), filters_(std::move(filters)), pos_(pos) {}

  HRESULT Next(ULONG count, REGFILTER** out, ULONG* fetched) override {
    if (out == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && pos_ < filters_.size(); ++n, ++pos_) {
      std::u16string name = kv::Utf8ToUtf16(filters_[pos_].name);
      size_t bytes = sizeof(REGFILTER) + (name.size() + 1) * sizeof(WCHAR);
      auto* rf = static_cast<REGFILTER*>(CoTaskMemAlloc(bytes));
      if (rf == nullptr) {
        for (ULONG k = 0; k < n; ++k) CoTaskMemFree(out[k]);
        pos_ -= n;
        return E_OUTOFMEMORY;
      }
      rf->Clsid = filters_[pos_].clsid;
      rf->Name = reinterpret_cast<LPWSTR>(rf + 1);
      std::memcpy(rf->Name, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
      out[n] = rf;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    size_t left = filters_.size() - pos_;
    pos_ += std::min<size_t>(left, count);
    return left >= count ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumRegFilters** out) override {
    if (out == nullptr) return E_POINTER;
    CEnumRegFilters* e = nullptr;
    HRESULT hr = kv::NewComObject(&e, filters_, pos_);
    *out = e;
    return hr;
  }

 private:
  std::vector<Filter> filters_;
  size_t pos_;
};

std::string ClassKey(const CLSID& c) { return "CLSID\\" + GuidToString(c); }
std::string PinKey(const CLSID& c, LPCWSTR pin) { return ClassKey(c) + "\\Pins\\" + Narrow(pin); }

using TypePairs = std::vector<std::pair<GUID, GUID>>;

// Whether some pin of the filter in the given direction takes one of the (major, sub) pairs
// (GUID_NULL on the asking side matches anything; on the registered side too unless exact);
// rendered asks for IsRendered too. No pairs: any pin of that direction.
bool HasPin(const CLSID& filter, bool output, const TypePairs& want, bool rendered, bool exact) {
  auto same = [exact](const GUID& reg, const GUID& asked) {
    return asked == GUID_NULL || reg == asked || (!exact && reg == GUID_NULL);
  };
  std::string pins = ClassKey(filter) + "\\Pins";
  for (const std::string& pin : SubKeys(pins)) {
    std::string key = pins + "\\" + pin;
    DWORD dir = 0, ren = 0;
    ReadDword(key, "Direction", &dir);
    ReadDword(key, "IsRendered", &ren);
    if ((dir != 0) != output || (rendered && ren == 0)) continue;
    if (want.empty()) return true;
    for (const std::string& maj : SubKeys(key + "\\Types")) {
      GUID m;
      if (!kv::GuidFromString(maj, &m)) continue;
      for (const std::string& sub : SubKeys(key + "\\Types\\" + maj)) {
        GUID g;
        if (!kv::GuidFromString(sub, &g)) continue;
        for (const auto& [wm, ws] : want)
          if (same(m, wm) && same(g, ws)) return true;
      }
    }
  }
  return false;
}

// The registered filters that pass, highest merit first, then by name.
std::vector<Filter> MatchingFilters(DWORD merit, bool inputNeeded, const TypePairs& in, bool render, bool outputNeeded,
                                    const TypePairs& out, bool exact) {
  std::vector<Filter> found;
  for (const std::string& text : SubKeys("Filter")) {
    Filter f{};
    if (!kv::GuidFromString(text, &f.clsid)) continue;
    if (!ReadDword(ClassKey(f.clsid), "Merit", &f.merit) || f.merit < merit) continue;
    kv::detail::ReadRegString(HKEY_CLASSES_ROOT, "Filter\\" + text, nullptr, &f.name);
    if ((inputNeeded || render) && !HasPin(f.clsid, false, inputNeeded ? in : TypePairs{}, render, exact)) continue;
    if (outputNeeded && !HasPin(f.clsid, true, out, false, exact)) continue;
    found.push_back(std::move(f));
  }
  std::stable_sort(found.begin(), found.end(), [](const Filter& a, const Filter& b) {
    if (a.merit != b.merit) return a.merit > b.merit;
    return a.name < b.name;
  });
  return found;
}

// A filter's property bag: "FriendlyName" and "CLSID".
class CFilterBag final : public kv::ComObject<IPropertyBag> {
 public:
  CFilterBag(std::string name, const CLSID& clsid) : ComObject(nullptr), name_(std::move(name)), clsid_(clsid) {}
  HRESULT ReadText(LPCSTR name, char* buffer, ULONG size) override {
    if (name == nullptr || buffer == nullptr) return E_POINTER;
    std::string value;
    if (std::strcmp(name, "FriendlyName") == 0)
      value = name_;
    else if (std::strcmp(name, "CLSID") == 0)
      value = GuidToString(clsid_);
    else
      return E_INVALIDARG;
    if (value.size() + 1 > size) return E_OUTOFMEMORY;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return S_OK;
  }

 private:
  std::string name_;
  CLSID clsid_;
};

class CFilterMoniker final : public kv::ComObject<IMoniker> {
 public:
  CFilterMoniker(std::string name, const CLSID& clsid) : ComObject(nullptr), name_(std::move(name)), clsid_(clsid) {}
  HRESULT BindToStorage(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    CFilterBag* bag = nullptr;
    HRESULT hr = kv::NewComObject(&bag, name_, clsid_);
    if (FAILED(hr)) return hr;
    hr = bag->QueryInterface(iid, out);
    bag->Release();
    return hr;
  }
  HRESULT BindToObject(REFIID iid, void** out) override {
    return CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER, iid, out);
  }

 private:
  std::string name_;
  CLSID clsid_;
};

class CEnumFilterMonikers final : public kv::ComObject<IEnumMoniker> {
 public:
  explicit CEnumFilterMonikers(std::vector<Filter> filters) : ComObject(nullptr), filters_(std::move(filters)) {}
  HRESULT Next(ULONG count, IMoniker** out, ULONG* fetched) override {
    if (out == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && pos_ < filters_.size(); ++n, ++pos_) {
      CFilterMoniker* m = nullptr;
      HRESULT hr = kv::NewComObject(&m, filters_[pos_].name, filters_[pos_].clsid);
      if (FAILED(hr)) {
        for (ULONG k = 0; k < n; ++k) out[k]->Release();
        pos_ -= n;
        return hr;
      }
      out[n] = m;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }

 private:
  std::vector<Filter> filters_;
  size_t pos_ = 0;
};

TypePairs Pairs(DWORD count, const GUID* types) {
  TypePairs out;
  for (DWORD i = 0; i < count; ++i) out.emplace_back(types[2 * i], types[2 * i + 1]);
  return out;
}

class CFilterMapper final : public kv::ComObject<IFilterMapper, IFilterMapper2> {
 public:
  CFilterMapper() : ComObject(nullptr) {}

  HRESULT RegisterFilter(CLSID clsid, LPCWSTR name, DWORD merit) override {
    if (name == nullptr) return E_POINTER;
    LONG rc = kv::detail::WriteRegString(HKEY_CLASSES_ROOT, "Filter\\" + GuidToString(clsid), nullptr, Narrow(name));
    if (rc == ERROR_SUCCESS) rc = WriteDword(ClassKey(clsid), "Merit", merit);
    return FromWin32(rc);
  }
  HRESULT RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) override { return E_NOTIMPL; }
  HRESULT RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero, BOOL many,
                      CLSID connectsToFilter, LPCWSTR connectsToPin) override {
    if (name == nullptr || *name == 0) return E_INVALIDARG;
    if (!KeyExists("Filter\\" + GuidToString(filter))) return VFW_E_NOT_FOUND;
    std::string key = PinKey(filter, name);
    LONG rc = WriteDword(key, "Direction", output ? 1 : 0);
    if (rc == ERROR_SUCCESS) rc = WriteDword(key, "IsRendered", rendered ? 1 : 0);
    if (rc == ERROR_SUCCESS) rc = WriteDword(key, "AllowedZero", zero ? 1 : 0);
    if (rc == ERROR_SUCCESS) rc = WriteDword(key, "AllowedMany", many ? 1 : 0);
    if (rc == ERROR_SUCCESS)
      rc = kv::detail::WriteRegString(HKEY_CLASSES_ROOT, key, "ConnectsToFilter", GuidToString(connectsToFilter));
    if (rc == ERROR_SUCCESS)
      rc = kv::detail::WriteRegString(HKEY_CLASSES_ROOT, key, "ConnectsToPin", Narrow(connectsToPin));
    return FromWin32(rc);
  }
  HRESULT RegisterPinType(CLSID filter, LPCWSTR pinName, CLSID majorType, CLSID subType) override {
    if (pinName == nullptr) return E_POINTER;
    std::string key = PinKey(filter, pinName);
    if (!KeyExists(key)) return VFW_E_NOT_FOUND;
    HKEY h = nullptr;
    LONG rc = RegCreateKeyA(HKEY_CLASSES_ROOT,
                            (key + "\\Types\\" + GuidToString(majorType) + "\\" + GuidToString(subType)).c_str(), &h);
    if (rc == ERROR_SUCCESS) RegCloseKey(h);
    return FromWin32(rc);
  }
  HRESULT UnregisterFilter(CLSID filter) override {
    std::string f = "Filter\\" + GuidToString(filter);
    if (!KeyExists(f)) return VFW_E_NOT_FOUND;
    LONG rc = kv::detail::DeleteRegTree(HKEY_CLASSES_ROOT, ClassKey(filter) + "\\Pins");
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, ClassKey(filter).c_str(), 0, KEY_WRITE, &h) == ERROR_SUCCESS) {
      RegDeleteValueA(h, "Merit");
      RegCloseKey(h);
    }
    if (rc == ERROR_SUCCESS) rc = kv::detail::DeleteRegTree(HKEY_CLASSES_ROOT, f);
    return FromWin32(rc);
  }
  HRESULT UnregisterFilterInstance(CLSID) override { return E_NOTIMPL; }
  HRESULT UnregisterPin(CLSID filter, LPCWSTR name) override {
    if (name == nullptr) return E_POINTER;
    std::string key = PinKey(filter, name);
    if (!KeyExists(key)) return VFW_E_NOT_FOUND;
    return FromWin32(kv::detail::DeleteRegTree(HKEY_CLASSES_ROOT, key));
  }
  HRESULT EnumMatchingFilters(IEnumRegFilters** out, DWORD merit, BOOL inputNeeded, CLSID inMajor, CLSID inSub,
                              BOOL render, BOOL outputNeeded, CLSID outMajor, CLSID outSub) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::vector<Filter> found = MatchingFilters(merit, inputNeeded != FALSE, {{inMajor, inSub}}, render != FALSE,
                                                outputNeeded != FALSE, {{outMajor, outSub}}, false);
    CEnumRegFilters* e = nullptr;
    HRESULT hr = kv::NewComObject(&e, std::move(found));
    *out = e;
    return hr;
  }

  // ---- IFilterMapper2 ----
  HRESULT CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) override {
    std::string key = ClassKey(category) + "\\Instance";
    LONG rc = kv::detail::WriteRegString(HKEY_CLASSES_ROOT, ClassKey(category), "FriendlyName", Narrow(description));
    if (rc == ERROR_SUCCESS) rc = WriteDword(ClassKey(category), "Merit", merit);
    if (rc == ERROR_SUCCESS) {
      HKEY h = nullptr;
      rc = RegCreateKeyA(HKEY_CLASSES_ROOT, key.c_str(), &h);
      if (rc == ERROR_SUCCESS) RegCloseKey(h);
    }
    return FromWin32(rc);
  }
  HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) override {
    if (category == nullptr) return UnregisterFilter(filter);
    std::string key = ClassKey(*category) + "\\Instance\\" + (instance != nullptr ? Narrow(instance) : GuidToString(filter));
    if (!KeyExists(key)) return VFW_E_NOT_FOUND;
    return FromWin32(kv::detail::DeleteRegTree(HKEY_CLASSES_ROOT, key));
  }
  HRESULT RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** device, const CLSID* category, LPCOLESTR instance,
                         const REGFILTER2* rf2) override {
    if (name == nullptr || rf2 == nullptr) return E_POINTER;
    if (rf2->dwVersion != 1 || (rf2->cPins != 0 && rf2->rgPins == nullptr)) return E_INVALIDARG;
    if (device != nullptr) *device = nullptr;
    // Starts clean: pins of an earlier registration go.
    kv::detail::DeleteRegTree(HKEY_CLASSES_ROOT, ClassKey(filter) + "\\Pins");
    HRESULT hr = RegisterFilter(filter, name, rf2->dwMerit);
    for (ULONG p = 0; SUCCEEDED(hr) && p < rf2->cPins; ++p) {
      const REGFILTERPINS& pin = rf2->rgPins[p];
      hr = RegisterPin(filter, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                       pin.clsConnectsToFilter != nullptr ? *pin.clsConnectsToFilter : GUID_NULL, pin.strConnectsToPin);
      for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t) {
        const REGPINTYPES& type = pin.lpMediaType[t];
        hr = RegisterPinType(filter, pin.strName, type.clsMajorType != nullptr ? *type.clsMajorType : GUID_NULL,
                             type.clsMinorType != nullptr ? *type.clsMinorType : GUID_NULL);
      }
    }
    if (SUCCEEDED(hr) && category != nullptr) {
      std::string key =
          ClassKey(*category) + "\\Instance\\" + (instance != nullptr ? Narrow(instance) : GuidToString(filter));
      LONG rc = kv::detail::WriteRegString(HKEY_CLASSES_ROOT, key, "FriendlyName", Narrow(name));
      if (rc == ERROR_SUCCESS) rc = kv::detail::WriteRegString(HKEY_CLASSES_ROOT, key, "CLSID", GuidToString(filter));
      if (rc == ERROR_SUCCESS) rc = WriteDword(key, "Merit", rf2->dwMerit);
      hr = FromWin32(rc);
    }
    if (SUCCEEDED(hr) && device != nullptr) {
      CFilterMoniker* m = nullptr;
      hr = kv::NewComObject(&m, Narrow(name), filter);
      *device = m;
    }
    return hr;
  }
  HRESULT EnumMatchingFilters(IEnumMoniker** out, DWORD /*flags*/, BOOL exactMatch, DWORD merit, BOOL inputNeeded,
                              DWORD inputTypeCount, const GUID* inputTypes, const REGPINMEDIUM* mediumIn,
                              const CLSID* pinCategoryIn, BOOL render, BOOL outputNeeded, DWORD outputTypeCount,
                              const GUID* outputTypes, const REGPINMEDIUM* mediumOut,
                              const CLSID* pinCategoryOut) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if ((inputTypeCount != 0 && inputTypes == nullptr) || (outputTypeCount != 0 && outputTypes == nullptr))
      return E_POINTER;
    // Nothing registers mediums or pin categories: asking for one finds nothing.
    bool none = mediumIn != nullptr || mediumOut != nullptr || pinCategoryIn != nullptr || pinCategoryOut != nullptr;
    std::vector<Filter> found;
    if (!none)
      found = MatchingFilters(merit, inputNeeded != FALSE, Pairs(inputTypeCount, inputTypes), render != FALSE,
                              outputNeeded != FALSE, Pairs(outputTypeCount, outputTypes), exactMatch != FALSE);
    CEnumFilterMonikers* e = nullptr;
    HRESULT hr = kv::NewComObject(&e, std::move(found));
    *out = e;
    return hr;
  }
};

}  // namespace

HRESULT CreateFilterMapper(IFilterMapper** out) {
  if (out == nullptr) return E_POINTER;
  CFilterMapper* m = nullptr;
  HRESULT hr = kv::NewComObject(&m);
  *out = m;
  return hr;
}

HRESULT DMORegister(LPCWSTR name, REFCLSID clsid, REFCLSID category, DWORD /*flags*/, DWORD inputTypeCount,
                    const DMO_PARTIAL_MEDIATYPE* inputTypes, DWORD outputTypeCount,
                    const DMO_PARTIAL_MEDIATYPE* outputTypes) {
  if (name == nullptr || (inputTypeCount != 0 && inputTypes == nullptr) ||
      (outputTypeCount != 0 && outputTypes == nullptr))
    return E_POINTER;
  std::string key = kDmoRoot + "\\" + GuidToString(clsid);
  LONG rc = kv::detail::WriteRegString(HKEY_CLASSES_ROOT, key, nullptr, Narrow(name));
  if (rc == ERROR_SUCCESS)
    rc = WriteBinary(key, "InputTypes", inputTypes, DWORD(inputTypeCount * sizeof(DMO_PARTIAL_MEDIATYPE)));
  if (rc == ERROR_SUCCESS)
    rc = WriteBinary(key, "OutputTypes", outputTypes, DWORD(outputTypeCount * sizeof(DMO_PARTIAL_MEDIATYPE)));
  if (rc == ERROR_SUCCESS) {
    HKEY h = nullptr;
    rc = RegCreateKeyA(HKEY_CLASSES_ROOT,
                       (kDmoRoot + "\\Categories\\" + GuidToString(category) + "\\" + GuidToString(clsid)).c_str(), &h);
    if (rc == ERROR_SUCCESS) RegCloseKey(h);
  }
  return FromWin32(rc);
}

HRESULT DMOUnregister(REFCLSID clsid, REFCLSID category) {
  std::string text = GuidToString(clsid);
  bool any = false;
  std::string cats = kDmoRoot + "\\Categories";
  for (const std::string& cat : SubKeys(cats)) {
    GUID g;
    if (!kv::GuidFromString(cat, &g) || (category != GUID_NULL && g != category)) continue;
    std::string key = cats + "\\" + cat + "\\" + text;
    if (!KeyExists(key)) continue;
    any = true;
    LONG rc = kv::detail::DeleteRegTree(HKEY_CLASSES_ROOT, key);
    if (rc != ERROR_SUCCESS) return FromWin32(rc);
  }
  // The object's own key goes with its last category.
  bool still = false;
  for (const std::string& cat : SubKeys(cats)) still = still || KeyExists(cats + "\\" + cat + "\\" + text);
  if (!still) {
    LONG rc = kv::detail::DeleteRegTree(HKEY_CLASSES_ROOT, kDmoRoot + "\\" + text);
    if (rc != ERROR_SUCCESS) return FromWin32(rc);
  }
  return any ? S_OK : S_FALSE;
}

HRESULT DMOEnum(REFGUID category, DWORD /*flags*/, DWORD inputTypeCount, const DMO_PARTIAL_MEDIATYPE* inputTypes,
                DWORD outputTypeCount, const DMO_PARTIAL_MEDIATYPE* outputTypes, IEnumDMO** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if ((inputTypeCount != 0 && inputTypes == nullptr) || (outputTypeCount != 0 && outputTypes == nullptr))
    return E_POINTER;
  std::vector<std::string> ids;
  std::string cats = kDmoRoot + "\\Categories";
  for (const std::string& cat : SubKeys(cats)) {
    GUID g;
    if (!kv::GuidFromString(cat, &g) || (category != GUID_NULL && g != category)) continue;
    for (const std::string& id : SubKeys(cats + "\\" + cat))
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  std::vector<Entry> entries;
  for (const std::string& id : ids) {
    Entry e{};
    if (!kv::GuidFromString(id, &e.clsid)) continue;
    std::string key = kDmoRoot + "\\" + id;
    std::string name;
    if (kv::detail::ReadRegString(HKEY_CLASSES_ROOT, key, nullptr, &name) != ERROR_SUCCESS) continue;
    if (!AnyMatches(ReadTypes(key, "InputTypes"), inputTypeCount, inputTypes)) continue;
    if (!AnyMatches(ReadTypes(key, "OutputTypes"), outputTypeCount, outputTypes)) continue;
    e.name = kv::Utf8ToUtf16(name);
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return std::memcmp(&a.clsid, &b.clsid, sizeof(CLSID)) < 0; });
  CEnumDMO* e = nullptr;
  HRESULT hr = kv::NewComObject(&e, std::move(entries));
  *out = e;
  return hr;
}

HRESULT DMOGetName(REFCLSID clsid, WCHAR* name) {
  if (name == nullptr) return E_POINTER;
  std::string text;
  if (kv::detail::ReadRegString(HKEY_CLASSES_ROOT, kDmoRoot + "\\" + GuidToString(clsid), nullptr, &text) !=
      ERROR_SUCCESS)
    return REGDB_E_CLASSNOTREG;
  std::u16string w = kv::Utf8ToUtf16(text).substr(0, 79);
  std::memcpy(name, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
  return S_OK;
}

namespace {
std::string PlugInEntryKey(REFCLSID clsid, bool synth) {
  return std::string(synth ? "MvxSoftSynths\\" : "KorvantaPlugIns\\") + GuidToString(clsid);
}
LONG WriteText(HKEY key, const char* name, const char* text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1));
}
}  // namespace

HRESULT RegisterPlugInEntry(REFCLSID clsid, bool synth, const char* description, const char* helpFile, DWORD helpTopic) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyA(HKEY_CLASSES_ROOT, PlugInEntryKey(clsid, synth).c_str(), &key);
  if (rc != ERROR_SUCCESS) return FromWin32(rc);
  if (description != nullptr) rc = WriteText(key, "Description", description);
  if (rc == ERROR_SUCCESS && helpFile != nullptr) rc = WriteText(key, "HelpFilePath", helpFile);
  if (rc == ERROR_SUCCESS)
    rc = RegSetValueExA(key, "HelpFileTopic", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&helpTopic), sizeof helpTopic);
  RegCloseKey(key);
  return FromWin32(rc);
}

HRESULT UnregisterPlugInEntry(REFCLSID clsid, bool synth) {
  return FromWin32(kv::detail::DeleteRegTree(HKEY_CLASSES_ROOT, PlugInEntryKey(clsid, synth)));
}
