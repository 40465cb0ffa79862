// Effect chains: the chain (DOvChain) inside each track insert, aux loop and bus master, and the
// hosted effect (CEffect): one plug-in instance, its merge switch and one automation connection
// per plug-in parameter.
//
// Chains keep no lock: every change of the effect list tears the document's graph down first and
// reconnects it afterwards. Called on the user-interface thread; a plug-in editor may call the
// effect's callback at any time (it only talks to the automation server).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "audio/base/auddocument.h"
#include "audio/engine/filtergraph.h"
#include "audio/engine/fxfactory.h"
#include "audio/mix/fxbus.h"
#include "automation/automation.h"
#include "platform/media/mediaparams.h"
#include "platform/media/plugin/plugin.h"

class CEffect;
class DOvChain;

// One hosted plug-in. Its callback count only counts: the chain alone destroys it.
class CEffect final : public IMediaParamsUICallback {
 public:
  ~CEffect();
  // E_OUTOFMEMORY; else the failing step's code (the effect destroyed).
  static HRESULT Create(IAutomationDoc* automation, REFCLSID clsid, const GUID& containerId, int containerNumber,
                        const GUID& instance, CEffect** out);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return ++m_callbackRefs; }
  ULONG Release() override { return --m_callbackRefs; }
  HRESULT CaptureBegin(DWORD count, DWORD* indexes) override;
  HRESULT ValuesChanged(DWORD count, DWORD* indexes, float* values) override;
  HRESULT CaptureEnd(DWORD count, DWORD* indexes) override;

  // The media object when there is one, else the filter; no reference added.
  IUnknown* GetPlugInObject();
  HRESULT QueryPlugIn(REFIID iid, void** out);
  HRESULT GetAttributes(CONNECTION_ATTRIBUTES* a);
  HRESULT SetContainer(const CONNECTION_ATTRIBUTES* a);
  // The plug-in's own values on its groups' scale (-1 where it has none), and back into the
  // groups and the plug-in.
  std::vector<double> TakeSetting();
  void PutSetting(const std::vector<double>& setting);
  HRESULT MoveContainer(const CONNECTION_ATTRIBUTES* a, BOOL keepEnvelopes);
  HRESULT BindParams(BOOL bind);

  const CLSID& GetClsid() const { return m_clsid; }
  const GUID& GetInstance() const { return m_instance; }
  IBaseFilter* GetFilter() const { return m_filter; }
  IPin* GetInputPin() const { return m_in; }
  IPin* GetOutputPin() const { return m_out; }
  CMergeSwitch* GetSwitch() const { return m_switch; }
  BOOL m_bypass = FALSE;
  int GetParamCount() const { return static_cast<int>(m_params.size()); }
  IParamConnection* GetParam(int index) const { return m_params[static_cast<size_t>(index)]; }

 private:
  // A raw value of parameter `index` on the group's 0..1 scale.
  double Normalized(DWORD index, float value) const;
  CEffect() = default;
  HRESULT CreateParams(IAutomationDoc* automation);
  void ReleaseParams();
  HRESULT Punch(DWORD count, DWORD* indexes, bool in);

  CLSID m_clsid = GUID_NULL;
  GUID m_instance = GUID_NULL;
  IBaseFilter* m_filter = nullptr;
  IMediaObject* m_mediaObject = nullptr;
  IPin* m_in = nullptr;
  IPin* m_out = nullptr;
  CMergeSwitch* m_switch = nullptr;
  GUID m_containerId = GUID_NULL;
  int m_containerNumber = -1;
  std::vector<IParamConnection*> m_params;
  IMediaParams* m_mediaParams = nullptr;
  IMediaParamInfo* m_paramInfo = nullptr;
  IMediaParamsCapture* m_capture = nullptr;
  ULONG m_callbackRefs = 0;
  bool m_registered = false;
};

// An ordered chain of effects, embedded in its insert, loop or master and living as long.
class DOvChain final : public IFxChain, public CFxChainFilters {
 public:
  DOvChain(IUnknown* owner, const GUID* kind, CFxFactory* factory);
  ~DOvChain() override;
  DOvChain(const DOvChain&) = delete;
  DOvChain& operator=(const DOvChain&) = delete;

  int GetCount() override { return Count(); }
  int Count() const { return static_cast<int>(m_effects.size()); }
  HRESULT Insert(int index, FxInfo* info) override;
  BOOL Remove(int index) override;
  // TRUE with the record's name and class from the filter list; FALSE without an effect at the
  // index, or when its class is not in the list (bypass and instance written).
  BOOL GetEffectInfo(int index, FxInfo* out) override;
  BOOL GetEffect(int index, IUnknown** out) override;
  // FALSE for a destination that is no engine chain.
  BOOL Move(int from, IFxChain* dest, int to) override;
  void RemoveAll() override;
  HRESULT SetParamsBound(BOOL bound) override;
  BOOL GetBypass() override { return m_bypass; }
  void SetBypass(BOOL bypass) override;
  void TearDownGraph() override;
  void SetDocument(CAudDocument* document) override { m_document = document; }
  CAudDocument* GetDocument() override { return m_document; }
  // FALSE for an object that is no engine effect.
  BOOL AttachEffect(int index, IUnknown* effect) override;
  BOOL AttachEffect(int index, CEffect* effect);
  int GetTag() override { return m_tag; }
  void SetTag(int tag) override { m_tag = tag; }
  HRESULT GetEffectBypass(int index, BOOL* out) override;
  HRESULT SetEffectBypass(int index, BOOL bypass) override;
  HRESULT GetPlaybackInterleaveMode(int* out) override;
  HRESULT SetPlaybackInterleaveMode(int mode) override;
  HRESULT GetPlaybackInterleave(int* out) override;
  HRESULT SetPlaybackInterleave(int channels) override;
  HRESULT SetUserInterleaveMode(int mode, BOOL verify) override;

  int GetUserInterleaveMode() const { return m_userMode; }

  // The graph's view.
  HRESULT CreateSwitches() override;
  CMergeSwitch* GetInputSwitch() override { return m_inputSwitch; }
  CMergeSwitch* GetOutputSwitch() override { return m_outputSwitch; }
  BOOL IsBypassed() override { return m_bypass; }
  int GetSwitchValue() override { return m_bypass ? 1 : 0; }
  CMergeSwitch* GetEffectSwitch(int index) override;
  BOOL IsEffectBypassed(int index) override;
  IBaseFilter* GetEffectFilter(int index) override;

  CEffect* GetEffectObject(int index) { return Valid(index) ? m_effects[static_cast<size_t>(index)] : nullptr; }
  const GUID& GetKind() const { return *m_kind; }
  // The owner's number (track, aux bus or output); -1 when the owner answers none.
  HRESULT GetContainerNumber(int* number);
  void SetTrackHandle(int handle) { m_trackHandle = handle; }
  // Whether every plug-in takes the chain's audio with this many channels.
  BOOL CheckPlugins(int channels);

 private:
  bool Valid(int index) const { return index >= 0 && index < Count(); }
  CAudFilterGraph* Graph();
  HRESULT InstanceGuid(FxInfo* info);
  HRESULT EnvelopeGuid(const CLSID& clsid, GUID* out);
  void Destroy(CEffect* effect);
  void Put(int index, CEffect* effect);
  CEffect* Take(int index);
  BOOL IsSoftSynth(CEffect* effect);

  std::vector<CEffect*> m_effects;
  IUnknown* m_owner;
  const GUID* m_kind;
  CFxFactory* m_factory;
  CAudDocument* m_document = nullptr;
  KVComPtr<IAudFilterGraph> m_graphRef;
  BOOL m_bypass = FALSE;
  int m_tag = 0;
  CMergeSwitch* m_inputSwitch = nullptr;
  CMergeSwitch* m_outputSwitch = nullptr;
  BOOL m_paramsBound = TRUE;
  int m_userMode = 2;
  int m_playbackMode = 2;
  int m_playback = 2;
  int m_trackHandle = -1;
};

class DOvInsert final : public IFxInsert {
 public:
  explicit DOvInsert(CFxFactory* factory) : m_chain(this, &CONTAINER_TRACK, factory) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;
  IFxChain* GetFxChain() override { return &m_chain; }
  void SetUserData(int value) override { m_user = value; }
  int GetUserData() override { return m_user; }
  void SetTrack(int track) override;
  int GetTrack() override;
  DOvChain& Chain() { return m_chain; }

 private:
  ~DOvInsert() = default;
  ULONG m_refs = 1;
  DOvChain m_chain;
  int m_user = 0;
  int m_trackHandle = -1;
};

class DOvLoop final : public IFxLoop {
 public:
  explicit DOvLoop(CFxFactory* factory) : m_chain(this, &CONTAINER_AUX, factory), m_factory(factory) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;
  IFxChain* GetFxChain() override { return &m_chain; }
  void SetState(DWORD state) override;
  DWORD GetState() override { return m_state; }
  void SetOutput(int output) override;
  int GetOutput() override { return m_output; }
  void SetIndex(int index) override;
  int GetIndex() { return m_index; }
  int GetCaps() override { return 7; }
  const char* GetName() override { return m_name; }
  void SetName(const char* name) override;
  DOvChain& Chain() { return m_chain; }

 private:
  ~DOvLoop() = default;
  void InvalidateGraph();
  DOvChain m_chain;
  CFxFactory* m_factory;
  char m_name[32] = {};
  ULONG m_refs = 1;
  DWORD m_state = 0;
  int m_output = 0;
  int m_index = -1;
};

class DOvMaster final : public IFxMaster {
 public:
  explicit DOvMaster(CFxFactory* factory) : m_chain(this, &CONTAINER_MAIN, factory), m_factory(factory) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;
  IFxChain* GetFxChain() override { return &m_chain; }
  void SetUserData(int value) { m_user = value; }
  int GetUserData() { return m_user; }
  void SetOutput(int output) override;
  int GetOutput() override { return m_output; }
  DOvChain& Chain() { return m_chain; }

 private:
  ~DOvMaster() = default;
  DOvChain m_chain;
  CFxFactory* m_factory;
  ULONG m_refs = 1;
  int m_user = 1;
  int m_output = 0;
};
