#include "automation/automation_doc.h"

#include <iterator>
#include <limits>
#include <new>
#include <vector>

#include "automation/connection_groups.h"
#include "automation/connections.h"
#include "automation/gangs.h"
#include "automation/stream_block.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"

namespace {

constexpr ULONG kInitialSegments = 32;
constexpr INT kNoContainer = static_cast<INT>(0x80000000u);
constexpr INT kNoHandle = -1;
constexpr INT kMaxContainer = 2047;
constexpr INT kFirstTrackHandle = 100000;
constexpr INT kLastTrackHandle = 199999;
constexpr INT kHandleRange = 100000;
constexpr LONGLONG kTimeMax = 0x7FFFFFFFFFFFFFFFLL;
// The document's own blocks: three modes (4 + 4 bytes each), two punch times (4 + 8 each).
constexpr ULONGLONG kModeBytes = 24;
constexpr ULONGLONG kPunchBytes = 24;

bool ValidContainer(INT n) { return n >= 0 && n <= kMaxContainer; }

HRESULT WriteValue(IStream* stream, const void* value, ULONG size, ULONGLONG* written) {
  ULONG n = 0;
  HRESULT hr = WriteStreamBlock(stream, size, value, &n, TRUE);
  *written += n;
  return hr;
}

}  // namespace

CAutomationDoc::CAutomationDoc(IUnknown* outer)
    : ComObject(outer, &AutomationModule()), CAutomationPersist(1, 1, 1) {
  SetPersistLock(&m_csState);
}

HRESULT CAutomationDoc::FinalConstruct() {
  HRESULT hr = CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pMarshaler);
  if (FAILED(hr)) return hr;
  hr = kv::CreateComInstance<CConnections>(GetControllingUnknown(), IID_IUnknown,
                                           reinterpret_cast<void**>(&m_pConnections));
  if (FAILED(hr)) return hr;
  hr = kv::CreateComInstance<CConnectionGroups>(GetControllingUnknown(), IID_IUnknown,
                                                reinterpret_cast<void**>(&m_pGroups));
  if (FAILED(hr)) return hr;
  hr = kv::CreateComInstance<CGangs>(GetControllingUnknown(), IID_IUnknown, reinterpret_cast<void**>(&m_pGangs));
  if (FAILED(hr)) return hr;
  if (m_pSegments == nullptr) {
    m_pSegments = static_cast<_MP_ENVELOPE_SEGMENT*>(CoTaskMemAlloc(kInitialSegments * sizeof(_MP_ENVELOPE_SEGMENT)));
    if (m_pSegments == nullptr) return E_OUTOFMEMORY;
    m_cSegments = kInitialSegments;
  }
  return S_OK;
}

void CAutomationDoc::FinalRelease() {
  std::set<IParamConnectionGroup*> rendering;
  {
    CCritSecLock lock(m_csRender);
    rendering.swap(m_renderSet);
  }
  for (IParamConnectionGroup* group : rendering) group->Release();
  // Gangs first: they and their groups hold each other, and the gangs let go.
  if (m_pGangs) m_pGangs->Release();
  m_pGangs = nullptr;
  if (m_pGroups) m_pGroups->Release();
  m_pGroups = nullptr;
  if (m_pConnections) m_pConnections->Release();
  m_pConnections = nullptr;
  if (m_pMarshaler) m_pMarshaler->Release();
  m_pMarshaler = nullptr;
  ITimeConvert* server = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_timeLock);
    server = m_pTimeServer;
    m_pTimeServer = nullptr;
  }
  if (server) server->Release();
}

CAutomationDoc::~CAutomationDoc() { CoTaskMemFree(m_pSegments); }

HRESULT CAutomationDoc::QueryExtraInterface(REFIID iid, void** ppv) {
  if (iid == IID_IPersistStream) return Hand(static_cast<IPersistStream*>(this), ppv);
  if (iid == IID_IPersistStreamInit || iid == IID_IPersist) return Hand(static_cast<IPersistStreamInit*>(this), ppv);
  if ((iid == IID_IParamConnections || iid == IID_IParamConnectionEnvelopes) && m_pConnections)
    return m_pConnections->QueryInterface(iid, ppv);
  if (iid == IID_IParamConnectionGroups && m_pGroups) return m_pGroups->QueryInterface(iid, ppv);
  if (iid == IID_IParamGangs && m_pGangs) return m_pGangs->QueryInterface(iid, ppv);
  if (iid == IID_IMarshal && m_pMarshaler) return m_pMarshaler->QueryInterface(iid, ppv);
  return ComObject::QueryExtraInterface(iid, ppv);
}

// ---- settings --------------------------------------------------------------------------------

HRESULT CAutomationDoc::SetAutomationMode(AUTOMATION_MODE eAutomationMode) { return StoreSetting(m_eAutomationMode, eAutomationMode); }

HRESULT CAutomationDoc::GetAutomationMode(AUTOMATION_MODE* peAutomationMode) {
  if (peAutomationMode == nullptr) return E_POINTER;
  *peAutomationMode = static_cast<AUTOMATION_MODE>(m_eAutomationMode.load());
  return S_OK;
}

HRESULT CAutomationDoc::SetRenderMode(AUTOMATION_RENDERMODE eRenderMode) {
  CCritSecLock lock(m_csRender);
  if (m_renderState.load() != kIdle) return E_UNEXPECTED;
  if (m_eRenderMode.exchange(eRenderMode) != eRenderMode) SetDirty();
  return S_OK;
}

HRESULT CAutomationDoc::GetRenderMode(AUTOMATION_RENDERMODE* peRenderMode) {
  if (peRenderMode == nullptr) return E_POINTER;
  *peRenderMode = static_cast<AUTOMATION_RENDERMODE>(m_eRenderMode.load());
  return S_OK;
}

HRESULT CAutomationDoc::SetLoopProperties(LONG bLoop, LONGLONG rtLoopStart, LONGLONG rtLoopEnd) {
  CCritSecLock lock(m_csRender);
  std::lock_guard<std::mutex> loop(m_loopLock);
  m_bLoop = bLoop;
  m_rtLoopStart = rtLoopStart;
  m_rtLoopEnd = rtLoopEnd;
  return S_OK;
}

HRESULT CAutomationDoc::GetLoopProperties(LONG* pbLoop, LONGLONG* prtLoopStart, LONGLONG* prtLoopEnd) {
  if (pbLoop == nullptr || prtLoopStart == nullptr || prtLoopEnd == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> loop(m_loopLock);
  *pbLoop = m_bLoop;
  *prtLoopStart = m_rtLoopStart;
  *prtLoopEnd = m_rtLoopEnd;
  return S_OK;
}

HRESULT CAutomationDoc::SetRecordMode(AUTOMATION_RECORDMODE eAutomationRecordMode) {
  if (eAutomationRecordMode < AUTOMATION_RECORDMODE_TOUCH || eAutomationRecordMode > AUTOMATION_RECORDMODE_DISABLED)
    return E_INVALIDARG;
  return StoreSetting(m_eRecordMode, eAutomationRecordMode);
}

HRESULT CAutomationDoc::GetRecordMode(AUTOMATION_RECORDMODE* peAutomationRecordMode) {
  if (peAutomationRecordMode == nullptr) return E_POINTER;
  *peAutomationRecordMode = static_cast<AUTOMATION_RECORDMODE>(m_eRecordMode.load());
  return S_OK;
}

HRESULT CAutomationDoc::SetPunchIn(LONGLONG rtPunchIn) { return StoreSetting(m_rtPunchIn, rtPunchIn); }

HRESULT CAutomationDoc::SetPunchOut(LONGLONG rtPunchOut) { return StoreSetting(m_rtPunchOut, rtPunchOut); }

HRESULT CAutomationDoc::GetPunchIn(LONGLONG* prtPunchIn) {
  if (prtPunchIn == nullptr) return E_POINTER;
  *prtPunchIn = m_rtPunchIn.load();
  return S_OK;
}

HRESULT CAutomationDoc::GetPunchOut(LONGLONG* prtPunchOut) {
  if (prtPunchOut == nullptr) return E_POINTER;
  *prtPunchOut = m_rtPunchOut.load();
  return S_OK;
}

HRESULT CAutomationDoc::SetTimeServer(ITimeConvert* pTimeServer) {
  if (pTimeServer) pTimeServer->AddRef();
  ITimeConvert* previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_timeLock);
    previous = m_pTimeServer;
    m_pTimeServer = pTimeServer;
  }
  if (previous) previous->Release();
  return S_OK;
}

HRESULT CAutomationDoc::GetTimeServer(ITimeConvert** ppTimeServer) {
  if (ppTimeServer == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_timeLock);
  *ppTimeServer = m_pTimeServer;
  if (m_pTimeServer) m_pTimeServer->AddRef();
  return S_OK;
}

// ---- container handles -----------------------------------------------------------------------

CAutomationDoc::Category CAutomationDoc::Classify(const GUID& category, INT* base) {
  *base = 0;
  if (category == CONTAINER_TRACK) return Category::kTrack;
  if (category == GUID_NULL) return Category::kNull;
  static const struct {
    const GUID* id;
    INT base;
  } kFixed[] = {{&CONTAINER_AUX, 200000},
                {&CONTAINER_MAIN, 300000},
                {&CONTAINER_QUADEX_CHANNEL, 400000},
                {&CONTAINER_QUADEX_BUS, 500000}};
  for (const auto& fixed : kFixed) {
    if (category == *fixed.id) {
      *base = fixed.base;
      return Category::kFixed;
    }
  }
  return Category::kUnknown;
}

HRESULT CAutomationDoc::SetTrackHandle(std::map<INT, INT>::iterator entry, INT handle) {
  if (entry->second == handle) return S_OK;
  try {
    if (handle != kNoHandle) m_handleIndex.emplace(handle, entry->first);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (entry->second != kNoHandle) m_handleIndex.erase({entry->second, entry->first});
  entry->second = handle;
  return S_OK;
}

std::set<std::pair<INT, INT>>::const_iterator CAutomationDoc::FindTrackHandle(INT handle) const {
  auto it = m_handleIndex.lower_bound({handle, std::numeric_limits<INT>::min()});
  return it != m_handleIndex.end() && it->first == handle ? it : m_handleIndex.end();
}

HRESULT CAutomationDoc::CreateContainerHandle(GUID* catidContainer, INT nContainer, INT* pnHandle) {
  if (catidContainer == nullptr || pnHandle == nullptr || !ValidContainer(nContainer)) return E_INVALIDARG;
  INT base = 0;
  switch (Classify(*catidContainer, &base)) {
    case Category::kFixed:
      *pnHandle = base + nContainer;
      return S_OK;
    case Category::kTrack:
      break;
    default:
      return E_INVALIDARG;
  }
  std::lock_guard<std::mutex> lock(m_handleLock);
  auto entry = m_trackHandles.find(nContainer);
  if (entry != m_trackHandles.end() && entry->second != kNoHandle) return E_INVALIDARG;
  // Handles given with CreateContainerHandleAs are in use too: the counter steps over them.
  INT handle = m_nNextTrackHandle;
  for (auto used = m_handleIndex.lower_bound({handle, std::numeric_limits<INT>::min()});
       used != m_handleIndex.end() && used->first <= handle; ++used) {
    if (used->first == handle) ++handle;
  }
  if (handle > kLastTrackHandle) return E_FAIL;
  try {
    if (entry == m_trackHandles.end()) entry = m_trackHandles.emplace(nContainer, kNoHandle).first;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = SetTrackHandle(entry, handle);
  if (FAILED(hr)) return hr;
  m_nNextTrackHandle = handle + 1;
  *pnHandle = handle;
  return S_OK;
}

HRESULT CAutomationDoc::CreateContainerHandleAs(GUID* catidContainer, INT nContainer, INT nHandle) {
  if (catidContainer == nullptr || *catidContainer != CONTAINER_TRACK || !ValidContainer(nContainer) ||
      nHandle < kFirstTrackHandle)
    return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_handleLock);
  if (FindTrackHandle(nHandle) != m_handleIndex.end()) return E_INVALIDARG;
  auto entry = m_trackHandles.find(nContainer);
  if (entry != m_trackHandles.end() && entry->second != kNoHandle) return E_INVALIDARG;
  try {
    if (entry == m_trackHandles.end()) entry = m_trackHandles.emplace(nContainer, kNoHandle).first;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return SetTrackHandle(entry, nHandle);
}

HRESULT CAutomationDoc::GetContainerHandle(GUID* catidContainer, INT nContainer, INT* phContainer) {
  if (catidContainer == nullptr || phContainer == nullptr) return E_INVALIDARG;
  if (nContainer == kNoContainer || *catidContainer == GUID_NULL) {
    *phContainer = kNoContainer;
    return S_OK;
  }
  if (!ValidContainer(nContainer)) return E_INVALIDARG;
  INT base = 0;
  switch (Classify(*catidContainer, &base)) {
    case Category::kFixed:
      *phContainer = base + nContainer;
      return S_OK;
    case Category::kTrack:
      break;
    default:
      return E_INVALIDARG;
  }
  std::lock_guard<std::mutex> lock(m_handleLock);
  auto entry = m_trackHandles.find(nContainer);
  if (entry == m_trackHandles.end()) return S_FALSE;
  *phContainer = entry->second;
  return entry->second == kNoHandle ? S_FALSE : S_OK;
}

HRESULT CAutomationDoc::GetContainerNumber(GUID* catidContainer, INT nHandle, INT* pnContainer) {
  if (catidContainer == nullptr || pnContainer == nullptr) return E_INVALIDARG;
  if (nHandle == kNoContainer || *catidContainer == GUID_NULL) {
    *pnContainer = kNoContainer;
    return S_OK;
  }
  INT base = 0;
  switch (Classify(*catidContainer, &base)) {
    case Category::kFixed:
      if (nHandle < base || nHandle >= base + kHandleRange) return E_INVALIDARG;
      *pnContainer = nHandle - base;
      return S_OK;
    case Category::kTrack:
      break;
    default:
      return E_INVALIDARG;
  }
  if (nHandle < kFirstTrackHandle || nHandle > kLastTrackHandle) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_handleLock);
  auto found = FindTrackHandle(nHandle);
  if (found == m_handleIndex.end()) return E_INVALIDARG;
  *pnContainer = found->second;
  return S_OK;
}

HRESULT CAutomationDoc::HandleExists(GUID* catidContainer, INT nHandle) {
  if (catidContainer == nullptr) return E_INVALIDARG;
  INT base = 0;
  switch (Classify(*catidContainer, &base)) {
    case Category::kFixed:
      return nHandle >= base && nHandle < base + kHandleRange ? S_OK : E_INVALIDARG;
    case Category::kTrack:
      break;
    default:
      return E_INVALIDARG;
  }
  if (nHandle < kFirstTrackHandle || nHandle > kLastTrackHandle) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_handleLock);
  return FindTrackHandle(nHandle) != m_handleIndex.end() ? S_OK : S_FALSE;
}

HRESULT CAutomationDoc::ContainerExists(GUID* catidContainer, INT nContainer) {
  if (catidContainer == nullptr || !ValidContainer(nContainer)) return E_INVALIDARG;
  INT base = 0;
  switch (Classify(*catidContainer, &base)) {
    case Category::kFixed:
      return S_OK;
    case Category::kTrack: {
      std::lock_guard<std::mutex> lock(m_handleLock);
      return m_trackHandles.count(nContainer) != 0 ? S_OK : S_FALSE;
    }
    default:
      return E_INVALIDARG;
  }
}

HRESULT CAutomationDoc::GetHandleMapSize(GUID* catidContainer, UINT* pnSize) {
  if (catidContainer == nullptr || pnSize == nullptr) return E_POINTER;
  if (*catidContainer == CONTAINER_TRACK) {
    std::lock_guard<std::mutex> lock(m_handleLock);
    *pnSize = static_cast<UINT>(m_trackHandles.size());
  } else if (*catidContainer == CONTAINER_MAIN || *catidContainer == CONTAINER_AUX) {
    *pnSize = 0;  // their handles are arithmetic: the maps stay empty
  }
  return S_OK;
}

HRESULT CAutomationDoc::GetHandleMapPair(GUID* catidContainer, UINT ix, INT* pnContainer, INT* phHandl) {
  if (catidContainer == nullptr || pnContainer == nullptr || phHandl == nullptr) return E_POINTER;
  if (*catidContainer == CONTAINER_TRACK) {
    std::lock_guard<std::mutex> lock(m_handleLock);
    if (ix >= m_trackHandles.size()) return E_INVALIDARG;
    auto entry = m_trackHandles.begin();
    std::advance(entry, ix);
    *pnContainer = entry->first;
    *phHandl = entry->second;
    return S_OK;
  }
  if (*catidContainer == CONTAINER_MAIN || *catidContainer == CONTAINER_AUX) return E_INVALIDARG;
  return S_OK;
}

HRESULT CAutomationDoc::InsertContainers(GUID* pcatidContainer, INT nContStart, INT nCount) {
  if (pcatidContainer == nullptr || nCount < 1) return E_INVALIDARG;
  if (*pcatidContainer != CONTAINER_TRACK) return S_OK;
  std::lock_guard<std::mutex> lock(m_handleLock);
  if (m_trackHandles.empty()) return S_OK;
  // From the highest number down; entries added above the walk do not disturb it.
  for (auto it = std::prev(m_trackHandles.end()); it->first >= nContStart; --it) {
    const LONGLONG target = static_cast<LONGLONG>(it->first) + nCount;
    if (it->second != kNoHandle && target < kMaxContainer) {  // else it stays where it is
      std::map<INT, INT>::iterator moved;
      try {
        moved = m_trackHandles.emplace(static_cast<INT>(target), kNoHandle).first;
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      const HRESULT hr = SetTrackHandle(moved, it->second);
      if (FAILED(hr)) return hr;
      SetTrackHandle(it, kNoHandle);
    }
    if (it == m_trackHandles.begin()) break;
  }
  return S_OK;
}

HRESULT CAutomationDoc::DeleteContainers(GUID* pcatidContainer, INT nContStart, INT nCount) {
  if (pcatidContainer == nullptr || nCount < 1) return E_INVALIDARG;
  if (*pcatidContainer != CONTAINER_TRACK) return S_OK;
  std::lock_guard<std::mutex> lock(m_handleLock);
  auto first = m_trackHandles.find(nContStart);
  if (first == m_trackHandles.end()) return E_INVALIDARG;
  const LONGLONG follower = static_cast<LONGLONG>(nContStart) + nCount;
  auto second = follower > kMaxContainer ? m_trackHandles.end() : m_trackHandles.find(static_cast<INT>(follower));
  for (; first != m_trackHandles.end() && first->first < kMaxContainer; ++first) {
    HRESULT hr = S_OK;
    if (second == m_trackHandles.end() || second->first >= kMaxContainer) {
      hr = SetTrackHandle(first, kNoHandle);
    } else {
      hr = SetTrackHandle(first, second->second);
      ++second;
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CAutomationDoc::SwapContainers(GUID* pcatidContainer, SHORT* pnSwap, INT nCount) {
  if (pcatidContainer == nullptr || pnSwap == nullptr || nCount < 1) return E_INVALIDARG;
  if (*pcatidContainer != CONTAINER_TRACK) return S_OK;
  std::lock_guard<std::mutex> lock(m_handleLock);
  std::vector<INT> handles;
  try {
    handles.reserve(static_cast<size_t>(nCount));
    for (INT i = 0; i < nCount; ++i) {
      auto entry = m_trackHandles.find(i);
      if (entry == m_trackHandles.end()) return E_FAIL;
      handles.push_back(entry->second);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (INT i = 0; i < nCount; ++i) {
    auto target = m_trackHandles.find(pnSwap[i]);
    if (target == m_trackHandles.end()) return E_FAIL;
    const HRESULT hr = SetTrackHandle(target, handles[static_cast<size_t>(i)]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---- render cycle ----------------------------------------------------------------------------

template <class Fn>
HRESULT CAutomationDoc::ForEachGroup(Fn&& fn) {
  if (m_pGroups == nullptr) return E_UNEXPECTED;
  kv::ComPtr<IParamConnectionGroups> groups;
  HRESULT hr = m_pGroups->QueryInterface(IID_IParamConnectionGroups, groups.AsOut());
  if (FAILED(hr)) return hr;
  kv::ComPtr<IEnumParamConnectionGroups> all;
  hr = groups->Enum(&all);
  if (FAILED(hr)) return hr;
  for (;;) {
    kv::ComPtr<IParamConnectionGroup> group;
    if (all->Next(1, &group, nullptr) != S_OK || !group) return S_OK;
    fn(group.Get());
  }
}

HRESULT CAutomationDoc::FlushAllGroups() {
  return ForEachGroup([](IParamConnectionGroup* group) { (void)group->FlushEnvelope(nullptr, 0, kTimeMax); });
}

void CAutomationDoc::EndRenderSet() {
  for (IParamConnectionGroup* group : m_renderSet) {
    (void)group->EndRender();
    group->Release();
  }
  m_renderSet.clear();
}

HRESULT CAutomationDoc::SendToGroup(IParamConnectionGroup* group, LONGLONG rtBegin, LONGLONG rtEnd, SEND_TYPE type) {
  ULONG count = m_cSegments;
  HRESULT hr = group->SendEnvelope(rtBegin, rtEnd, &count, &m_pSegments, type);
  if (count > m_cSegments) m_cSegments = count;
  return hr;
}

HRESULT CAutomationDoc::Begin(LONGLONG rtBegin) {
  CCritSecLock lock(m_csRender);
  if (m_renderState.load() != kIdle || !m_renderSet.empty()) return E_UNEXPECTED;
  const auto mode = static_cast<AUTOMATION_MODE>(m_eAutomationMode.load());
  if (mode == AUTOMATION_MODE_LIVE) {
    m_renderState.store(kRendering);
    return S_OK;
  }
  if (mode != AUTOMATION_MODE_READWRITE) return E_UNEXPECTED;
  if (m_pSegments == nullptr) return E_OUTOFMEMORY;
  kv::ComPtr<ITimeConvert> server;
  HRESULT hr = GetTimeServer(&server);
  if (FAILED(hr)) return hr;
  if (!server) return E_UNEXPECTED;
  LONGLONG now = 0;
  hr = server->GetMidiRefTime(&now);
  if (FAILED(hr)) return hr;

  hr = FlushAllGroups();
  if (FAILED(hr)) return hr;

  // Every group with an envelope connection takes part.
  kv::ComPtr<IParamConnectionEnvelopes> envelopes;
  hr = m_pConnections->QueryInterface(IID_IParamConnectionEnvelopes, envelopes.AsOut());
  kv::ComPtr<IEnumParamConnectionEnvelopes> list;
  if (SUCCEEDED(hr)) hr = envelopes->Enum(&list);
  if (FAILED(hr)) return hr;
  for (;;) {
    kv::ComPtr<IParamConnectionEnvelope> envelope;
    if (list->Next(1, &envelope, nullptr) != S_OK || !envelope) break;
    kv::ComPtr<IParamConnectionGroup> group;
    hr = envelope->GetConnectionGroup(&group);
    if (FAILED(hr)) {
      // A failed start leaves nothing rendering, so the next Begin is not refused.
      EndRenderSet();
      return hr;
    }
    if (!group || m_renderSet.count(group.Get()) != 0) continue;
    if (group->InitRender() != S_OK) continue;
    try {
      m_renderSet.insert(group.Get());
    } catch (const std::bad_alloc&) {
      (void)group->EndRender();
      EndRenderSet();
      return E_OUTOFMEMORY;
    }
    group->AddRef();
  }

  (void)ForEachGroup([&](IParamConnectionGroup* group) { (void)group->SetNow(now, rtBegin); });
  m_rtLastBegin = m_rtLastEnd = 0;
  m_eLastSend = SEND;
  m_renderState.store(kRendering);
  return m_renderSet.empty() ? S_FALSE : S_OK;
}

HRESULT CAutomationDoc::Send(LONGLONG rtBegin, LONGLONG rtEnd, SEND_TYPE eSendType) {
  CCritSecLock lock(m_csRender);
  if (m_renderState.load() != kRendering) return E_UNEXPECTED;
  for (IParamConnectionGroup* group : m_renderSet) (void)SendToGroup(group, rtBegin, rtEnd, eSendType);
  m_rtLastBegin = rtBegin;
  m_rtLastEnd = rtEnd;
  m_eLastSend = eSendType;
  return S_OK;
}

HRESULT CAutomationDoc::End() {
  CCritSecLock lock(m_csRender);
  m_renderState.store(kEnding);
  EndRenderSet();
  HRESULT hr = FlushAllGroups();
  if (FAILED(hr)) return hr;
  m_renderState.store(kIdle);
  m_rtLastBegin = m_rtLastEnd = 0;
  m_eLastSend = SEND;
  return S_OK;
}

HRESULT CAutomationDoc::IsRendering() { return m_renderState.load() == kRendering ? S_OK : S_FALSE; }

HRESULT CAutomationDoc::IsRenderingGroup(IParamConnectionGroup* pGroup) {
  CCritSecLock lock(m_csRender);
  return m_renderSet.count(pGroup) != 0 ? S_OK : S_FALSE;
}

HRESULT CAutomationDoc::AddRenderGroup(IParamConnectionGroup* pGroup) {
  if (pGroup == nullptr) return E_POINTER;
  CCritSecLock lock(m_csRender);
  if (m_renderState.load() != kRendering) return E_UNEXPECTED;
  HRESULT hr = pGroup->InitRender();
  if (hr != S_OK) return hr;
  // The group catches up with the window the others already have.
  hr = SendToGroup(pGroup, m_rtLastBegin, m_rtLastEnd, m_eLastSend);
  if (FAILED(hr)) return hr;
  if (m_renderSet.count(pGroup) != 0) return S_FALSE;
  try {
    m_renderSet.insert(pGroup);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  pGroup->AddRef();
  return S_OK;
}

// ---- persistence -----------------------------------------------------------------------------

HRESULT CAutomationDoc::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_AutomationDoc;
  return S_OK;
}

HRESULT CAutomationDoc::Persistent(REFIID iid, IPersistStreamInit** persist, IUnknown* inner) {
  *persist = nullptr;
  if (inner == nullptr) return E_UNEXPECTED;
  return inner->QueryInterface(iid, reinterpret_cast<void**>(persist));
}

HRESULT CAutomationDoc::IsDirty() {
  CCritSecLock lock(m_csState);
  if (Dirty()) return S_OK;
  for (IUnknown* inner : {m_pGroups, m_pGangs}) {
    kv::ComPtr<IPersistStreamInit> persist;
    if (SUCCEEDED(Persistent(IID_IPersistStreamInit, &persist, inner)) && persist->IsDirty() == S_OK)
      return S_OK;
  }
  return S_FALSE;
}

HRESULT CAutomationDoc::InitNew() {
  CCritSecLock lock(m_csState);
  if (m_bLoaded || m_bInitialised) return E_UNEXPECTED;
  for (IUnknown* inner : {m_pGroups, m_pGangs}) {
    kv::ComPtr<IPersistStreamInit> persist;
    HRESULT hr = Persistent(IID_IPersistStreamInit, &persist, inner);
    if (SUCCEEDED(hr)) hr = persist->InitNew();
    if (FAILED(hr)) return hr;
  }
  SetDirty(false);
  m_bInitialised = true;
  return S_OK;
}

HRESULT CAutomationDoc::GetSizeMaxVersion(DWORD tag, ULONGLONG* size) {
  if (size == nullptr) return E_POINTER;
  *size = 0;
  if ((tag & 0xFFFF) != 1) return STG_E_INVALIDPARAMETER;
  ULONGLONG total = kModeBytes + kPunchBytes;
  for (IUnknown* inner : {m_pGangs, m_pGroups}) {
    kv::ComPtr<IPersistStreamInit> persist;
    HRESULT hr = Persistent(IID_IPersistStreamInit, &persist, inner);
    ULARGE_INTEGER one{};
    if (SUCCEEDED(hr)) hr = persist->GetSizeMax(&one);
    if (FAILED(hr)) return hr;
    total += one.QuadPart;
  }
  *size = total;
  return S_OK;
}

HRESULT CAutomationDoc::SaveVersion(DWORD tag, IStream* stream, ULONGLONG* written, BOOL clearDirty) {
  if (stream == nullptr || written == nullptr) return STG_E_INVALIDPOINTER;
  *written = 0;
  if ((tag & 0xFFFF) != 1) return STG_E_INVALIDPARAMETER;
  BYTE automation[4], record[4], render[4], punchIn[8], punchOut[8];
  kv::le::Put32(automation, static_cast<DWORD>(m_eAutomationMode.load()));
  kv::le::Put32(record, static_cast<DWORD>(m_eRecordMode.load()));
  kv::le::Put32(render, static_cast<DWORD>(m_eRenderMode.load()));
  kv::le::Put64(punchIn, static_cast<ULONGLONG>(m_rtPunchIn.load()));
  kv::le::Put64(punchOut, static_cast<ULONGLONG>(m_rtPunchOut.load()));
  HRESULT hr = WriteValue(stream, automation, 4, written);
  if (SUCCEEDED(hr)) hr = WriteValue(stream, record, 4, written);
  if (SUCCEEDED(hr)) hr = WriteValue(stream, render, 4, written);
  if (SUCCEEDED(hr)) hr = WriteValue(stream, punchIn, 8, written);
  if (SUCCEEDED(hr)) hr = WriteValue(stream, punchOut, 8, written);
  if (FAILED(hr)) return hr;
  // The collections' bytes are measured by position, so the document may sit inside a longer stream.
  ULONGLONG before = 0, after = 0;
  hr = StreamPosition(stream, &before);
  if (FAILED(hr)) return hr;
  for (IUnknown* inner : {m_pGangs, m_pGroups}) {
    kv::ComPtr<IPersistStreamInit> persist;
    hr = Persistent(IID_IPersistStreamInit, &persist, inner);
    if (SUCCEEDED(hr)) hr = persist->Save(stream, clearDirty);
    if (FAILED(hr)) return hr;
  }
  hr = StreamPosition(stream, &after);
  if (FAILED(hr)) return hr;
  *written += after - before;
  return S_OK;
}

HRESULT CAutomationDoc::LoadVersion(DWORD tag, IStream* stream, ULONGLONG remaining) {
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  const WORD version = static_cast<WORD>(tag & 0xFFFF);
  if (version > 1) return STG_E_INVALIDPARAMETER;
  if (m_bLoaded || m_bInitialised) return E_UNEXPECTED;
  const ULONGLONG own = kModeBytes + (version == 1 ? kPunchBytes : 0);
  if (remaining < own) return STG_E_READFAULT;
  BYTE automation[4], record[4], render[4], punchIn[8] = {}, punchOut[8] = {};
  HRESULT hr = ReadStreamBlock(stream, 4, automation, nullptr, TRUE);
  if (SUCCEEDED(hr)) hr = ReadStreamBlock(stream, 4, record, nullptr, TRUE);
  if (SUCCEEDED(hr)) hr = ReadStreamBlock(stream, 4, render, nullptr, TRUE);
  if (SUCCEEDED(hr) && version == 1) hr = ReadStreamBlock(stream, 8, punchIn, nullptr, TRUE);
  if (SUCCEEDED(hr) && version == 1) hr = ReadStreamBlock(stream, 8, punchOut, nullptr, TRUE);
  if (FAILED(hr)) return hr;
  m_eAutomationMode.store(static_cast<std::int32_t>(kv::le::Get32(automation)));
  m_eRenderMode.store(static_cast<std::int32_t>(kv::le::Get32(render)));
  m_eRecordMode.store(AUTOMATION_RECORDMODE_TOUCH);  // a take always starts in touch mode
  m_rtPunchIn.store(static_cast<LONGLONG>(kv::le::Get64(punchIn)));
  m_rtPunchOut.store(static_cast<LONGLONG>(kv::le::Get64(punchOut)));

  // The gangs come first: the groups' records name the gangs they belong to.
  ULONGLONG left = remaining - own;
  for (IUnknown* inner : {m_pGangs, m_pGroups}) {
    kv::ComPtr<IPersistStreamInit> persist;
    hr = Persistent(IID_IPersistStreamInit, &persist, inner);
    if (FAILED(hr)) return hr;
    ULONGLONG start = 0, end = 0;
    hr = StreamPosition(stream, &start);
    if (FAILED(hr)) return hr;
    hr = static_cast<CAutomationPersist*>(persist.Get())->LoadWithin(stream, left);
    if (FAILED(hr)) return hr;
    hr = StreamPosition(stream, &end);
    if (FAILED(hr)) return hr;
    if (end - start > left) return STG_E_UNKNOWN;
    left -= end - start;
  }
  if (left != 0) return STG_E_UNKNOWN;
  SetDirty(false);
  m_bLoaded = true;
  return S_OK;
}
