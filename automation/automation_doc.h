// CAutomationDoc: the root object of the parameter automation of one project (class
// AutomationDoc). The audio engine creates one per audio document and the sequencer creates them
// too, by class id; the object may be aggregated.
//
// It keeps the document-wide settings (automation, render and record modes, punch points, loop),
// the time server every group reads time through, the stable handles of tracks and buses, and
// runs the render cycle in which the groups' envelopes go out to their parameters. It aggregates
// the connections, groups and gangs collections and answers their interfaces as its own, and
// saves itself with both collections as one chunk.
//
// Locks: the state lock (modes, punch points, load flags, persistence), the render lock (render
// state and set, segment buffer, last window) and two leaf locks that are never held while
// calling out (time server pointer; loop settings and container handles). Groups ask the modes,
// the loop and IsRendering while holding their own locks, so those answer from atomics or leaf
// locks and never wait for a render cycle or a save that holds the render or state lock.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "automation/automation.h"
#include "automation/critsec.h"
#include "automation/module.h"
#include "automation/persist_chunk.h"
#include "platform/com/comobject.h"

class CAutomationDoc final : public kv::ComObject<IAutomationDoc, IAutomationRenderer>, public CAutomationPersist {
 public:
  explicit CAutomationDoc(IUnknown* outer);

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return ComObject::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return ComObject::AddRef(); }
  ULONG Release() override { return ComObject::Release(); }

  // ---- IAutomationDoc ----
  HRESULT SetAutomationMode(AUTOMATION_MODE eAutomationMode) override;
  HRESULT GetAutomationMode(AUTOMATION_MODE* peAutomationMode) override;
  HRESULT SetRenderMode(AUTOMATION_RENDERMODE eRenderMode) override;
  HRESULT GetRenderMode(AUTOMATION_RENDERMODE* peRenderMode) override;
  HRESULT SetLoopProperties(LONG bLoop, LONGLONG rtLoopStart, LONGLONG rtLoopEnd) override;
  HRESULT GetLoopProperties(LONG* pbLoop, LONGLONG* prtLoopStart, LONGLONG* prtLoopEnd) override;
  HRESULT SetRecordMode(AUTOMATION_RECORDMODE eAutomationRecordMode) override;
  HRESULT GetRecordMode(AUTOMATION_RECORDMODE* peAutomationRecordMode) override;
  HRESULT SetPunchIn(LONGLONG rtPunchIn) override;
  HRESULT SetPunchOut(LONGLONG rtPunchOut) override;
  HRESULT GetPunchIn(LONGLONG* prtPunchIn) override;
  HRESULT GetPunchOut(LONGLONG* prtPunchOut) override;
  HRESULT SetTimeServer(ITimeConvert* pTimeServer) override;
  HRESULT GetTimeServer(ITimeConvert** ppTimeServer) override;
  HRESULT SwapContainers(GUID* pcatidContainer, SHORT* pnSwap, INT nCount) override;
  HRESULT DeleteContainers(GUID* pcatidContainer, INT nContStart, INT nCount) override;
  HRESULT InsertContainers(GUID* pcatidContainer, INT nContStart, INT nCount) override;
  HRESULT CreateContainerHandle(GUID* catidContainer, INT nContainer, INT* pnHandle) override;
  HRESULT CreateContainerHandleAs(GUID* catidContainer, INT nContainer, INT nHandle) override;
  HRESULT GetContainerHandle(GUID* catidContainer, INT nContainer, INT* phContainer) override;
  HRESULT GetContainerNumber(GUID* catidContainer, INT nHandle, INT* pnContainer) override;
  HRESULT HandleExists(GUID* catidContainer, INT nHandle) override;
  HRESULT ContainerExists(GUID* catidContainer, INT nContainer) override;
  HRESULT GetHandleMapSize(GUID* catidContainer, UINT* pnSize) override;
  HRESULT GetHandleMapPair(GUID* catidContainer, UINT ix, INT* pnContainer, INT* phHandl) override;

  // ---- IAutomationRenderer ----
  HRESULT Begin(LONGLONG rtBegin) override;
  HRESULT End() override;
  HRESULT Send(LONGLONG rtBegin, LONGLONG rtEnd, SEND_TYPE eSendType) override;
  HRESULT IsRendering() override;
  HRESULT IsRenderingGroup(IParamConnectionGroup* pGroup) override;
  HRESULT AddRenderGroup(IParamConnectionGroup* pGroup) override;

  // ---- persistence (version 1; version 0 is read) ----
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override;
  HRESULT InitNew() override;
  HRESULT LoadVersion(DWORD tag, IStream* stream, ULONGLONG remaining) override;
  HRESULT SaveVersion(DWORD tag, IStream* stream, ULONGLONG* written, BOOL clearDirty) override;
  HRESULT GetSizeMaxVersion(DWORD tag, ULONGLONG* size) override;

 protected:
  // Makes the marshaler, the aggregated collections and the segment buffer.
  HRESULT FinalConstruct() override;
  void FinalRelease() override;
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override;

 public:
  ~CAutomationDoc() override;

 private:
  enum : std::int32_t { kIdle = 0, kRendering = 1, kEnding = 2 };
  // The category of a container: the track map, a fixed base, GUID_NULL, or unknown.
  enum class Category { kTrack, kFixed, kNull, kUnknown };
  static Category Classify(const GUID& category, INT* base);
  HRESULT Persistent(REFIID iid, IPersistStreamInit** persist, IUnknown* inner);
  // Every group of the groups collection drops the envelope data it received.
  HRESULT FlushAllGroups();
  // Ends the render set: EndRender on each group, then the set is emptied.
  void EndRenderSet();
  HRESULT SendToGroup(IParamConnectionGroup* group, LONGLONG rtBegin, LONGLONG rtEnd, SEND_TYPE type);
  template <class Fn>
  HRESULT ForEachGroup(Fn&& fn);
  // A saved setting: stored under the state lock, dirty when it changed.
  template <class T, class V>
  HRESULT StoreSetting(std::atomic<T>& field, V value) {
    CCritSecLock lock(m_csState);
    if (field.exchange(static_cast<T>(value)) != static_cast<T>(value)) SetDirty();
    return S_OK;
  }

  IUnknown* m_pMarshaler = nullptr;
  IUnknown* m_pConnections = nullptr;  // inner unknown of the aggregated CConnections
  IUnknown* m_pGroups = nullptr;       // inner unknown of the aggregated CConnectionGroups
  IUnknown* m_pGangs = nullptr;        // inner unknown of the aggregated CGangs

  CCritSec m_csState;
  bool m_bLoaded = false;
  bool m_bInitialised = false;
  std::atomic<std::int32_t> m_eAutomationMode{AUTOMATION_MODE_READWRITE};
  std::atomic<std::int32_t> m_eRenderMode{AUTOMATION_RENDERMODE_ALL};
  std::atomic<std::int32_t> m_eRecordMode{AUTOMATION_RECORDMODE_TOUCH};
  std::atomic<LONGLONG> m_rtPunchIn{0};
  std::atomic<LONGLONG> m_rtPunchOut{0};

  std::mutex m_loopLock;
  LONG m_bLoop = 0;
  LONGLONG m_rtLoopStart = 0;
  LONGLONG m_rtLoopEnd = 0;

  std::mutex m_timeLock;
  ITimeConvert* m_pTimeServer = nullptr;  // counted

  CCritSec m_csRender;
  std::atomic<std::int32_t> m_renderState{kIdle};
  std::set<IParamConnectionGroup*> m_renderSet;  // one reference each
  _MP_ENVELOPE_SEGMENT* m_pSegments = nullptr;
  ULONG m_cSegments = 0;
  LONGLONG m_rtLastBegin = 0;
  LONGLONG m_rtLastEnd = 0;
  SEND_TYPE m_eLastSend = SEND;

  // Under m_handleLock: the entry takes `handle`, and the index follows.
  HRESULT SetTrackHandle(std::map<INT, INT>::iterator entry, INT handle);
  // Under m_handleLock: the lowest container number holding `handle`, or end.
  std::set<std::pair<INT, INT>>::const_iterator FindTrackHandle(INT handle) const;

  std::mutex m_handleLock;
  std::map<INT, INT> m_trackHandles;  // container number -> handle (-1: none)
  std::set<std::pair<INT, INT>> m_handleIndex;  // (handle, container number) of every real handle above
  INT m_nNextTrackHandle = 100000;
};
