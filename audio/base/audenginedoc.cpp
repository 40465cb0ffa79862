#include "audio/base/audenginedoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "audio/base/audapi.h"
#include "audio/base/audconfig.h"
#include "audio/base/audstrings.h"
#include "audio/base/auduser.h"
#include "audio/base/inifile.h"
#include "audio/base/pitchmarkers.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/wavedev.h"
#include "automation/automation.h"
#include "automation/timeconvert.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"

namespace {

// The loop and master counts, asked once per process of the effect factory.
struct FxCounts {
  bool known = false;
  int loops = 0;
  int masters = 0;
};
FxCounts g_fxCounts;

void LearnFxCounts() {
  if (g_fxCounts.known) return;
  g_fxCounts.known = true;
  IFxFactory* factory = nullptr;
  if (AudGetFxFactory(&factory) && factory != nullptr) {
    g_fxCounts.loops = std::max(0, factory->GetAuxBusCount());
    g_fxCounts.masters = std::max(0, factory->GetNumVirtualMains());
  }
}

// The configuration's answer, or the fallback when there is none or it fails.
int ConfigValue(HRESULT (IAudConfig::*get)(int*), int fallback) {
  IAudConfig* config = kv::audio::InstalledAudConfig();
  if (config == nullptr) return fallback;
  int value = fallback;
  if (FAILED((config->*get)(&value))) value = fallback;
  config->Release();
  return value;
}

template <class T>
void ReleaseAndClear(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

template <class T>
void Replace(T*& field, T* value) {
  if (field == value) return;
  if (value != nullptr) value->AddRef();
  if (field != nullptr) field->Release();
  field = value;
}

// Unbinds an effect chain from the document when the object outlives the document's reference.
template <class T>
void ReleaseBound(T* object, CAudDocument* doc) {
  if (object == nullptr || object->Release() == 0) return;
  IFxChain* chain = object->GetFxChain();
  if (chain != nullptr && chain->GetDocument() == doc) chain->SetDocument(nullptr);
}

std::string Base36(std::uint32_t n) {
  char digits[16];
  int length = 0;
  do {
    const unsigned d = n % 36;
    digits[length++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    n /= 36;
  } while (n != 0);
  std::string out;
  while (length > 0) out += digits[--length];
  return out;
}

std::atomic<unsigned> g_tryCounter{0};

}  // namespace

namespace kv::audio {

HRESULT MakeUniqueFileName(const char* folder, const char* prefix, const char* extension, std::string* out) {
  std::string stem = folder != nullptr ? folder : "";
  if (!stem.empty() && stem.back() != '/') stem += '/';
  stem += prefix != nullptr ? prefix : "~";
  const char* ext = extension != nullptr ? extension : "WAV";
  std::string name;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const unsigned c = g_tryCounter.fetch_add(1);
    // The whole try counter (not only its last digit) keeps every id of the process above the
    // one before, however many names a second asks; creation reserves the name.
    const std::uint32_t id = static_cast<std::uint32_t>(std::time(nullptr)) * 10u + c + 0x1747B200u;
    name = stem + Base36(id) + "." + ext;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      if (out != nullptr) *out = name;
      return S_OK;
    }
    if (errno != EEXIST) {
      if (out != nullptr) *out = name;
      return AUDERR_FILEOPEN;
    }
  }
  if (out != nullptr) *out = name;
  return AUDERR_FILEOPEN;
}

}  // namespace kv::audio

// ---- creation and destruction ----

HRESULT CAudEngineDocument::LinkAutomation(IAutomationDoc* automation) {
  HRESULT hr = automation->QueryInterface(IID_IParamConnections, reinterpret_cast<void**>(&m_connections));
  if (SUCCEEDED(hr)) hr = automation->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&m_groups));
  if (SUCCEEDED(hr)) hr = automation->QueryInterface(IID_IParamGangs, reinterpret_cast<void**>(&m_gangs));
  return hr;
}

CAudEngineDocument* CAudEngineDocument::Create(IAudFilterGraph* graph, IAutomationDoc* automation, LONG sampleRate,
                                               int bitDepth) {
  if (graph == nullptr) return nullptr;
  LearnFxCounts();
  auto* doc = new (std::nothrow) CAudEngineDocument();
  if (doc == nullptr) return nullptr;
  if (automation != nullptr) {
    automation->AddRef();
  } else if (FAILED(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc,
                                     reinterpret_cast<void**>(&automation)))) {
    delete doc;
    return nullptr;
  }
  const HRESULT linked = doc->LinkAutomation(automation);
  automation->Release();
  if (FAILED(linked)) {
    delete doc;
    return nullptr;
  }
  doc->SetVirtualBusCount(ConfigValue(&IAudConfig::GetNumVirtualMains, 0));
  doc->m_sampleRate = sampleRate == -1 ? GetDefaultSampleRate() : sampleRate;
  doc->m_bitDepth = bitDepth == -1 ? GetDefaultBitDepth() : bitDepth;
  graph->AddRef();
  doc->m_graph = graph;
  IFxFactory* factory = nullptr;
  if (AudGetFxFactory(&factory) && factory != nullptr) {
    doc->m_loops.assign(static_cast<std::size_t>(g_fxCounts.loops), nullptr);
    for (int i = 0; i < g_fxCounts.loops; ++i) {
      IFxLoop* loop = nullptr;
      if (!factory->CreateFxLoop(&loop) || loop == nullptr) {
        delete doc;
        return nullptr;
      }
      doc->m_loops[static_cast<std::size_t>(i)] = loop;
      loop->SetIndex(i);
      if ((loop->GetCaps() & 4) != 0 && loop->GetFxChain() != nullptr) loop->GetFxChain()->SetDocument(doc);
    }
    doc->m_masters.assign(static_cast<std::size_t>(g_fxCounts.masters), nullptr);
    for (int i = 0; i < g_fxCounts.masters; ++i) {
      IFxMaster* master = nullptr;
      if (!factory->CreateFxMaster(&master) || master == nullptr) {
        delete doc;
        return nullptr;
      }
      doc->m_masters[static_cast<std::size_t>(i)] = master;
      master->SetOutput(i);
      if (master->GetFxChain() != nullptr) master->GetFxChain()->SetDocument(doc);
    }
  }
  doc->m_videoGraph = new (std::nothrow) CVideoGraph(&doc->GetVideoTrack());
  if (doc->m_videoGraph == nullptr) {
    delete doc;
    return nullptr;
  }
  doc->m_ownsVideoGraph = 1;
  doc->SetDataPath(CString(theAudCfg.m_szDataDir));
  return doc;
}

CAudEngineDocument* CAudEngineDocument::CreateEmpty() const {
  KVComPtr<IAutomationDoc> automation = GetAutomationDocument();
  return Create(m_graph, automation.Get(), -1, -1);
}

CAudEngineDocument* CAudEngineDocument::CreateCopy() const {
  auto* copy = new (std::nothrow) CAudEngineDocument();
  if (copy == nullptr) return nullptr;
  Replace(copy->m_connections, m_connections);
  Replace(copy->m_groups, m_groups);
  Replace(copy->m_gangs, m_gangs);
  copy->m_buses = m_buses;
  for (const auto& [number, insert] : m_inserts) {
    insert->AddRef();
    copy->m_inserts[number] = insert;
  }
  for (IFxLoop* loop : m_loops) {
    if (loop == nullptr) {
      delete copy;
      return nullptr;
    }
    loop->AddRef();
    copy->m_loops.push_back(loop);
  }
  for (IFxMaster* master : m_masters) {
    if (master == nullptr) {
      delete copy;
      return nullptr;
    }
    master->AddRef();
    copy->m_masters.push_back(master);
  }
  Replace(copy->m_mixAutomation, m_mixAutomation);
  copy->m_ctrlValues = m_ctrlValues;
  copy->m_now = m_now;
  copy->m_loopFrom = m_loopFrom;
  copy->m_loopThru = m_loopThru;
  copy->m_punchIn = m_punchIn;
  copy->m_punchOut = m_punchOut;
  copy->m_autoPunch = m_autoPunch;
  copy->m_sampleRate = m_sampleRate;
  copy->m_bitDepth = m_bitDepth;
  copy->m_rateFixed = m_rateFixed;
  copy->m_depthFixed = m_depthFixed;
  copy->m_hasSolo = m_hasSolo;
  copy->m_dataPath = m_dataPath;
  copy->m_loopPlay = m_loopPlay;
  copy->m_framesPerFoot = m_framesPerFoot;
  copy->SetTimeConverter(m_timeConverter);
  copy->SetPitchMarkers(m_pitchMarkers);
  if (m_ownsVideoGraph) {
    copy->m_videoGraph = new (std::nothrow) CVideoGraph(&copy->GetVideoTrack());
    if (copy->m_videoGraph == nullptr) {
      delete copy;
      return nullptr;
    }
    copy->m_ownsVideoGraph = 1;
  } else {
    copy->m_videoGraph = m_videoGraph;
  }
  if (copy->m_videoGraph != nullptr && m_videoGraph != nullptr) copy->m_videoGraph->SetAnimate(m_videoGraph->GetAnimate());
  copy->SetDataPath(CString(theAudCfg.m_szDataDir));
  Replace(copy->m_graph, m_graph);
  return copy;
}

CAudEngineDocument::~CAudEngineDocument() {
  if (CAudTransport::GetPlayDocument() == this) CAudTransport::SetPlayDocument(nullptr, FALSE);
  if (m_graph != nullptr) {
    CAudDocument* played = nullptr;
    if (SUCCEEDED(m_graph->GetDocument(&played)) && played == this) m_graph->SetDocument(nullptr);
  }
  for (auto& [number, track] : m_tracks) delete track;
  m_tracks.clear();
  m_trackIndex.clear();
  for (auto& [number, insert] : m_inserts) ReleaseBound(insert, this);
  m_inserts.clear();
  for (IFxLoop* loop : m_loops) ReleaseBound(loop, this);
  m_loops.clear();
  for (IFxMaster* master : m_masters) ReleaseBound(master, this);
  m_masters.clear();
  ReleaseAndClear(m_mixAutomation);
  if (m_ownsVideoGraph) delete m_videoGraph;
  if (m_ownsThumbGraph) delete m_thumbGraph;
  m_videoGraph = m_thumbGraph = nullptr;
  ReleaseAndClear(m_timeConverter);
  ReleaseAndClear(m_pitchMarkers);
  ReleaseAndClear(m_graph);
  ReleaseAndClear(m_connections);
  ReleaseAndClear(m_groups);
  ReleaseAndClear(m_gangs);
  m_buses.clear();
}

void CAudEngineDocument::CopyPropsTo(CAudEngineDocument* target) const {
  if (target == nullptr || target == this) return;
  target->m_now = m_now;
  target->m_loopFrom = m_loopFrom;
  target->m_loopThru = m_loopThru;
  target->m_punchIn = m_punchIn;
  target->m_punchOut = m_punchOut;
  target->m_autoPunch = m_autoPunch;
  target->m_loopPlay = m_loopPlay;
  target->m_sampleRate = m_sampleRate;
  if (target->m_timeConverter != nullptr) target->m_timeConverter->SetSampleRate(static_cast<double>(m_sampleRate));
  target->m_bitDepth = m_bitDepth;
  target->m_rateFixed = m_rateFixed;
  target->m_depthFixed = m_depthFixed;
  target->m_hasSolo = m_hasSolo;
  target->m_dataPath = m_dataPath;
  target->m_framesPerFoot = m_framesPerFoot;
  target->m_ctrlValues = m_ctrlValues;
  target->m_buses = m_buses;
}

void CAudEngineDocument::SwapPropsWith(CAudEngineDocument* other) {
  if (other == nullptr || other == this) return;
  std::swap(m_now, other->m_now);
  std::swap(m_loopFrom, other->m_loopFrom);
  std::swap(m_loopThru, other->m_loopThru);
  std::swap(m_punchIn, other->m_punchIn);
  std::swap(m_punchOut, other->m_punchOut);
  std::swap(m_autoPunch, other->m_autoPunch);
  std::swap(m_sampleRate, other->m_sampleRate);
  std::swap(m_bitDepth, other->m_bitDepth);
  std::swap(m_rateFixed, other->m_rateFixed);
  std::swap(m_depthFixed, other->m_depthFixed);
  std::swap(m_hasSolo, other->m_hasSolo);
  std::swap(m_dataPath, other->m_dataPath);
  std::swap(m_loopPlay, other->m_loopPlay);
  std::swap(m_framesPerFoot, other->m_framesPerFoot);
  std::swap(m_ctrlValues, other->m_ctrlValues);
}

void CAudEngineDocument::SwapGraph(CVideoGraph*& field, int& owned, CVideoGraph* graph, int owns,
                                   CVideoGraph** old) {
  if (old != nullptr) {
    *old = field;
  } else if (owned && field != nullptr && field != graph) {
    field->Disconnect();
    delete field;
  }
  field = graph;
  owned = owns;
}

// ---- tracks ----

void CAudEngineDocument::IndexTrack(int number, CAudEngineTrack* track) {
  if (number < 0 || number >= kIndexedTracks) return;
  const auto slot = static_cast<std::size_t>(number);
  if (slot >= m_trackIndex.size()) {
    if (track == nullptr) return;
    m_trackIndex.resize(slot + 1, nullptr);
  }
  m_trackIndex[slot] = track;
}

void CAudEngineDocument::BindTrack(int number, CAudEngineTrack* track) {
  m_tracks[number] = track;
  IndexTrack(number, track);
  track->SetDocument(this);
  track->SetTrackNumber(number);
}

CAudEngineTrack* CAudEngineDocument::GetTrack(int number, int create) {
  if (number >= 0 && number < kIndexedTracks) {
    const auto slot = static_cast<std::size_t>(number);
    if (slot < m_trackIndex.size() && m_trackIndex[slot] != nullptr) return m_trackIndex[slot];
  } else {
    auto it = m_tracks.find(number);
    if (it != m_tracks.end()) return it->second;
  }
  if (!create) return nullptr;
  auto* track = new (std::nothrow) CAudEngineTrack();
  if (track == nullptr) {
    _theAudHR = E_OUTOFMEMORY;
    return nullptr;
  }
  InvalidateFilterGraph();
  BindTrack(number, track);
  return track;
}

int CAudEngineDocument::SetTrack(int number, CAudEngineTrack* track) {
  auto it = m_tracks.find(number);
  if (it != m_tracks.end() && it->second == track) return FALSE;  // it would destroy itself
  InvalidateFilterGraph();
  if (it != m_tracks.end()) {
    delete it->second;
    m_tracks.erase(it);
    IndexTrack(number, nullptr);
  }
  if (track != nullptr) BindTrack(number, track);
  return TRUE;
}

int CAudEngineDocument::DestroyTrack(int number) {
  auto it = m_tracks.find(number);
  if (it == m_tracks.end()) return TRUE;
  if (FAILED(InvalidateFilterGraph())) return FALSE;
  CAudEngineTrack* track = it->second;
  m_tracks.erase(it);
  IndexTrack(number, nullptr);
  track->RemoveAll();
  delete track;
  return TRUE;
}

int CAudEngineDocument::RenumberTrackChecked(int oldNumber, int newNumber) {
  auto it = m_tracks.find(oldNumber);
  if (it == m_tracks.end()) return FALSE;
  if (oldNumber == newNumber) return TRUE;
  if (m_tracks.count(newNumber) != 0) return FALSE;  // would overwrite a track
  InvalidateFilterGraph();
  CAudEngineTrack* track = it->second;
  m_tracks.erase(it);
  IndexTrack(oldNumber, nullptr);
  BindTrack(newNumber, track);
  return TRUE;
}

void CAudEngineDocument::ShiftTrack(int first, int distance) {
  if (distance == 0) return;
  std::vector<int> numbers;
  for (const auto& [number, track] : m_tracks) {
    if (number >= first) numbers.push_back(number);
  }
  if (distance > 0) {
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) RenumberTrackChecked(*it, *it + distance);
  } else {
    for (int number : numbers) RenumberTrackChecked(number, number + distance);
  }
}

LONG CAudEngineDocument::CalcDuration() const {
  LONG longest = 0;
  for (const auto& [number, track] : m_tracks) longest = std::max(longest, track->GetDuration());
  return longest;
}

void CAudEngineDocument::GetTrackIndexes(CArray<int, int>& out) {
  out.RemoveAll();
  for (const auto& [number, track] : m_tracks) out.Add(number);
}

void CAudEngineDocument::SwapTrackDocument(int number, CAudDocument* otherBase) {
  CAudEngineDocument* other = From(otherBase);
  if (other == nullptr || other == this) return;
  InvalidateFilterGraph();
  other->InvalidateFilterGraph();
  auto take = [number](auto& dict) {
    typename std::remove_reference_t<decltype(dict)>::mapped_type value = nullptr;
    auto it = dict.find(number);
    if (it != dict.end()) {
      value = it->second;
      dict.erase(it);
    }
    return value;
  };
  CAudEngineTrack* mine = take(m_tracks);
  CAudEngineTrack* theirs = take(other->m_tracks);
  IndexTrack(number, nullptr);
  other->IndexTrack(number, nullptr);
  IFxInsert* myInsert = take(m_inserts);
  NotifySoftSynthsOfInsert(this, myInsert, FALSE);
  IFxInsert* theirInsert = take(other->m_inserts);
  NotifySoftSynthsOfInsert(other, theirInsert, FALSE);
  if (mine != nullptr) other->BindTrack(number, mine);
  if (theirs != nullptr) BindTrack(number, theirs);
  auto place = [number](CAudEngineDocument* doc, IFxInsert* insert) {
    if (insert == nullptr) return;
    if (IFxChain* chain = insert->GetFxChain()) chain->SetDocument(doc);
    doc->m_inserts[number] = insert;
    NotifySoftSynthsOfInsert(doc, insert, TRUE);
  };
  place(this, theirInsert);
  place(other, myInsert);
}

IFxInsert* CAudEngineDocument::GetFxInsert(int number, int create) {
  auto it = m_inserts.find(number);
  if (it != m_inserts.end()) return it->second;
  if (!create) return nullptr;
  IFxFactory* factory = nullptr;
  if (!AudGetFxFactory(&factory) || factory == nullptr) return nullptr;
  if (GetTrack(number, TRUE) == nullptr) return nullptr;
  IFxInsert* insert = nullptr;
  if (!factory->CreateFxInsert(&insert) || insert == nullptr) return nullptr;
  m_inserts[number] = insert;
  if (IFxChain* chain = insert->GetFxChain()) chain->SetDocument(this);
  insert->SetTrack(number);
  return insert;
}

int CAudEngineDocument::DestroyFxInsert(int number) {
  auto it = m_inserts.find(number);
  if (it == m_inserts.end() || m_tracks.count(number) == 0) return TRUE;
  if (FAILED(InvalidateFilterGraph())) return FALSE;
  IFxInsert* insert = it->second;
  m_inserts.erase(it);
  insert->Release();
  return TRUE;
}

void CAudEngineDocument::RenumberFxInsert(int oldNumber, int newNumber) {
  auto it = m_inserts.find(oldNumber);
  if (it == m_inserts.end() || oldNumber == newNumber || m_inserts.count(newNumber) != 0) return;
  IFxInsert* insert = it->second;
  m_inserts.erase(it);
  m_inserts[newNumber] = insert;
}

HRESULT CAudEngineDocument::GetFxCount(long* count) {
  if (count == nullptr) return E_POINTER;
  long total = 0;
  auto chainCount = [](IFxChain* chain) { return chain != nullptr ? std::max(0, chain->GetCount()) : 0; };
  for (const auto& [number, insert] : m_inserts) {
    if (m_tracks.count(number) != 0) total += chainCount(insert->GetFxChain());
  }
  for (IFxLoop* loop : m_loops) {
    if (loop != nullptr) total += chainCount(loop->GetFxChain());
  }
  const int masters = std::min<int>(static_cast<int>(m_masters.size()), GetVirtualBusCount());
  for (int i = 0; i < masters; ++i) {
    if (m_masters[static_cast<std::size_t>(i)] != nullptr) total += chainCount(m_masters[static_cast<std::size_t>(i)]->GetFxChain());
  }
  *count = total;
  return S_OK;
}

int CAudEngineDocument::GetTrackMaxInterleave(int track) {
  CAudEngineTrack* t = GetTrack(track, 0);
  return t != nullptr ? static_cast<int>(t->GetMaxInterleave(0, -1)) : 0;
}

int CAudEngineDocument::GetFxLoopCount() {
  LearnFxCounts();
  return g_fxCounts.loops;
}

int CAudEngineDocument::GetFxMasterCount() {
  LearnFxCounts();
  return g_fxCounts.masters;
}

void CAudEngineDocument::ResetFxCountsForTesting() { g_fxCounts = FxCounts(); }

IFxLoop* CAudEngineDocument::GetFxLoop(int index) {
  if (index < 0 || index >= static_cast<int>(m_loops.size())) return nullptr;
  return m_loops[static_cast<std::size_t>(index)];
}

void CAudEngineDocument::SetFxLoop(int index, IFxLoop* loop) {
  if (index < 0 || index >= static_cast<int>(m_loops.size())) {
    if (loop != nullptr) loop->Release();  // the caller's reference goes nowhere else
    return;
  }
  IFxLoop*& slot = m_loops[static_cast<std::size_t>(index)];
  if (slot != nullptr) slot->Release();
  slot = loop;
}

IFxMaster* CAudEngineDocument::GetFxMaster(int index) {
  if (index < 0 || index >= static_cast<int>(m_masters.size())) return nullptr;
  return m_masters[static_cast<std::size_t>(index)];
}

void CAudEngineDocument::SetFxMaster(int index, IFxMaster* master) {
  if (index < 0 || index >= static_cast<int>(m_masters.size())) {
    if (master != nullptr) master->Release();
    return;
  }
  IFxMaster*& slot = m_masters[static_cast<std::size_t>(index)];
  if (slot != nullptr) slot->Release();
  slot = master;
}

// ---- soft synths ----

HRESULT CAudEngineDocument::AdviseSoftSynth(ISoftSynthAdvise* sink, int advise) {
  if (!advise) {
    m_sinks.erase(sink);
    return S_OK;
  }
  if (sink == nullptr) return E_FAIL;
  m_sinks.insert(sink);
  return S_OK;
}

HRESULT CAudEngineDocument::CreateSoftSynth(const char* name, IUnknown* synth, const GUID& clsid) {
  for (ISoftSynthAdvise* sink : std::set<ISoftSynthAdvise*>(m_sinks)) sink->OnSoftSynthCreated(name, synth, clsid);
  return S_OK;
}

HRESULT CAudEngineDocument::DestroySoftSynth(IUnknown* synth) {
  for (ISoftSynthAdvise* sink : std::set<ISoftSynthAdvise*>(m_sinks)) sink->OnSoftSynthDestroyed(synth);
  return S_OK;
}

void CAudEngineDocument::NotifySoftSynthsOfInsert(CAudEngineDocument* doc, IFxInsert* insert, int created) {
  if (doc == nullptr || insert == nullptr) return;
  IFxChain* chain = insert->GetFxChain();
  if (chain == nullptr) return;
  const int count = chain->GetCount();
  for (int i = 0; i < count; ++i) {
    IUnknown* effect = nullptr;
    if (!chain->GetEffect(i, &effect) || effect == nullptr) continue;
    IUnknown* synth = nullptr;
    if (SUCCEEDED(effect->QueryInterface(IID_ISoftSynth, reinterpret_cast<void**>(&synth))) && synth != nullptr) {
      if (created) {
        FxInsertInfo info;
        info.version = 2;
        chain->GetEffectInfo(i, &info);
        info.name[sizeof(info.name) - 1] = 0;
        doc->CreateSoftSynth(info.name, effect, info.clsid);
      } else {
        doc->DestroySoftSynth(effect);
      }
      synth->Release();
    }
    effect->Release();
  }
}

// ---- virtual main buses ----

HRESULT CAudEngineDocument::GetVirtualBusCount(long* count) const {
  if (count == nullptr) return E_INVALIDARG;
  *count = static_cast<long>(m_buses.size());
  return S_OK;
}

HRESULT CAudEngineDocument::SetVirtualBusCount(int count) {
  const int maximum = ConfigValue(&IAudConfig::GetMaxVirtualMains, 0);
  const int outputs = ConfigValue(&IAudConfig::GetActiveOutputCount, 0);
  if (count < 0 || count > maximum) return E_INVALIDARG;
  m_buses.clear();
  const bool oneDriver = AudGetMaxDrivers() == 1;
  for (int i = 0; i < count; ++i) {
    VirtualBusConfig bus;
    if (oneDriver)
      bus.hardwareDest = outputs > 0 ? 0 : -1;
    else
      bus.hardwareDest = outputs > 0 ? i % outputs : -1;
    bus.interleave = 2;
    std::string name(1, static_cast<char>('A' + i % 26));
    if (i > 25) name += static_cast<char>('@' + i / 26);
    bus.description = name.c_str();
    m_buses.push_back(bus);
  }
  return S_OK;
}

HRESULT CAudEngineDocument::GetVirtualBusHardwareDest(int bus, int* dest) const {
  if (dest == nullptr || bus < 0 || bus >= static_cast<int>(m_buses.size())) return E_INVALIDARG;
  *dest = m_buses[static_cast<std::size_t>(bus)].hardwareDest;
  return S_OK;
}

int CAudEngineDocument::GetVirtualBusHardwareDest(int bus) {
  int dest = -1;
  GetVirtualBusHardwareDest(bus, &dest);
  return dest;
}

HRESULT CAudEngineDocument::SetVirtualBusHardwareDestHr(int bus, int dest) {
  if (bus < 0 || bus >= static_cast<int>(m_buses.size())) return E_INVALIDARG;
  VirtualBusConfig& config = m_buses[static_cast<std::size_t>(bus)];
  if (config.hardwareDest == dest) return S_OK;
  const int outputs = ConfigValue(&IAudConfig::GetActiveOutputCount, 0);
  if (outputs == 0) return S_FALSE;
  if (dest < -1 || dest >= outputs) return E_INVALIDARG;
  config.hardwareDest = dest;
  InvalidateFilterGraph();
  return S_OK;
}

HRESULT CAudEngineDocument::GetVirtualBusInterleave(int bus, int* interleave) const {
  if (interleave == nullptr || bus < 0 || bus >= static_cast<int>(m_buses.size())) return E_INVALIDARG;
  *interleave = m_buses[static_cast<std::size_t>(bus)].interleave;
  return S_OK;
}

int CAudEngineDocument::GetVirtualBusInterleave(int bus) {
  int interleave = 2;
  GetVirtualBusInterleave(bus, &interleave);
  return interleave;
}

HRESULT CAudEngineDocument::SetVirtualBusInterleaveHr(int bus, int interleave) {
  if (bus < 0 || bus >= static_cast<int>(m_buses.size()) || (interleave != 1 && interleave != 2)) return E_INVALIDARG;
  VirtualBusConfig& config = m_buses[static_cast<std::size_t>(bus)];
  if (config.interleave == interleave) return S_OK;
  config.interleave = interleave;
  InvalidateFilterGraph();
  return S_OK;
}

HRESULT CAudEngineDocument::GetVirtualBusDescription(int bus, CString& out) const {
  if (bus < 0 || bus >= static_cast<int>(m_buses.size())) return E_INVALIDARG;
  out = m_buses[static_cast<std::size_t>(bus)].description;
  return S_OK;
}

CString CAudEngineDocument::GetVirtualBusDescription(int bus) {
  CString text;
  GetVirtualBusDescription(bus, text);
  return text;
}

HRESULT CAudEngineDocument::SetVirtualBusDescriptionHr(int bus, const CString& text) {
  if (bus < 0 || bus >= static_cast<int>(m_buses.size())) return E_INVALIDARG;
  m_buses[static_cast<std::size_t>(bus)].description = text;
  return S_OK;
}

HRESULT CAudEngineDocument::RaiseByAutomation(const GUID& container, int count, long* value) const {
  HRESULT last = S_OK;
  for (int i = 0; i < count && !FAILED(last); ++i) {
    GUID any = GUID_NULL;
    GUID kind = container;
    GUID category = GUID_AudBusCategory;
    GUID anyGuid = GUID_NULL, anyClass = GUID_NULL, anyType = GUID_NULL;
    IEnumParamConnectionGroups* groups = nullptr;
    ULONG found = 0;
    last = m_groups->FindByAttribute(&any, &kind, i, &anyGuid, &category, &anyClass, &anyType, 0xFFFFFFFF, nullptr,
                                     &groups, &found);
    if (FAILED(last) || groups == nullptr) continue;
    IParamConnectionGroup* group = nullptr;
    ULONG fetched = 0;
    while (groups->Next(1, &group, &fetched) == S_OK && fetched == 1) {
      GUID type = GUID_AudMixConnection;
      GUID anyKind = GUID_NULL, anyContainer = GUID_NULL, anyCat = GUID_NULL, anyCls = GUID_NULL, anyParam = GUID_NULL;
      CONNECTION_ATTRIBUTES* attributes = nullptr;
      ULONG connections = 0;
      const HRESULT hr = group->FindAttributes(&type, &anyKind, static_cast<INT>(0x80000000), &anyContainer, &anyCat,
                                               &anyCls, &anyParam, 0xFFFFFFFF, &attributes, &connections);
      if (attributes != nullptr) CoTaskMemFree(attributes);
      group->Release();
      if (FAILED(hr)) {
        groups->Release();
        return hr;
      }
      if (connections > 0) *value = std::max<long>(*value, i);
    }
    groups->Release();
  }
  return last;
}

HRESULT CAudEngineDocument::GetRequiredVirtualBusCount(long* count) {
  if (count == nullptr) return E_INVALIDARG;
  if (m_graph == nullptr || m_groups == nullptr) return E_UNEXPECTED;
  *count = -1;
  int used = -1;
  HRESULT hr = m_graph->GetUsedVirtualBus(&used);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) *count = used;
  for (const auto& [number, track] : m_tracks) {
    if (track->GetOutputChannel() >= 0) *count = std::max<long>(*count, track->GetOutputChannel());
  }
  const HRESULT searched = RaiseByAutomation(GUID_AudMainBusContainer, GetVirtualBusCount(), count);
  if (FAILED(searched)) return searched;
  if (GetVirtualBusCount() > 0) hr = searched;
  *count += 1;
  return hr;
}

HRESULT CAudEngineDocument::GetRequiredVirtualBusCount(int* count) {
  long value = 0;
  const HRESULT hr = GetRequiredVirtualBusCount(count != nullptr ? &value : nullptr);
  if (count != nullptr) *count = static_cast<int>(value);
  return hr;
}

HRESULT CAudEngineDocument::GetRequiredFxLoopCount(long* count) {
  if (count == nullptr) return E_INVALIDARG;
  *count = -1;
  const int loops = GetFxLoopCount();
  for (const auto& [number, track] : m_tracks) {
    for (int i = 0; i < loops; ++i) {
      if (track->GetUseAuxBus(i)) *count = std::max<long>(*count, i);
    }
  }
  HRESULT hr = S_OK;
  if (m_groups != nullptr) {
    hr = RaiseByAutomation(GUID_AudAuxBusContainer, loops, count);
    if (FAILED(hr)) return hr;
  }
  for (int i = 0; i < static_cast<int>(m_loops.size()); ++i) {
    IFxLoop* loop = m_loops[static_cast<std::size_t>(i)];
    if (loop != nullptr && loop->GetFxChain() != nullptr && loop->GetFxChain()->GetCount() > 0)
      *count = std::max<long>(*count, i);
  }
  *count += 1;
  return hr;
}

HRESULT CAudEngineDocument::GetRequiredFxLoopCount(int* count) {
  long value = 0;
  const HRESULT hr = GetRequiredFxLoopCount(count != nullptr ? &value : nullptr);
  if (count != nullptr) *count = static_cast<int>(value);
  return hr;
}

// ---- properties ----

LONG CAudEngineDocument::GetNow() const {
  if (CAudTransport::GetPlayDocument() == this && CAudTransport::IsPlaying())
    const_cast<CAudEngineDocument*>(this)->m_now = CAudTransport::GetPosition();
  return m_now;
}

void CAudEngineDocument::SetStarved(int starved) {
  if (starved)
    ++m_starved;
  else
    m_starvedAck = m_starved;
}

int CAudEngineDocument::ScanForSoloTracks() {
  m_hasSolo = FALSE;
  for (const auto& [number, track] : m_tracks) {
    if (track->GetSolo()) m_hasSolo = TRUE;
  }
  return m_hasSolo;
}

void CAudEngineDocument::SetCurrentCtrlValue(int channel, int controller, int value) {
  m_ctrlValues[static_cast<int>((static_cast<unsigned>(controller) << 16) | (static_cast<unsigned>(channel) & 0xFFFFu))] =
      value;
}

int CAudEngineDocument::GetCurrentCtrlValue(int channel, int controller) const {
  const int key = static_cast<int>((static_cast<unsigned>(controller) << 16) | (static_cast<unsigned>(channel) & 0xFFFFu));
  auto it = m_ctrlValues.find(key);
  return it != m_ctrlValues.end() ? it->second : -1;
}

// ---- format ----

BOOL CAudEngineDocument::SetSampleRate(int rate, int force) {
  if (force) m_rateFixed = 0;
  if (m_rateFixed) return rate == m_sampleRate ? TRUE : FALSE;
  IWaveDev* device = kv::audio::AudDevice();
  if (device != nullptr && !device->IsSampleRateSupported(rate)) return FALSE;
  m_sampleRate = rate;
  m_rateFixed = 1;
  if (m_timeConverter != nullptr) m_timeConverter->SetSampleRate(static_cast<double>(rate));
  return TRUE;
}

BOOL CAudEngineDocument::SetBitDepth(int bits, int force) {
  if (force) m_depthFixed = 0;
  if (m_depthFixed) return bits == m_bitDepth ? TRUE : FALSE;
  IWaveDev* device = kv::audio::AudDevice();
  if (device != nullptr && !device->IsBitDepthSupported(bits)) return FALSE;
  m_bitDepth = bits;
  m_depthFixed = 1;
  return TRUE;
}

BOOL CAudEngineDocument::QuerySampleRate(LONG rate) const {
  IWaveDev* device = kv::audio::AudDevice();
  return device == nullptr ? TRUE : device->IsSampleRateSupported(rate);
}

LONG CAudEngineDocument::GetDefaultSampleRate() {
  IWaveDev* device = kv::audio::AudDevice();
  return device != nullptr ? device->GetDefaultSampleRate() : 44100;
}

int CAudEngineDocument::GetDefaultBitDepth() { return ConfigValue(&IAudConfig::GetFileBitDepth, 16); }

// ---- files ----

BOOL CAudEngineDocument::SetDataPath(const CString& path) {
  struct stat st {};
  if (::stat(path.GetString(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    char chosen[260] = {0};
    if (!kv::audio::AudBrowseForFolder(kv::audio::AudString(IDS_AUD_FIND_DATADIR), chosen, path.GetString()) ||
        chosen[0] == 0)
      return FALSE;
    m_dataPath = chosen;
  } else {
    m_dataPath = path;
  }
  // A root keeps no trailing separator: names are joined with one.
  std::string stored = m_dataPath.GetString();
  while (stored.size() > 1 && stored.back() == '/') stored.pop_back();
  m_dataPath = stored.c_str();
  return TRUE;
}

HRESULT CAudEngineDocument::MakeTempName(CString& out, const char* extension, const char* folder,
                                         const char* prefix) {
  std::string name;
  const HRESULT hr =
      kv::audio::MakeUniqueFileName(folder != nullptr ? folder : m_dataPath.GetString(), prefix, extension, &name);
  out = name.c_str();
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

// ---- links ----

void CAudEngineDocument::SetTimeConverter(ITimeConvert* converter) {
  if (converter != m_timeConverter) {
    Replace(m_timeConverter, converter);
    if (converter != nullptr) converter->SetSampleRate(static_cast<double>(m_sampleRate));
  }
  KVComPtr<IAutomationDoc> automation = GetAutomationDocument();
  if (automation) {
    ITimeConvert* server = nullptr;
    automation->GetTimeServer(&server);
    if (server == nullptr) {
      automation->SetTimeServer(m_timeConverter);
    } else {
      server->Release();
    }
  }
}

void CAudEngineDocument::SetPitchMarkers(IPitchMarkers* markers) { Replace(m_pitchMarkers, markers); }

long CAudEngineDocument::InvalidateFilterGraph() {
  if (m_graph == nullptr) return S_OK;
  CAudDocument* played = nullptr;
  HRESULT hr = m_graph->GetDocument(&played);
  if (FAILED(hr)) {
    _theAudHR = hr;
    return hr;
  }
  if (played != this) return S_OK;
  hr = m_graph->Invalidate();
  if (FAILED(hr)) {
    _theAudHR = hr;
    return hr;
  }
  return S_OK;
}

HRESULT CAudEngineDocument::GetAutomationDocument(IAutomationDoc** out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (m_connections == nullptr) return E_FAIL;
  return m_connections->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(out));
}

KVComPtr<IAutomationDoc> CAudEngineDocument::GetAutomationDocument() const {
  KVComPtr<IAutomationDoc> doc;
  IAutomationDoc* raw = nullptr;
  if (SUCCEEDED(GetAutomationDocument(&raw))) doc.Attach(raw);
  return doc;
}

namespace {
template <class T>
HRESULT CopyOut(T* field, T** out) {
  if (out == nullptr) return E_POINTER;
  *out = field;
  if (field == nullptr) return E_FAIL;
  field->AddRef();
  return S_OK;
}
}  // namespace

HRESULT CAudEngineDocument::GetParamConnections(IParamConnections** out) const { return CopyOut(m_connections, out); }
HRESULT CAudEngineDocument::GetParamConnectionGroups(IParamConnectionGroups** out) const {
  return CopyOut(m_groups, out);
}
HRESULT CAudEngineDocument::GetParamGangs(IParamGangs** out) const { return CopyOut(m_gangs, out); }

// ---- the model's document services ----

namespace kv::audio {
namespace {

class EngineDocuments final : public IAudDocumentServices {
 public:
  HRESULT CreateFilterGraph(IAudFilterGraph** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return CreateAudFilterGraph(out);
  }
  CAudDocument* CreateDocument(IAudFilterGraph* graph, IAutomationDoc* automation, LONG sampleRate,
                               int bitDepth) override {
    return CAudEngineDocument::Create(graph, automation, sampleRate, bitDepth);
  }
  void SetGraphDocument(IAudFilterGraph* graph, CAudDocument* document) override {
    if (graph != nullptr) graph->SetDocument(document);
  }
  CAudDocument* CreateCopy(const CAudDocument* document) override {
    const CAudEngineDocument* doc = CAudEngineDocument::From(document);
    return doc != nullptr ? doc->CreateCopy() : nullptr;
  }
  LONG GetSampleRate(const CAudDocument* document) override {
    return document != nullptr ? document->GetSampleRate() : CAudEngineDocument::GetDefaultSampleRate();
  }
  int GetBitDepth(const CAudDocument* document) override {
    return document != nullptr ? document->GetBitDepth() : CAudEngineDocument::GetDefaultBitDepth();
  }
  void SetTimeConverter(CAudDocument* document, ITimeConvert* converter) override {
    if (CAudEngineDocument* doc = CAudEngineDocument::From(document)) doc->SetTimeConverter(converter);
  }
  void SetPitchMarkers(CAudDocument* document, IPitchMarkers* markers) override {
    if (CAudEngineDocument* doc = CAudEngineDocument::From(document)) doc->SetPitchMarkers(markers);
  }
  HRESULT AdviseSoftSynth(CAudDocument* document, ISoftSynthAdvise* sink, int advise) override {
    CAudEngineDocument* doc = CAudEngineDocument::From(document);
    return doc != nullptr ? doc->AdviseSoftSynth(sink, advise) : E_FAIL;
  }
  void CopyPropsTo(const CAudDocument* source, CAudDocument* target) override {
    const CAudEngineDocument* from = CAudEngineDocument::From(source);
    if (from != nullptr) from->CopyPropsTo(CAudEngineDocument::From(target));
  }
  void SwapPropsWith(CAudDocument* document, CAudDocument* other) override {
    CAudEngineDocument* doc = CAudEngineDocument::From(document);
    if (doc != nullptr) doc->SwapPropsWith(CAudEngineDocument::From(other));
  }
  CAudTrack* GetTrack(CAudDocument* document, int trackIndex, int create) override {
    CAudEngineDocument* doc = CAudEngineDocument::From(document);
    return doc != nullptr ? doc->GetTrack(trackIndex, create) : nullptr;
  }
  void SortTrack(CAudTrack* track) override {
    if (CAudEngineTrack* t = CAudEngineTrack::From(track)) t->Sort();
  }
  CAudTrack* CreateTrack() override { return new (std::nothrow) CAudEngineTrack(); }
  void BindTrack(CAudTrack* track, CAudDocument* document) override {
    if (CAudEngineTrack* t = CAudEngineTrack::From(track)) t->SetDocument(CAudEngineDocument::From(document));
  }
};

EngineDocuments g_engineDocuments;

}  // namespace

IAudDocumentServices& EngineDocumentServices() { return g_engineDocuments; }

}  // namespace kv::audio
