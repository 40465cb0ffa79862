// The neighbours of the connection groups: an automation document that aggregates the groups
// collection and answers modes, container handles, time server, renderer and gangs; a time server
// whose timers fire when the test moves the clock; a gang that records what it is told; and a
// member connection that logs every event and can carry an envelope of points.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automation/automation.h"
#include "automation/automation_doc.h"
#include "automation/connection_group.h"
#include "automation/connection_groups.h"
#include "automation/connections.h"
#include "platform/com/comobject.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/win/clock.h"
#include "testing/automation_stubs.h"

namespace grouptest {

inline GUID Id(DWORD n) { return GUID{n, 0x5151, 0x6262, {0x73, 0x84, 0x95, 0xA6, 0xB7, 0xC8, 0xD9, 0xEA}}; }

// One-shot timers on the platform clock, fired by Fire() as the idle processing would.
class FakeTimeServer final : public kvtest::TimeConvertStub {
 public:
  LONGLONG now = 1000;
  std::atomic<int> setCalls{0};

  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetMidiRefTime(REFERENCE_TIME* prt) override {
    std::lock_guard<std::mutex> lock(m_);
    *prt = now;
    return S_OK;
  }
  void SetNow(LONGLONG t) {
    std::lock_guard<std::mutex> lock(m_);
    now = t;
  }
  HRESULT SetTimer(ITimerCallback* cb, void* cookie, LONG timeout) override {
    ++setCalls;
    std::lock_guard<std::mutex> lock(m_);
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.cb == cb && t.cookie == cookie; });
    if (it != timers_.end()) {
      it->cb->Release();
      timers_.erase(it);
    }
    if (timeout >= 0) {
      cb->AddRef();
      timers_.push_back(Timer{cb, cookie, GetTickCount64() + static_cast<ULONGLONG>(timeout)});
    }
    return S_OK;
  }
  // Fires every timer that is due on the clock.
  int Fire() {
    int fired = 0;
    for (;;) {
      Timer due{};
      {
        std::lock_guard<std::mutex> lock(m_);
        auto it = std::find_if(timers_.begin(), timers_.end(), [](const Timer& t) { return t.due <= GetTickCount64(); });
        if (it == timers_.end()) return fired;
        due = *it;
        timers_.erase(it);
      }
      due.cb->TimeExpired(due.cookie);
      due.cb->Release();
      ++fired;
    }
  }
  size_t Pending() {
    std::lock_guard<std::mutex> lock(m_);
    return timers_.size();
  }
  ~FakeTimeServer() {
    for (auto& t : timers_) t.cb->Release();
  }

 private:
  struct Timer {
    ITimerCallback* cb;
    void* cookie;
    ULONGLONG due;
  };
  std::mutex m_;
  std::vector<Timer> timers_;
};

// Records what the groups tell it.
class FakeGang final : public kvtest::ParamGangStub, public IParamGangInternal {
 public:
  explicit FakeGang(const GUID& id) : id_(id) {}
  std::vector<std::string> log;
  std::vector<IParamConnectionGroup*> attached;
  std::mutex m;

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IParamGang) *ppv = static_cast<IParamGang*>(this);
    else if (iid == IID_IParamGangInternal) *ppv = static_cast<IParamGangInternal*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetID(GUID* p) override {
    *p = id_;
    return S_OK;
  }
  HRESULT Attach(IParamConnectionGroup* g) override {
    attached.push_back(g);
    return g->SetGang(static_cast<IParamGang*>(this));
  }
  HRESULT Unadvise(IParamConnectionGroup* g) override {
    Add("Unadvise");
    return g->SetGang(nullptr);
  }
  HRESULT PropagateValue(IParamConnectionGroup*, double v) override {
    Add("Value(" + std::to_string(v) + ")");
    return S_OK;
  }
  HRESULT PropagatePunchIn(IParamConnectionGroup*, LONGLONG t, PUNCH_TYPE p) override {
    Add("PunchIn(" + std::to_string(t) + "," + std::to_string(p) + ")");
    return S_OK;
  }
  HRESULT PropagatePunchOut(IParamConnectionGroup*, LONGLONG t, PUNCH_TYPE p) override {
    Add("PunchOut(" + std::to_string(t) + "," + std::to_string(p) + ")");
    return S_OK;
  }
  void Add(std::string s) {
    std::lock_guard<std::mutex> lock(m);
    log.push_back(std::move(s));
  }
  std::atomic<LONG> refs{0};

 private:
  GUID id_;
};

// The document: aggregates a real groups collection.
class FakeDoc final : public kvtest::AutomationDocStub {
 public:
  class Renderer final : public kvtest::AutomationRendererStub {
   public:
    explicit Renderer(FakeDoc* doc) : doc_(doc) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override { return doc_->QueryInterface(iid, ppv); }
    ULONG AddRef() override { return doc_->AddRef(); }
    ULONG Release() override { return doc_->Release(); }
    HRESULT IsRendering() override { return doc_->rendering ? S_OK : S_FALSE; }
    HRESULT AddRenderGroup(IParamConnectionGroup* g) override {
      ++doc_->addRenderCalls;
      HRESULT hr = g->InitRender();
      if (hr != S_OK) return hr;
      ULONG count = 0;
      _MP_ENVELOPE_SEGMENT* buffer = nullptr;
      hr = g->SendEnvelope(doc_->lastBegin, doc_->lastEnd, &count, &buffer, SEND);
      CoTaskMemFree(buffer);
      return FAILED(hr) ? hr : S_OK;
    }

   private:
    FakeDoc* doc_;
  };
  class Gangs final : public kvtest::ParamGangsStub {
   public:
    explicit Gangs(FakeDoc* doc) : doc_(doc) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override { return doc_->QueryInterface(iid, ppv); }
    ULONG AddRef() override { return doc_->AddRef(); }
    ULONG Release() override { return doc_->Release(); }
    HRESULT Find(GUID* id, IParamGang** out) override {
      for (FakeGang* g : doc_->gangs) {
        GUID gid;
        g->GetID(&gid);
        if (gid == *id) {
          *out = static_cast<IParamGang*>(g);
          g->AddRef();
          return S_OK;
        }
      }
      return S_FALSE;
    }

   private:
    FakeDoc* doc_;
  };

  FakeDoc() : renderer_(this), gangs_(this) {
    kv::CreateComInstance<CConnectionGroups>(static_cast<IAutomationDoc*>(this), IID_IUnknown,
                                             reinterpret_cast<void**>(&inner_));
    kv::CreateComInstance<CConnections>(static_cast<IAutomationDoc*>(this), IID_IUnknown,
                                        reinterpret_cast<void**>(&connections_));
  }
  ~FakeDoc() {
    if (inner_) inner_->Release();
    if (connections_) connections_->Release();
  }
  // Another time server than the built-in fake (a counted reference is handed out).
  ITimeConvert* timeServer = nullptr;

  AUTOMATION_MODE mode = AUTOMATION_MODE_READWRITE;
  AUTOMATION_RENDERMODE renderMode = AUTOMATION_RENDERMODE_ALL;
  AUTOMATION_RECORDMODE recordMode = AUTOMATION_RECORDMODE_TOUCH;
  LONG loop = 0;
  LONGLONG loopStart = 0, loopEnd = 0;
  bool rendering = false;
  LONGLONG lastBegin = 0, lastEnd = 0;
  int addRenderCalls = 0;
  FakeTimeServer time;
  std::vector<FakeGang*> gangs;
  // (container index, number) -> handle; handles from 100000 on.
  std::map<std::pair<WORD, INT>, INT> handles;
  std::vector<INT> deletedHandles;
  INT nextHandle = 100000;
  HRESULT failHandle = S_OK;

  IParamConnectionGroups* Groups() {
    IParamConnectionGroups* p = nullptr;
    inner_->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&p));
    p->Release();
    return p;
  }
  IPersistStreamInit* Persist() {
    IPersistStreamInit* p = nullptr;
    inner_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&p));
    p->Release();
    return p;
  }
  LONG Refs() const { return refs_; }
  FakeDoc* Self() { return this; }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IAutomationDoc) {
      *ppv = static_cast<IAutomationDoc*>(this);
    } else if (iid == IID_IAutomationRenderer) {
      *ppv = static_cast<IAutomationRenderer*>(&renderer_);
    } else if (iid == IID_IParamGangs) {
      *ppv = static_cast<IParamGangs*>(&gangs_);
    } else if (iid == IID_IParamConnectionGroups && inner_) {
      return inner_->QueryInterface(iid, ppv);
    } else if ((iid == IID_IParamConnections || iid == IID_IParamConnectionEnvelopes) && connections_) {
      return connections_->QueryInterface(iid, ppv);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override { return static_cast<ULONG>(--refs_); }

  HRESULT GetAutomationMode(AUTOMATION_MODE* p) override {
    *p = mode;
    return S_OK;
  }
  HRESULT GetRenderMode(AUTOMATION_RENDERMODE* p) override {
    *p = renderMode;
    return S_OK;
  }
  HRESULT GetRecordMode(AUTOMATION_RECORDMODE* p) override {
    *p = recordMode;
    return S_OK;
  }
  HRESULT GetLoopProperties(LONG* b, LONGLONG* s, LONGLONG* e) override {
    *b = loop;
    *s = loopStart;
    *e = loopEnd;
    return S_OK;
  }
  HRESULT GetTimeServer(ITimeConvert** p) override {
    *p = timeServer ? timeServer : &time;
    (*p)->AddRef();
    return S_OK;
  }
  HRESULT CreateContainerHandle(GUID* cat, INT n, INT* h) override {
    *h = handles[{GuidToIndex(*cat), n}] = nextHandle++;
    return S_OK;
  }
  HRESULT GetContainerHandle(GUID* cat, INT n, INT* h) override {
    if (FAILED(failHandle)) return failHandle;
    if (n == kAnyContainer || *cat == GUID_NULL) return S_OK;
    auto it = handles.find({GuidToIndex(*cat), n});
    if (it == handles.end()) return S_FALSE;
    *h = it->second;
    return S_OK;
  }
  HRESULT GetContainerNumber(GUID* cat, INT h, INT* n) override {
    if (h == kAnyContainer) return S_OK;
    for (auto& [key, handle] : handles) {
      if (handle == h && key.first == GuidToIndex(*cat)) {
        *n = key.second;
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }
  HRESULT HandleExists(GUID* cat, INT h) override {
    if (std::find(deletedHandles.begin(), deletedHandles.end(), h) != deletedHandles.end()) return S_FALSE;
    for (auto& [key, handle] : handles)
      if (handle == h && key.first == GuidToIndex(*cat)) return S_OK;
    return S_FALSE;
  }
  // The handle of a container, made on first use.
  INT Handle(const GUID& cat, INT n) {
    auto it = handles.find({GuidToIndex(cat), n});
    if (it != handles.end()) return it->second;
    INT h = 0;
    GUID c = cat;
    CreateContainerHandle(&c, n, &h);
    return h;
  }

 private:
  std::atomic<LONG> refs_{0};
  IUnknown* inner_ = nullptr;
  IUnknown* connections_ = nullptr;
  Renderer renderer_;
  Gangs gangs_;
};

// A member that logs every event it receives; with an envelope it answers GetValueAt and
// GetEnvelope from its points (each a jump to the value at the point's time).
class Member final : public kvtest::ParamConnectionStub {
 public:
  Member(FakeDoc* doc, DWORD id, const GUID& type = CONNTYPE_FILTER, const GUID& container = CONTAINER_TRACK,
         INT number = 0)
      : id_(Id(id)), type_(type), container_(container), number_(number), handle_(doc->Handle(container, number)) {}
  // A member of a real document: the container's handle is asked for, or made.
  Member(IAutomationDoc* doc, DWORD id, const GUID& type = CONNTYPE_FILTER, const GUID& container = CONTAINER_TRACK,
         INT number = 0)
      : id_(Id(id)), type_(type), container_(container), number_(number), handle_(HandleIn(doc, container, number)) {}

  std::vector<std::string> log;
  // The parameter's type for GetParamInfo; negative: no parameter information.
  int paramType = -1;
  bool logNotifyOnly = false;
  std::u16string parameterName = u"Volume";
  GUID category = CATEGORY_MIXER;
  GUID categoryClsid = GUID_NULL;
  GUID containerGUID = GUID_NULL;
  INT numberOverride = 0;
  bool overrideNumber = false;
  double neutral = -1.0;  // negative: GetNeutralValue gives S_FALSE
  HRESULT failOn = S_OK;  // returned by the event named in failEvent
  std::string failEvent;
  std::vector<std::pair<LONGLONG, double>> points;  // the envelope, sorted by time
  bool recordedSomething = false;
  // Called from inside OnNotify (once), to test re-entry.
  std::function<void()> onNotify;
  IParamConnectionGroup* group = nullptr;  // counted
  std::mutex m;

  LONG Refs() const { return refs_; }
  void SetEnvelope(bool on) { envelope_ = on; }
  void Clear() {
    std::lock_guard<std::mutex> lock(m);
    log.clear();
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(m);
    return log;
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IParamConnection ||
        (iid == IID_IParamConnectionEnvelope && (envelope_ || type_ == CONNTYPE_ENVELOPE))) {
      *ppv = static_cast<IParamConnectionEnvelope*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override { return static_cast<ULONG>(--refs_); }

  HRESULT GetID(GUID* p) override {
    *p = id_;
    return S_OK;
  }
  HRESULT GetConnectionType(GUID* p) override {
    *p = type_;
    return S_OK;
  }
  HRESULT GetContainerAttributes(GUID* id, INT* n, GUID* g) override {
    *id = container_;
    *n = overrideNumber ? numberOverride : number_;
    *g = containerGUID;
    return S_OK;
  }
  HRESULT GetContainerAttributesWithHandle(GUID* id, INT* n, INT* h, GUID* g) override {
    GetContainerAttributes(id, n, g);
    *h = overrideNumber && numberOverride == kAnyContainer ? kAnyContainer : handle_;
    return S_OK;
  }
  HRESULT GetCategoryAttributes(GUID* c, GUID* clsid) override {
    *c = category;
    *clsid = categoryClsid;
    return S_OK;
  }
  HRESULT GetParameterAttributes(GUID* t, ULONG* n) override {
    *t = GUID_NULL;
    *n = 0;
    return S_OK;
  }
  HRESULT GetParameterName(LPWSTR* p) override {
    *p = static_cast<LPWSTR>(CoTaskMemAlloc((parameterName.size() + 1) * sizeof(WCHAR)));
    std::char_traits<char16_t>::copy(*p, parameterName.c_str(), parameterName.size() + 1);
    return S_OK;
  }
  HRESULT GetParamInfo(_MP_PARAMINFO* info) override {
    if (paramType < 0) return E_NOTIMPL;
    *info = _MP_PARAMINFO{};
    info->mpType = static_cast<_MP_Type>(paramType);
    return S_OK;
  }
  HRESULT GetNeutralValue(double* v) override {
    if (neutral < 0) return S_FALSE;
    *v = neutral;
    return S_OK;
  }
  HRESULT GetConnectionGroup(IParamConnectionGroup** pp) override {
    *pp = group;
    if (group) group->AddRef();
    return group ? S_OK : S_FALSE;
  }
  HRESULT SetConnectionGroup(IParamConnectionGroup* g) override {
    Add("SetConnectionGroup(" + std::string(g ? "group" : "null") + ")");
    if (Fails("SetConnectionGroup")) return failOn;
    if (g) g->AddRef();
    if (group) group->Release();
    group = g;
    return S_OK;
  }
  HRESULT OnAdvise(IParamConnection*) override { return Event("OnAdvise"); }
  HRESULT OnUnadvise(IParamConnection*) override { return Event("OnUnadvise"); }
  HRESULT OnNotify(double v) override {
    if (onNotify) {
      auto call = std::move(onNotify);
      onNotify = nullptr;
      call();
    }
    std::lock_guard<std::mutex> lock(m);
    log.push_back("OnNotify(" + Num(v) + ")");
    if (recording) points.emplace_back(recordTime, v);
    return S_OK;
  }
  HRESULT OnModeChange(LONG b) override { return Event("OnModeChange(" + std::to_string(b) + ")"); }
  HRESULT OnReset() override { return Event("OnReset"); }
  HRESULT OnAddEnvelope(ULONG n, _MP_ENVELOPE_SEGMENT* s, LONGLONG a, LONGLONG b) override {
    std::lock_guard<std::mutex> lock(m);
    std::string text = "OnAddEnvelope(";
    text += std::to_string(a);
    text += ',';
    text += std::to_string(b);
    for (ULONG i = 0; i < n; ++i) {
      text += ';';
      text += std::to_string(s[i].rtStart);
      text += '=';
      text += Num(s[i].valStart);
    }
    text += ')';
    log.push_back(text);
    return S_OK;
  }
  HRESULT OnFlushEnvelope(LONGLONG a, LONGLONG b) override {
    return Event("OnFlushEnvelope(" + std::to_string(a) + "," + (b == 0x7FFFFFFFFFFFFFFFll ? "max" : std::to_string(b)) + ")");
  }
  HRESULT OnEnableGroup(LONG b) override { return Event("OnEnableGroup(" + std::to_string(b) + ")"); }
  HRESULT OnEnableRecord(LONG b) override { return Event("OnEnableRecord(" + std::to_string(b) + ")"); }
  HRESULT OnInitRecord() override { return Event("OnInitRecord"); }
  HRESULT OnEndRecord() override {
    HRESULT hr = Event("OnEndRecord");
    return FAILED(hr) ? hr : (recordedSomething ? S_OK : S_FALSE);
  }
  HRESULT OnPunchIn(LONGLONG t, PUNCH_TYPE p) override {
    {
      std::lock_guard<std::mutex> lock(m);
      recording = true;
      recordTime = t;
    }
    return Event("OnPunchIn(" + std::to_string(t) + "," + std::to_string(p) + ")");
  }
  HRESULT OnPunchOut(LONGLONG t, PUNCH_TYPE p) override {
    {
      std::lock_guard<std::mutex> lock(m);
      recording = false;
    }
    return Event("OnPunchOut(" + std::to_string(t) + "," + std::to_string(p) + ")");
  }
  HRESULT OnGangAdvise(IParamConnectionGroup*, IParamGang*) override { return Event("OnGangAdvise"); }
  HRESULT OnGangUnadvise(IParamConnectionGroup*, IParamGang*) override { return Event("OnGangUnadvise"); }

  HRESULT GetValueAt(LONGLONG* prt, double* v) override {
    std::lock_guard<std::mutex> lock(m);
    if (points.empty()) {
      *prt = 0x7FFFFFFFFFFFFFFFll;
      return S_FALSE;
    }
    auto sorted = points;
    std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.first < b.first; });
    if (*prt < sorted.front().first) {
      *prt = sorted.front().first;
      *v = sorted.front().second;
      return S_FALSE;
    }
    auto governing = sorted.front();
    for (auto& p : sorted)
      if (p.first <= *prt) governing = p;
    *prt = governing.first;
    *v = governing.second;
    return S_OK;
  }
  HRESULT GetEnvelope(LONGLONG a, LONGLONG b, ULONG* pc, _MP_ENVELOPE_SEGMENT** pp, ULONG filled) override {
    std::vector<_MP_ENVELOPE_SEGMENT> segments;
    for (auto& p : points) {
      if (p.first < a || p.first >= b) continue;
      _MP_ENVELOPE_SEGMENT s{p.first, p.first, static_cast<FLOAT>(p.second), static_cast<FLOAT>(p.second), MP_CURVE_JUMP, 0};
      segments.push_back(s);
    }
    const ULONG total = filled + static_cast<ULONG>(segments.size());
    if (total > *pc || *pp == nullptr) {
      *pp = static_cast<_MP_ENVELOPE_SEGMENT*>(CoTaskMemRealloc(*pp, (total ? total : 1) * sizeof(_MP_ENVELOPE_SEGMENT)));
    }
    for (size_t i = 0; i < segments.size(); ++i) (*pp)[filled + i] = segments[i];
    *pc = total;
    return S_OK;
  }

  static std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }

 private:
  static INT HandleIn(IAutomationDoc* doc, const GUID& container, INT number) {
    GUID category = container;
    INT handle = kAnyContainer;
    if (doc->GetContainerHandle(&category, number, &handle) != S_OK) doc->CreateContainerHandle(&category, number, &handle);
    return handle;
  }
  bool Fails(const std::string& event) { return FAILED(failOn) && failEvent == event; }
  void Add(std::string s) {
    if (logNotifyOnly) return;
    std::lock_guard<std::mutex> lock(m);
    log.push_back(std::move(s));
  }
  HRESULT Event(const std::string& text) {
    Add(text);
    const std::string name = text.substr(0, text.find('('));
    return Fails(name) ? failOn : S_OK;
  }

  GUID id_;
  GUID type_;
  GUID container_;
  INT number_;
  INT handle_;
  bool envelope_ = false;
  bool recording = false;
  LONGLONG recordTime = 0;
  std::atomic<LONG> refs_{0};
};

// The server's own automation document with the fake time server, and the same knobs as the fake
// document where the real one has a setter for them.
class RealDoc {
 public:
  template <class T, HRESULT (IAutomationDoc::*Set)(T)>
  class Setting {
   public:
    explicit Setting(RealDoc* owner) : owner_(owner) {}
    Setting& operator=(T value) {
      EXPECT_EQ((owner_->doc_.Get()->*Set)(value), S_OK);
      return *this;
    }

   private:
    RealDoc* owner_;
  };
  // One of the three loop settings; the others are kept as last set.
  class LoopPart {
   public:
    LoopPart(RealDoc* owner, int part) : owner_(owner), part_(part) {}
    LoopPart& operator=(LONGLONG value) {
      owner_->loop_[part_] = value;
      EXPECT_EQ(owner_->doc_->SetLoopProperties(static_cast<LONG>(owner_->loop_[0]), owner_->loop_[1], owner_->loop_[2]),
                S_OK);
      return *this;
    }

   private:
    RealDoc* owner_;
    int part_;
  };

  RealDoc() {
    EXPECT_EQ(kv::CreateComInstance<CAutomationDoc>(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&doc_)),
              S_OK);
    doc_->SetTimeServer(&time);
  }
  RealDoc(const RealDoc&) = delete;
  RealDoc& operator=(const RealDoc&) = delete;

  IAutomationDoc* Self() { return doc_.Get(); }
  IParamConnectionGroups* Groups() {
    IParamConnectionGroups* p = nullptr;
    doc_->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&p));
    p->Release();  // the document holds it
    return p;
  }

  FakeTimeServer time;  // outlives the document, which holds it

 private:
  kv::ComPtr<IAutomationDoc> doc_;
  LONGLONG loop_[3] = {0, 0, 0};

 public:
  Setting<AUTOMATION_MODE, &IAutomationDoc::SetAutomationMode> mode{this};
  Setting<AUTOMATION_RECORDMODE, &IAutomationDoc::SetRecordMode> recordMode{this};
  Setting<AUTOMATION_RENDERMODE, &IAutomationDoc::SetRenderMode> renderMode{this};
  LoopPart loop{this, 0}, loopStart{this, 1}, loopEnd{this, 2};
};

}  // namespace grouptest
