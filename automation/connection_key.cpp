#include "automation/connection_key.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "automation/indexed_guids.h"
#include "automation/stream_block.h"

namespace {

constexpr DWORD kForm1Version = 0x10000;
constexpr ULONG kForm3FixedBytes = 23;

// Releases the reference a caller handed over, on every way out.
class AdoptedRef {
 public:
  explicit AdoptedRef(IUnknown* p) : p_(p) {}
  ~AdoptedRef() {
    if (p_) p_->Release();
  }
  AdoptedRef(const AdoptedRef&) = delete;
  AdoptedRef& operator=(const AdoptedRef&) = delete;

 private:
  IUnknown* p_;
};

bool IsNull(const GUID& g) { return g == GUID_NULL; }

HRESULT ReadExact(IStream* stream, void* dest, ULONG cb, ULONGLONG* total) {
  ULONG read = 0;
  HRESULT hr = ReadStreamBlock(stream, cb, dest, &read, FALSE);
  *total += read;
  return hr;
}

HRESULT ReadPrefixed(IStream* stream, void* dest, ULONG cb, ULONGLONG* total) {
  ULONG read = 0;
  HRESULT hr = ReadStreamBlock(stream, cb, dest, &read, TRUE);
  *total += read;
  return hr;
}

HRESULT ReadPrefixedGuid(IStream* stream, GUID* guid, ULONGLONG* total) {
  BYTE raw[16];
  HRESULT hr = ReadPrefixed(stream, raw, sizeof(raw), total);
  if (SUCCEEDED(hr)) *guid = kv::le::GetGuid(raw);
  return hr;
}

}  // namespace

CConnectionKey::CConnectionKey()
    : wTypeIndex(0),
      wContainerIndex(0),
      hContainer(kAnyContainer),
      guidContainerGUID(GUID_NULL),
      wCategoryIndex(0),
      guidCategoryClsid(GUID_NULL),
      wParameterTypeIndex(0),
      dwParameterNum(kAnyParameter),
      pwszParameterName(InternName(nullptr)),
      bLocked(0) {}

CConnectionKey::CConnectionKey(REFGUID typeID, REFGUID containerID, INT container, REFGUID containerGUID,
                               REFGUID categoryID, REFGUID categoryClsid, REFGUID parameterType, ULONG parameterNum,
                               const WCHAR* parameterName, BYTE locked)
    : wTypeIndex(GuidToIndex(typeID)),
      wContainerIndex(GuidToIndex(containerID)),
      hContainer(container),
      guidContainerGUID(containerGUID),
      wCategoryIndex(GuidToIndex(categoryID)),
      guidCategoryClsid(categoryClsid),
      wParameterTypeIndex(GuidToIndex(parameterType)),
      dwParameterNum(parameterNum),
      pwszParameterName(InternName(parameterName)),
      bLocked(locked) {}

CConnectionKey::CConnectionKey(const CConnectionKey& other)
    : wTypeIndex(other.wTypeIndex),
      wContainerIndex(other.wContainerIndex),
      hContainer(other.hContainer),
      guidContainerGUID(other.guidContainerGUID),
      wCategoryIndex(other.wCategoryIndex),
      guidCategoryClsid(other.guidCategoryClsid),
      wParameterTypeIndex(other.wParameterTypeIndex),
      dwParameterNum(other.dwParameterNum),
      pwszParameterName(other.pwszParameterName),
      bLocked(other.bLocked) {}

CConnectionKey& CConnectionKey::operator=(const CConnectionKey& other) {
  if (this != &other) {
    wTypeIndex = other.wTypeIndex;
    wContainerIndex = other.wContainerIndex;
    hContainer = other.hContainer;
    guidContainerGUID = other.guidContainerGUID;
    wCategoryIndex = other.wCategoryIndex;
    guidCategoryClsid = other.guidCategoryClsid;
    wParameterTypeIndex = other.wParameterTypeIndex;
    dwParameterNum = other.dwParameterNum;
    pwszParameterName = other.pwszParameterName;
    bLocked = other.bLocked;
  }
  return *this;
}

bool CConnectionKey::Matches(const CConnectionKey& o) const {
  auto index = [](WORD a, WORD b) { return a == b || a == 0 || b == 0; };
  auto guid = [](const GUID& a, const GUID& b) { return a == b || IsNull(a) || IsNull(b); };
  return index(wTypeIndex, o.wTypeIndex) && index(wContainerIndex, o.wContainerIndex) &&
         (hContainer == o.hContainer || hContainer == kAnyContainer || o.hContainer == kAnyContainer) &&
         guid(guidContainerGUID, o.guidContainerGUID) && index(wCategoryIndex, o.wCategoryIndex) &&
         guid(guidCategoryClsid, o.guidCategoryClsid) && index(wParameterTypeIndex, o.wParameterTypeIndex) &&
         (dwParameterNum == o.dwParameterNum || dwParameterNum == kAnyParameter || o.dwParameterNum == kAnyParameter);
}

bool CConnectionKey::IsDisabled() const {
  static const WORD disabled = GuidToIndex(CONNTYPE_DISABLED);
  return wTypeIndex == disabled;
}

ULONG CConnectionKey::NameBytes() const {
  const WCHAR* name = pwszParameterName ? pwszParameterName : u"";
  return static_cast<ULONG>((std::char_traits<char16_t>::length(name) + 1) * sizeof(WCHAR));
}

HRESULT CConnectionKey::GetSizeMax(ULONGLONG* size, WORD /*version: Save always writes form 3*/) {
  if (size == nullptr) return E_POINTER;
  CCritSecLock lock(m_cs);
  ULONGLONG total = kForm3FixedBytes + static_cast<ULONGLONG>(NameBytes());
  if (!IsNull(guidContainerGUID)) total += sizeof(GUID);
  if (!IsNull(guidCategoryClsid)) total += sizeof(GUID);
  *size = total;
  return S_OK;
}

HRESULT CConnectionKey::Save(IAutomationDoc* doc, IStream* stream, WORD version) {
  AdoptedRef docRef(doc);
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  if (doc == nullptr) return E_POINTER;
  CCritSecLock lock(m_cs);

  ULONGLONG expected = 0;
  HRESULT hr = GetSizeMax(&expected, version);
  if (FAILED(hr)) return hr;

  GUID containerID = IndexToGuid(wContainerIndex);
  INT containerNum = kAnyContainer;
  hr = doc->GetContainerNumber(&containerID, hContainer, &containerNum);
  if (FAILED(hr)) return hr;

  std::vector<BYTE> record;
  try {
    record.reserve(static_cast<size_t>(expected));
    auto put16 = [&](WORD v) {
      BYTE b[2];
      kv::le::Put16(b, v);
      record.insert(record.end(), b, b + 2);
    };
    auto put32 = [&](DWORD v) {
      BYTE b[4];
      kv::le::Put32(b, v);
      record.insert(record.end(), b, b + 4);
    };
    auto putOptionalGuid = [&](const GUID& g) {
      record.push_back(IsNull(g) ? 0 : 1);
      if (!IsNull(g)) {
        BYTE b[16];
        kv::le::PutGuid(b, g);
        record.insert(record.end(), b, b + 16);
      }
    };
    put16(wTypeIndex);
    put16(wContainerIndex);
    put32(static_cast<DWORD>(containerNum));
    putOptionalGuid(guidContainerGUID);
    put16(wCategoryIndex);
    putOptionalGuid(guidCategoryClsid);
    put16(wParameterTypeIndex);
    put32(dwParameterNum);
    const ULONG nameBytes = NameBytes();
    put32(nameBytes);
    const WCHAR* name = pwszParameterName ? pwszParameterName : u"";
    for (ULONG i = 0; i < nameBytes / sizeof(WCHAR); ++i) put16(static_cast<WORD>(name[i]));
    record.push_back(bLocked);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }

  ULONG written = 0;
  hr = WriteStreamBlock(stream, static_cast<ULONG>(record.size()), record.data(), &written, FALSE);
  if (FAILED(hr)) return hr;
  if (written != expected) return STG_E_CANTSAVE;
  return S_OK;
}

HRESULT CConnectionKey::Load(IAutomationDoc* doc, IStream* stream, WORD version) {
  AdoptedRef docRef(doc);
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  if (doc == nullptr) return E_POINTER;
  CCritSecLock lock(m_cs);

  INT containerNum = kAnyContainer;
  HRESULT hr = version >= 3 ? LoadForm3(stream, &containerNum) : LoadForm1(stream, &containerNum);
  if (FAILED(hr)) return hr;

  // Only a record read whole may create a handle in the document.
  GUID containerID = IndexToGuid(wContainerIndex);
  hContainer = kAnyContainer;
  hr = doc->GetContainerHandle(&containerID, containerNum, &hContainer);
  if (hr == S_FALSE) {
    hr = doc->CreateContainerHandle(&containerID, containerNum, &hContainer);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CConnectionKey::LoadForm3(IStream* stream, INT* containerNum) {
  ULONGLONG total = 0;
  BYTE head[9];
  HRESULT hr = ReadExact(stream, head, sizeof(head), &total);
  if (FAILED(hr)) return hr;
  wTypeIndex = kv::le::Get16(head);
  wContainerIndex = kv::le::Get16(head + 2);
  *containerNum = static_cast<INT>(kv::le::Get32(head + 4));
  guidContainerGUID = GUID_NULL;
  if (head[8] != 0) {
    BYTE raw[16];
    hr = ReadExact(stream, raw, sizeof(raw), &total);
    if (FAILED(hr)) return hr;
    guidContainerGUID = kv::le::GetGuid(raw);
  }

  BYTE category[3];
  hr = ReadExact(stream, category, sizeof(category), &total);
  if (FAILED(hr)) return hr;
  wCategoryIndex = kv::le::Get16(category);
  guidCategoryClsid = GUID_NULL;
  if (category[2] != 0) {
    BYTE raw[16];
    hr = ReadExact(stream, raw, sizeof(raw), &total);
    if (FAILED(hr)) return hr;
    guidCategoryClsid = kv::le::GetGuid(raw);
  }

  BYTE parameter[10];
  hr = ReadExact(stream, parameter, sizeof(parameter), &total);
  if (FAILED(hr)) return hr;
  wParameterTypeIndex = kv::le::Get16(parameter);
  dwParameterNum = kv::le::Get32(parameter + 2);
  hr = ReadName(stream, kv::le::Get32(parameter + 6));
  if (FAILED(hr)) return hr;

  BYTE locked = 0;
  hr = ReadExact(stream, &locked, 1, &total);
  if (FAILED(hr)) return hr;
  bLocked = locked;
  return S_OK;
}

HRESULT CConnectionKey::LoadForm1(IStream* stream, INT* containerNum) {
  ULONGLONG total = 0;
  BYTE head[12];
  HRESULT hr = ReadExact(stream, head, sizeof(head), &total);
  if (FAILED(hr)) return hr;
  const ULONGLONG recordSize = kv::le::Get64(head);
  if (kv::le::Get32(head + 8) != kForm1Version) return STG_E_INVALIDHEADER;

  GUID guid = GUID_NULL;
  if (FAILED(hr = ReadPrefixedGuid(stream, &guid, &total))) return hr;
  wTypeIndex = GuidToIndex(guid);
  if (FAILED(hr = ReadPrefixedGuid(stream, &guid, &total))) return hr;
  wContainerIndex = GuidToIndex(guid);
  BYTE number[4];
  if (FAILED(hr = ReadPrefixed(stream, number, sizeof(number), &total))) return hr;
  *containerNum = static_cast<INT>(kv::le::Get32(number));
  if (FAILED(hr = ReadPrefixedGuid(stream, &guidContainerGUID, &total))) return hr;
  if (FAILED(hr = ReadPrefixedGuid(stream, &guid, &total))) return hr;
  wCategoryIndex = GuidToIndex(guid);
  if (FAILED(hr = ReadPrefixedGuid(stream, &guidCategoryClsid, &total))) return hr;
  if (FAILED(hr = ReadPrefixedGuid(stream, &guid, &total))) return hr;
  wParameterTypeIndex = GuidToIndex(guid);
  if (FAILED(hr = ReadPrefixed(stream, number, sizeof(number), &total))) return hr;
  dwParameterNum = kv::le::Get32(number);

  BYTE length[4];
  if (FAILED(hr = ReadExact(stream, length, sizeof(length), &total))) return hr;
  const ULONG nameBytes = kv::le::Get32(length);
  if (FAILED(hr = ReadName(stream, nameBytes))) return hr;
  total += nameBytes;

  BYTE locked = 0;
  if (FAILED(hr = ReadPrefixed(stream, &locked, 1, &total))) return hr;
  bLocked = locked;
  return total == recordSize ? S_OK : STG_E_UNKNOWN;
}

// A stored name: its byte count, then UTF-16 text with its terminating zero.
HRESULT CConnectionKey::ReadName(IStream* stream, ULONG length) {
  if (length < sizeof(WCHAR) || length % sizeof(WCHAR) != 0) return STG_E_INVALIDHEADER;
  ULONGLONG remaining = 0;
  HRESULT hr = GetStreamRemaining(stream, &remaining);
  if (FAILED(hr)) return hr;
  if (length > remaining) return STG_E_READFAULT;
  try {
    std::vector<BYTE> raw(length);
    hr = ReadStreamBlock(stream, length, raw.data(), nullptr, FALSE);
    if (FAILED(hr)) return hr;
    std::u16string name(length / sizeof(WCHAR), u'\0');
    for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char16_t>(kv::le::Get16(&raw[2 * i]));
    if (name.back() != u'\0') return STG_E_INVALIDHEADER;
    pwszParameterName = InternName(name.c_str());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
