#include "automation/gangs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "automation/enumerator.h"
#include "automation/stored_name.h"
#include "automation/stream_block.h"
#include "platform/com/guid.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"

namespace {

// The smallest record of a gang: three block counts and the mode.
constexpr ULONGLONG kMinGangRecord = 16;

bool SameObject(IUnknown* a, IUnknown* b) {
  kv::ComPtr<IUnknown> ua, ub;
  if (FAILED(a->QueryInterface(IID_IUnknown, ua.AsOut())) || FAILED(b->QueryInterface(IID_IUnknown, ub.AsOut())))
    return false;
  return ua.Get() == ub.Get();
}

HRESULT MappedRange(IParamConnectionGroup* group, double* lo, double* hi) {
  HRESULT hr = group->GetMappedMin(lo);
  if (SUCCEEDED(hr)) hr = group->GetMappedMax(hi);
  return hr;
}

// The target's value for the source's value, linear between the two mapped ranges.
HRESULT MapGangValue(IParamConnectionGroup* source, IParamConnectionGroup* target, double value, double* mapped) {
  double a0 = 0, a1 = 0, b0 = 0, b1 = 0;
  HRESULT hr = MappedRange(source, &a0, &a1);
  if (SUCCEEDED(hr)) hr = MappedRange(target, &b0, &b1);
  if (FAILED(hr)) return hr;
  if (a0 == a1 || b0 == b1) {
    *mapped = b0;
    return S_OK;
  }
  const double r = (value - a0) * (b1 - b0) / (a1 - a0) + b0;
  *mapped = std::clamp(r, std::min(b0, b1), std::max(b0, b1));
  return S_OK;
}

// The follower's upper end so that it moves in proportion to the leader.
HRESULT ComputeRelativeMax(IParamConnectionGroup* leader, IParamConnectionGroup* follower, double* top) {
  double a0 = 0, a1 = 0, ac = 0, b0 = 0, b1 = 0, bc = 0;
  HRESULT hr = MappedRange(leader, &a0, &a1);
  if (SUCCEEDED(hr)) hr = leader->GetCurrentValue(&ac);
  if (SUCCEEDED(hr)) hr = MappedRange(follower, &b0, &b1);
  if (FAILED(hr)) return hr;
  hr = follower->GetCurrentValue(&bc);
  *top = ac == a0 ? b1 : (bc - b0) * (a1 - a0) / (ac - a0) + b0;
  return hr;
}

// S_OK when one of the group's connections is a switch (a boolean parameter).
HRESULT IsSwitchGroup(IParamConnectionGroup* group) {
  kv::ComPtr<IEnumParamConnections> connections;
  HRESULT hr = group->EnumParamConnections(&connections);
  if (FAILED(hr)) return hr;
  for (;;) {
    kv::ComPtr<IParamConnection> connection;
    if (connections->Next(1, &connection, nullptr) != S_OK || !connection) return S_FALSE;
    _MP_PARAMINFO info{};
    if (SUCCEEDED(connection->GetParamInfo(&info)) && info.mpType == MPT_BOOL) return S_OK;
  }
}

// A switch runs from its present state to the other one.
HRESULT SetSwitchRange(IParamConnectionGroup* group) {
  double c = 0.0;
  (void)group->GetCurrentValue(&c);
  const double state = std::trunc(c);
  HRESULT hr = group->SetMappedMin(state);
  if (SUCCEEDED(hr)) hr = group->SetMappedMax(state == 0.0 ? 1.0 : 0.0);
  return hr;
}

// What a member is to the mappings: S_FALSE to skip it (no connections), else S_OK with *isSwitch.
HRESULT Classify(IParamConnectionGroup* group, bool* isSwitch) {
  ULONG count = 0;
  HRESULT hr = group->GetConnectionCount(&count);
  if (FAILED(hr)) return hr;
  if (count == 0) return S_FALSE;
  hr = IsSwitchGroup(group);
  if (FAILED(hr)) return hr;
  *isSwitch = hr == S_OK;
  return S_OK;
}

}  // namespace

// ==== CGang =================================================================================

CGang::CGang() : ComObject(nullptr, &AutomationModule()), CAutomationPersist(1, 0, 0) { SetPersistLock(&m_cs); }

HRESULT CGang::FinalConstruct() { return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pMarshaler); }

HRESULT CGang::QueryExtraInterface(REFIID iid, void** ppv) {
  if (iid == IID_IPersistStream) return Hand(static_cast<IPersistStream*>(this), ppv);
  if (iid == IID_IPersistStreamInit || iid == IID_IPersist) return Hand(static_cast<IPersistStreamInit*>(this), ppv);
  if (iid == IID_IMarshal && m_pMarshaler) return m_pMarshaler->QueryInterface(iid, ppv);
  return ComObject::QueryExtraInterface(iid, ppv);
}

void CGang::FinalRelease() {
  Members members;
  CGangs* owner = nullptr;
  bool counted = false;
  {
    CCritSecLock lock(m_cs);
    members.swap(m_members);
    owner = m_pOwner;
    counted = m_ownerCounted;
    m_pOwner = nullptr;
  }
  // The members are let go without being told: they hold this gang, so none of them is left.
  for (auto& [id, group] : members) group->Release();
  if (owner) {
    owner->Forget(this);
    if (counted) owner->Release();
  }
}

CGang::~CGang() {
  if (m_pMarshaler) m_pMarshaler->Release();
}

void CGang::SetOwner(CGangs* owner, bool counted) {
  CCritSecLock lock(m_cs);
  if (counted) owner->AddRef();
  if (m_pOwner && m_ownerCounted) m_pOwner->Release();
  m_pOwner = owner;
  m_ownerCounted = counted;
}

void CGang::SetID(const GUID& id) {
  CCritSecLock lock(m_cs);
  m_id = id;
}

GUID CGang::ID() {
  CCritSecLock lock(m_cs);
  return m_id;
}

void CGang::TakeMembers(Members* out) {
  CCritSecLock lock(m_cs);
  out->swap(m_members);
}

void CGang::OwnerGone() {
  Members members;
  {
    CCritSecLock lock(m_cs);
    m_pOwner = nullptr;
    m_ownerCounted = false;
  }
  TakeMembers(&members);
  for (auto& [id, group] : members) {
    kv::ComPtr<IParamGang> current;
    if (SUCCEEDED(group->GetGang(&current)) && current && SameObject(current.Get(), static_cast<IParamGang*>(this)))
      (void)group->SetGang(nullptr);
    group->Release();
  }
}

void CGang::UnadviseAll() {
  std::vector<kv::ComPtr<IParamConnectionGroup>> leaving;
  {
    CCritSecLock lock(m_cs);
    for (auto& [id, group] : m_members) leaving.emplace_back(group);
  }
  for (auto& group : leaving) (void)Unadvise(group.Get());
}

// ---- identity and data -----------------------------------------------------------------------

HRESULT CGang::GetID(GUID* pID) {
  if (pID == nullptr) return E_POINTER;
  *pID = ID();
  return S_OK;
}

HRESULT CGang::GetName(LPWSTR* ppwsz) {
  if (ppwsz == nullptr) return E_POINTER;
  CCritSecLock lock(m_cs);
  *ppwsz = TaskCopy(m_hasName ? m_name : std::u16string());
  return *ppwsz ? S_OK : E_OUTOFMEMORY;
}

HRESULT CGang::SetName(LPWSTR pwsz) {
  if (pwsz == nullptr) return E_POINTER;
  CCritSecLock lock(m_cs);
  SetDirty();
  try {
    m_name = reinterpret_cast<const char16_t*>(pwsz);
  } catch (const std::bad_alloc&) {
    m_name.clear();
    m_hasName = false;
    return E_OUTOFMEMORY;
  }
  m_hasName = !m_name.empty();
  return S_OK;
}

HRESULT CGang::GetData(void** pv, ULONG* pdwSize) {
  if (pv == nullptr || pdwSize == nullptr) return E_POINTER;
  *pv = nullptr;
  *pdwSize = 0;
  CCritSecLock lock(m_cs);
  if (m_data.empty()) return E_UNEXPECTED;
  void* copy = CoTaskMemAlloc(m_data.size());
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, m_data.data(), m_data.size());
  *pv = copy;
  *pdwSize = static_cast<ULONG>(m_data.size());
  return S_OK;
}

HRESULT CGang::SetData(void* pv, ULONG dwSize) {
  if (pv == nullptr) return E_POINTER;
  if (dwSize == 0) return E_INVALIDARG;
  CCritSecLock lock(m_cs);
  SetDirty();
  try {
    const BYTE* bytes = static_cast<const BYTE*>(pv);
    m_data.assign(bytes, bytes + dwSize);
  } catch (const std::bad_alloc&) {
    m_data.clear();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// ---- mapping ---------------------------------------------------------------------------------

HRESULT CGang::GetMappingMode(GANG_MAPPINGMODE* peMode) {
  if (peMode == nullptr) return E_POINTER;
  *peMode = static_cast<GANG_MAPPINGMODE>(m_eMode.load());
  return S_OK;
}

HRESULT CGang::SetMappingMode(GANG_MAPPINGMODE eMode) {
  CCritSecLock lock(m_cs);
  if (eMode != GANG_MAPPINGMODE_ABSOLUTE && eMode != GANG_MAPPINGMODE_RELATIVE && eMode != GANG_MAPPINGMODE_CUSTOM)
    return E_INVALIDARG;
  if (m_eMode.load() != eMode) SetDirty();
  return ApplyMapping(eMode);
}

HRESULT CGang::ApplyMapping(GANG_MAPPINGMODE mode) {
  HRESULT hr = S_OK;
  if (mode == GANG_MAPPINGMODE_ABSOLUTE) hr = ApplyAbsoluteMapping();
  else if (mode == GANG_MAPPINGMODE_RELATIVE) hr = ApplyRelativeMapping();
  m_eMode.store(mode);  // kept also when the mapping failed
  return hr;
}

HRESULT CGang::ApplyAbsoluteMapping() {
  double down = 2147483647.0, up = 2147483647.0;
  for (auto& [id, group] : m_members) {
    bool isSwitch = false;
    HRESULT hr = Classify(group, &isSwitch);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || isSwitch) continue;
    double c = 0.0;
    (void)group->GetCurrentValue(&c);
    down = std::min(down, c);
    up = std::min(up, 1.0 - c);
  }
  for (auto& [id, group] : m_members) {
    bool isSwitch = false;
    HRESULT hr = Classify(group, &isSwitch);
    if (FAILED(hr)) return hr;
    if (hr != S_OK) continue;
    if (isSwitch) {
      (void)SetSwitchRange(group);
      continue;
    }
    double c = 0.0;
    (void)group->GetCurrentValue(&c);
    (void)group->SetMappedMin(c - down);
    (void)group->SetMappedMax(c + up);
  }
  return S_OK;
}

HRESULT CGang::ApplyRelativeMapping() {
  IParamConnectionGroup* leader = nullptr;
  double bestTop = -1.0, bestCurrent = -1.0;
  for (auto& [id, group] : m_members) {
    bool isSwitch = false;
    HRESULT hr = Classify(group, &isSwitch);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || isSwitch) continue;
    double lo = 0, hi = 0;
    if (FAILED(MappedRange(group, &lo, &hi)) || lo == hi) continue;
    double c = 0.0;
    (void)group->GetCurrentValue(&c);
    const double top = std::max(lo, hi);
    if (top > bestTop || (top == bestTop && c >= bestCurrent)) {
      leader = group;
      bestTop = top;
      bestCurrent = c;
    }
  }
  if (leader == nullptr) return S_OK;

  double lo = 0, hi = 0;
  (void)MappedRange(leader, &lo, &hi);
  const bool reversed = lo > hi;
  (void)leader->SetMappedMin(reversed ? 1.0 : 0.0);
  (void)leader->SetMappedMax(reversed ? 0.0 : 1.0);
  for (auto& [id, group] : m_members) {
    if (group == leader) continue;
    bool isSwitch = false;
    HRESULT hr = Classify(group, &isSwitch);
    if (FAILED(hr)) return hr;
    if (hr != S_OK) continue;
    if (isSwitch) {
      (void)SetSwitchRange(group);
      continue;
    }
    double top = 0.0;
    (void)ComputeRelativeMax(leader, group, &top);
    (void)group->SetMappedMin(0.0);
    (void)group->SetMappedMax(top);
  }
  return S_OK;
}

// ---- membership ------------------------------------------------------------------------------

HRESULT CGang::Attach(IParamConnectionGroup* pGroup) {
  if (pGroup == nullptr) return E_POINTER;
  kv::ComPtr<IParamGang> current;
  HRESULT hr = pGroup->GetGang(&current);
  if (FAILED(hr)) return hr;
  if (current) return E_INVALIDARG;
  GUID id = GUID_NULL;
  hr = pGroup->GetID(&id);
  if (FAILED(hr)) return hr;

  CCritSecLock lock(m_cs);
  if (m_members.count(id) != 0) return E_INVALIDARG;
  try {
    m_members.emplace(id, pGroup);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  IParamGang* self = this;
  for (auto it = m_members.begin(); it != m_members.end(); ++it) {
    hr = it->second->OnGangAdvise(pGroup, self);
    if (FAILED(hr)) {
      for (auto back = m_members.begin(); back != it; ++back) (void)back->second->OnGangUnadvise(pGroup, self);
      m_members.erase(id);
      return hr;
    }
  }
  if (FAILED(pGroup->SetGang(self))) {
    m_members.erase(id);
    return E_FAIL;
  }
  pGroup->AddRef();
  return S_OK;
}

HRESULT CGang::Advise(IParamConnectionGroup* pGroup) {
  if (pGroup == nullptr) return E_POINTER;
  kv::ComPtr<IParamGang> current;
  HRESULT hr = pGroup->GetGang(&current);
  if (FAILED(hr)) return hr;
  if (current) {
    if (SameObject(current.Get(), static_cast<IParamGang*>(this))) return S_OK;
    hr = current->Unadvise(pGroup);
    if (FAILED(hr)) return hr;
  }
  hr = Attach(pGroup);
  if (FAILED(hr)) return hr;
  CCritSecLock lock(m_cs);
  SetDirty();
  const auto mode = static_cast<GANG_MAPPINGMODE>(m_eMode.load());
  if (mode != GANG_MAPPINGMODE_CUSTOM) {
    (void)pGroup->SetMappedMin(0.0);
    (void)pGroup->SetMappedMax(1.0);
  }
  (void)ApplyMapping(mode);
  return S_OK;
}

HRESULT CGang::Unadvise(IParamConnectionGroup* pGroup) {
  if (pGroup == nullptr) return E_POINTER;
  GUID id = GUID_NULL;
  if (FAILED(pGroup->GetID(&id))) return E_FAIL;
  kv::ComPtr<IParamConnectionGroup> leaving;
  CCritSecLock lock(m_cs);
  auto it = m_members.find(id);
  if (it == m_members.end()) return E_INVALIDARG;
  leaving.Attach(it->second);  // the map's reference, given up below
  IParamGang* self = this;
  for (auto& [memberID, group] : m_members) (void)group->OnGangUnadvise(pGroup, self);
  (void)pGroup->SetGang(nullptr);
  m_members.erase(it);
  SetDirty();
  (void)ApplyMapping(static_cast<GANG_MAPPINGMODE>(m_eMode.load()));
  return S_OK;
}

HRESULT CGang::EnumParamConnectionGroups(IEnumParamConnectionGroups** ppEnum) {
  return HandOutSnapshot<IEnumParamConnectionGroups, IParamConnectionGroup>(
      m_cs, ppEnum, [&](std::vector<IParamConnectionGroup*>& snapshot) {
        for (auto& [id, group] : m_members) snapshot.push_back(group);
        return S_OK;
      });
}

// ---- propagation -----------------------------------------------------------------------------

template <class Fn>
HRESULT CGang::ForOtherMembers(IParamConnectionGroup* pGroup, Fn&& fn) {
  if (pGroup == nullptr) return E_POINTER;
  GUID source = GUID_NULL;
  if (FAILED(pGroup->GetID(&source))) return E_FAIL;
  CCritSecLock lock(m_cs);
  // A member that reacts by changing membership on this thread must not break the walk.
  std::vector<kv::ComPtr<IParamConnectionGroup>> others;
  try {
    for (auto& [id, group] : m_members)
      if (id != source) others.emplace_back(group);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (auto& member : others) fn(member.Get());
  return S_OK;
}

HRESULT CGang::PropagateValue(IParamConnectionGroup* pGroup, double dValue) {
  return ForOtherMembers(pGroup, [&](IParamConnectionGroup* member) {
    double mapped = 0.0;
    if (SUCCEEDED(MapGangValue(pGroup, member, dValue, &mapped))) (void)member->Notify(nullptr, mapped);
  });
}

HRESULT CGang::PropagatePunchIn(IParamConnectionGroup* pGroup, LONGLONG refTimeStart, PUNCH_TYPE ePunch) {
  return ForOtherMembers(pGroup, [&](IParamConnectionGroup* member) { (void)member->PunchIn(nullptr, refTimeStart, ePunch); });
}

HRESULT CGang::PropagatePunchOut(IParamConnectionGroup* pGroup, LONGLONG refTimeEnd, PUNCH_TYPE ePunch) {
  return ForOtherMembers(pGroup, [&](IParamConnectionGroup* member) { (void)member->PunchOut(nullptr, refTimeEnd, ePunch); });
}

// ---- persistence -----------------------------------------------------------------------------

HRESULT CGang::GetSizeMaxVersion(DWORD tag, ULONGLONG* size) {
  if (size == nullptr) return E_POINTER;
  *size = 0;
  if ((tag & 0xFFFF) != 0) return STG_E_INVALIDPARAMETER;
  CCritSecLock lock(m_cs);
  *size = m_data.size() + (m_hasName ? 2 * (m_name.size() + 1) : 0) + kMinGangRecord;
  return S_OK;
}

HRESULT CGang::SaveVersion(DWORD tag, IStream* stream, ULONGLONG* written, BOOL clearDirty) {
  if (stream == nullptr || written == nullptr) return STG_E_INVALIDPOINTER;
  *written = 0;
  if ((tag & 0xFFFF) != 0) return STG_E_INVALIDPARAMETER;
  CCritSecLock lock(m_cs);
  BYTE mode[4];
  kv::le::Put32(mode, static_cast<DWORD>(m_eMode.load()));
  std::vector<BYTE> name;
  try {
    if (m_hasName) {
      name.resize(2 * (m_name.size() + 1));
      for (size_t i = 0; i < m_name.size(); ++i) kv::le::Put16(&name[2 * i], m_name[i]);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ULONG n = 0;
  HRESULT hr = WriteStreamBlock(stream, sizeof(mode), mode, &n, TRUE);
  if (FAILED(hr)) return hr;
  *written += n;
  hr = WriteStreamBlock(stream, static_cast<ULONG>(name.size()), name.data(), &n, TRUE);
  if (FAILED(hr)) return hr;
  *written += n;
  hr = WriteStreamBlock(stream, static_cast<ULONG>(m_data.size()), m_data.data(), &n, TRUE);
  if (FAILED(hr)) return hr;
  *written += n;
  if (clearDirty == 1) SetDirty(false);
  return S_OK;
}

HRESULT CGang::LoadVersion(DWORD tag, IStream* stream, ULONGLONG remaining) {
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  if ((tag & 0xFFFF) != 0) return STG_E_INVALIDPARAMETER;
  if (remaining < kMinGangRecord) return STG_E_READFAULT;
  CCritSecLock lock(m_cs);
  BYTE raw[4];
  HRESULT hr = ReadStreamBlock(stream, sizeof(raw), raw, nullptr, TRUE);
  if (FAILED(hr)) return hr;
  const auto mode = static_cast<std::int32_t>(kv::le::Get32(raw));
  remaining -= 8;

  // The two blocks of stored length, each bounded by what is left of the record.
  std::vector<BYTE> blocks[2];
  for (auto& block : blocks) {
    if (remaining < 4) return STG_E_READFAULT;
    hr = ReadStreamBlock(stream, sizeof(raw), raw, nullptr, FALSE);
    if (FAILED(hr)) return hr;
    remaining -= 4;
    const DWORD count = kv::le::Get32(raw);
    if (count > remaining) return STG_E_READFAULT;
    try {
      block.resize(count);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (count > 0) {
      hr = ReadStreamBlock(stream, count, block.data(), nullptr, FALSE);
      if (FAILED(hr)) return hr;
    }
    remaining -= count;
  }
  std::u16string name;
  if (!blocks[0].empty()) {
    hr = DecodeStoredName(blocks[0].data(), static_cast<DWORD>(blocks[0].size()), &name);
    if (FAILED(hr)) return hr;
  }
  m_eMode.store(mode);
  m_name = std::move(name);
  m_hasName = !m_name.empty();
  m_data = std::move(blocks[1]);
  SetDirty(false);
  return S_OK;
}

// ==== CGangs ================================================================================

CGangs::CGangs(IUnknown* outer) : ComObject(outer, &AutomationModule()), CAutomationPersist(1, 1, 0) {
  SetPersistLock(&m_cs);
}

HRESULT CGangs::FinalConstruct() { return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pMarshaler); }

HRESULT CGangs::QueryExtraInterface(REFIID iid, void** ppv) {
  // Reached only through the inner unknown: the document saves and loads the collection.
  if (iid == IID_IPersistStreamInit) return Hand(static_cast<IPersistStreamInit*>(this), ppv);
  if (iid == IID_IMarshal && m_pMarshaler) return m_pMarshaler->QueryInterface(iid, ppv);
  return ComObject::QueryExtraInterface(iid, ppv);
}

CGangs::~CGangs() {
  std::vector<kv::ComPtr<CGang>> listed;
  std::set<CGang*> held;
  {
    CCritSecLock lock(m_cs);
    for (auto& [id, gang] : m_gangs) listed.emplace_back(gang);
    for (CGang* gang : m_held) {
      if (std::none_of(listed.begin(), listed.end(), [&](auto& g) { return g.Get() == gang; }))
        listed.emplace_back(gang);
    }
    m_gangs.clear();
    held.swap(m_held);
  }
  // Gangs and their groups hold each other: the gangs let go, and forget this collection.
  for (auto& gang : listed) gang->OwnerGone();
  for (CGang* gang : held) gang->Release();
  listed.clear();
  if (m_pMarshaler) m_pMarshaler->Release();
}

void CGangs::Forget(CGang* gang) {
  CCritSecLock lock(m_cs);
  for (auto it = m_gangs.begin(); it != m_gangs.end(); ++it) {
    if (it->second == gang) {
      m_gangs.erase(it);
      SetDirty();
      return;
    }
  }
}

HRESULT CGangs::CreateGang(const GUID* id, LPWSTR name, bool counted, kv::ComPtr<CGang>* out) {
  if (id != nullptr && *id != GUID_NULL) {
    CCritSecLock lock(m_cs);
    if (m_gangs.count(*id) != 0) return E_INVALIDARG;
  }
  CGang* raw = nullptr;
  HRESULT hr = kv::NewComObject(&raw);
  if (FAILED(hr)) return hr;
  kv::ComPtr<CGang> gang;
  gang.Attach(raw);
  gang->SetOwner(this, counted);
  GUID gangID = GUID_NULL;
  if (id != nullptr && *id != GUID_NULL) {
    gangID = *id;
  } else {
    hr = CoCreateGuid(&gangID);
    if (FAILED(hr)) return hr;
  }
  gang->SetID(gangID);
  if (name != nullptr) {
    hr = gang->SetName(name);
    if (FAILED(hr)) return hr;
    gang->SetDirty(false);
  }
  {
    CCritSecLock lock(m_cs);
    if (m_gangs.count(gangID) != 0) return E_INVALIDARG;
    try {
      m_gangs.emplace(gangID, gang.Get());
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  SetDirty();
  *out = gang;
  return S_OK;
}

HRESULT CGangs::Create(GUID* pID, LPWSTR pwsz, IParamGang** ppObject) {
  if (ppObject == nullptr) return E_POINTER;
  *ppObject = nullptr;
  kv::ComPtr<CGang> gang;
  HRESULT hr = CreateGang(pID, pwsz, true, std::addressof(gang));
  if (FAILED(hr)) return hr;
  return gang->QueryInterface(IID_IParamGang, reinterpret_cast<void**>(ppObject));
}

HRESULT CGangs::Delete(IParamGang* pObject) {
  if (pObject == nullptr) return E_POINTER;
  GUID id = GUID_NULL;
  HRESULT hr = pObject->GetID(&id);
  if (FAILED(hr)) return hr;
  kv::ComPtr<CGang> gang;
  {
    CCritSecLock lock(m_cs);
    auto it = m_gangs.find(id);
    if (it == m_gangs.end()) return E_FAIL;
    gang = it->second;
    m_gangs.erase(it);
    SetDirty();
  }
  // No walk of the collection reaches the gang any more, so nothing would take its members out:
  // they leave now, or gang and members would hold each other, and the document, for ever.
  gang->UnadviseAll();
  return S_OK;
}

HRESULT CGangs::Enum(IEnumParamGangs** ppEnum) {
  return HandOutSnapshot<IEnumParamGangs, IParamGang>(m_cs, ppEnum, [&](std::vector<IParamGang*>& snapshot) {
    snapshot.reserve(m_gangs.size());
    for (auto& [id, gang] : m_gangs) snapshot.push_back(gang);
    return S_OK;
  });
}

HRESULT CGangs::Find(GUID* pID, IParamGang** ppObject) {
  if (pID == nullptr || ppObject == nullptr) return E_POINTER;
  CCritSecLock lock(m_cs);
  auto it = m_gangs.find(*pID);
  if (it == m_gangs.end()) return S_FALSE;
  IParamGang* gang = it->second;
  gang->AddRef();
  *ppObject = gang;
  return S_OK;
}

HRESULT CGangs::TakeGangs(std::vector<kv::ComPtr<CGang>>* gangs) {
  CCritSecLock lock(m_cs);
  try {
    for (auto& [id, gang] : m_gangs) gangs->emplace_back(gang);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// ---- persistence -----------------------------------------------------------------------------

HRESULT CGangs::IsDirty() {
  if (Dirty()) return S_OK;
  std::vector<kv::ComPtr<CGang>> gangs;
  HRESULT hr = TakeGangs(&gangs);
  if (FAILED(hr)) return hr;
  for (auto& gang : gangs)
    if (gang->IsDirty() == S_OK) return S_OK;
  return S_FALSE;
}

HRESULT CGangs::GetSizeMaxVersion(DWORD tag, ULONGLONG* size) {
  if (size == nullptr) return E_POINTER;
  *size = 0;
  const WORD version = static_cast<WORD>(tag & 0xFFFF);
  if (version > 1) return STG_E_INVALIDPARAMETER;
  if (version == 0) return S_OK;
  std::vector<kv::ComPtr<CGang>> gangs;
  HRESULT hr = TakeGangs(&gangs);
  if (FAILED(hr)) return hr;
  ULONGLONG total = 4;
  for (auto& gang : gangs) {
    ULONGLONG one = 0;
    hr = gang->GetSizeMaxVersion(0, &one);
    if (FAILED(hr)) return hr;
    if (one != 0) total += one + 16;
  }
  *size = total;
  return S_OK;
}

HRESULT CGangs::SaveVersion(DWORD tag, IStream* stream, ULONGLONG* written, BOOL clearDirty) {
  if (stream == nullptr || written == nullptr) return STG_E_INVALIDPOINTER;
  *written = 0;
  const WORD version = static_cast<WORD>(tag & 0xFFFF);
  if (version > 1) return STG_E_INVALIDPARAMETER;
  if (version == 0) return S_OK;
  std::vector<kv::ComPtr<CGang>> gangs;
  HRESULT hr = TakeGangs(&gangs);
  if (FAILED(hr)) return hr;
  CRecordCollector records;
  hr = records.Init();
  if (FAILED(hr)) return hr;
  DWORD count = 0;
  for (auto& gang : gangs) {
    bool added = false;
    hr = records.Add(gang->ID(), FALSE,
                     [&](IStream* one) {
                       ULONGLONG bytes = 0;
                       return gang->SaveVersion(0, one, &bytes, clearDirty);
                     },
                     &added);
    if (FAILED(hr)) return hr;
    if (added) ++count;
  }
  return records.WriteTo(stream, count, FALSE, written);
}

HRESULT CGangs::LoadVersion(DWORD tag, IStream* stream, ULONGLONG remaining) {
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  const WORD version = static_cast<WORD>(tag & 0xFFFF);
  if (version > 1) return STG_E_INVALIDPARAMETER;
  // Version 0 of a collection that also holds version 1 stays empty: the newest record wins.
  if (version == 0 && remaining == 0) return S_OK;
  return LoadRecords(version, stream, remaining);
}

HRESULT CGangs::LoadRecords(WORD version, IStream* stream, ULONGLONG remaining) {
  const ULONGLONG countBytes = version == 0 ? 8 : 4;
  const ULONGLONG idBytes = version == 0 ? 20 : 16;
  if (remaining < countBytes) return STG_E_READFAULT;
  BYTE raw[16];
  HRESULT hr = ReadStreamBlock(stream, 4, raw, nullptr, version == 0);
  if (FAILED(hr)) return hr;
  remaining -= countBytes;
  const DWORD count = kv::le::Get32(raw);
  if (static_cast<ULONGLONG>(count) * (idBytes + kMinGangRecord) > remaining) return STG_E_READFAULT;

  for (DWORD i = 0; i < count; ++i) {
    ULONGLONG start = 0, end = 0;
    hr = StreamPosition(stream, &start);
    if (FAILED(hr)) return hr;
    if (remaining < idBytes) return STG_E_READFAULT;
    hr = ReadStreamBlock(stream, 16, raw, nullptr, version == 0);
    if (FAILED(hr)) return hr;
    const GUID id = kv::le::GetGuid(raw);
    kv::ComPtr<CGang> gang;
    hr = CreateGang(&id, nullptr, false, std::addressof(gang));
    if (FAILED(hr)) return hr;
    {
      // The collection keeps what the load made; the gang does not keep the document.
      CCritSecLock lock(m_cs);
      try {
        m_held.insert(gang.Get());
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      gang->AddRef();
    }
    if (version == 0) hr = gang->LoadWithin(stream, remaining - idBytes);
    else hr = gang->LoadVersion(0, stream, remaining - idBytes);
    if (FAILED(hr)) return hr;
    hr = StreamPosition(stream, &end);
    if (FAILED(hr)) return hr;
    if (end - start > remaining) return STG_E_UNKNOWN;
    remaining -= end - start;
  }
  if (remaining != 0) return STG_E_UNKNOWN;
  SetDirty(false);  // what was just read matches the stream
  return S_OK;
}
