#include "audio/engine/offlinemixdown.h"

#include <algorithm>
#include <cstring>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/audext.h"
#include "audio/base/audprogress.h"
#include "audio/base/audstrings.h"
#include "audio/base/clipimp.h"
#include "audio/base/dxconfig.h"
#include "audio/base/fileref.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/filerenderer.h"
#include "audio/engine/softsynthpump.h"
#include "audio/engine/tracksource.h"
#include "platform/com/taskmem.h"

namespace {

constexpr LONGLONG kSecond = 10000000;  // 100-ns units

HRESULT Store(HRESULT hr) {
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

}  // namespace

// ---- the graph's offline part --------------------------------------------------------------

int COfflineRender::IGraph::GetPlaybackDeviceCount() { return CDXDeviceSet::Get().GetOutputCount(); }

int COfflineRender::IGraph::GetDriverID() {
  CDXConfig* config = CAudExtension::GetConfig();
  return config != nullptr ? config->m_nDriverID : 0;
}

COfflineRender::COfflineRender(IGraph* graph) : m_pGraph(graph) { SetOfflineRender(FALSE); }

COfflineRender::~COfflineRender() { ReleaseFileRenderers(); }

HRESULT COfflineRender::SetOfflineRender(BOOL offline) {
  m_bOffline = offline;
  if (!offline) {
    m_nChannels = 2;
    m_lSampleRate = 44100;
    m_nMode = 1;
    m_bPerVirtualBus = TRUE;
  }
  return S_OK;
}

HRESULT COfflineRender::MapBus(int bus, BOOL virtualMains, int* mapped) {
  int count = 0;
  if (virtualMains) {
    CAudDocument* document = m_pGraph->GetDocument();
    count = document != nullptr ? document->GetVirtualBusCount() : 0;
  } else {
    if (bus < 0) bus = m_pGraph->GetDriverID();
    count = m_pGraph->GetPlaybackDeviceCount();
  }
  if (bus < 0 || bus >= count) return E_INVALIDARG;
  *mapped = bus;
  return S_OK;
}

HRESULT COfflineRender::EnableOfflineBus(int bus, BOOL on, BOOL virtualMains) {
  m_pGraph->FinalStop();
  if (m_pGraph->IsStarted()) return Store(E_ACCESSDENIED);
  m_bPerVirtualBus = virtualMains ? TRUE : FALSE;
  int mapped = 0;
  HRESULT hr = MapBus(bus, virtualMains, &mapped);
  if (FAILED(hr)) return Store(hr);
  if (on) {
    SetOfflineRender(TRUE);
    m_renderSet.insert(mapped);
    m_pGraph->Invalidate();
    return S_OK;
  }
  m_pGraph->TearDown();
  m_renderSet.erase(mapped);
  if (m_renderSet.empty()) SetOfflineRender(FALSE);
  auto it = m_renderers.find(mapped);
  if (it != m_renderers.end()) it->second->ResetRenderer(FALSE);
  if (virtualMains) m_pGraph->ReleaseVirtualMainBusMixer(mapped);
  return S_OK;
}

HRESULT COfflineRender::GetFileRenderer(int bus, CAudioFileRenderer** out) {
  if (out == nullptr) return Store(E_POINTER);
  *out = nullptr;
  if (m_renderSet.empty()) return S_OK;
  int mapped = 0;
  const HRESULT hr = MapBus(bus, m_bPerVirtualBus, &mapped);
  if (FAILED(hr)) return Store(hr);
  auto it = m_renderers.find(mapped);
  if (it != m_renderers.end()) *out = it->second;
  return S_OK;
}

HRESULT COfflineRender::SetOfflineFormat(const WAVEFORMATEX* format, int flag) {
  if (format == nullptr) return Store(E_POINTER);
  if (m_pGraph->IsStarted()) return Store(E_ACCESSDENIED);
  m_nMode = flag;
  m_nChannels = format->nChannels;
  m_lSampleRate = static_cast<LONG>(format->nSamplesPerSec);
  std::memcpy(&m_format, format, sizeof m_format);
  m_format.cbSize = 0;
  m_bHaveFormat = TRUE;
  if (m_renderSet.empty()) return S_OK;
  HRESULT hr = m_pGraph->Prepare();
  if (FAILED(hr)) return Store(hr);
  for (int bus : m_renderSet) {
    auto it = m_renderers.find(bus);
    if (it == m_renderers.end()) continue;
    hr = it->second->SetOutputFormat(&m_format, flag);
    if (FAILED(hr)) return Store(hr);
  }
  return S_OK;
}

HRESULT COfflineRender::CheckRenderers() {
  for (int bus : m_renderSet) {
    auto it = m_renderers.find(bus);
    if (it != m_renderers.end() && it->second->IsError()) return Store(AUDERR_FILEWRITE);
  }
  return S_OK;
}

HRESULT COfflineRender::CommitRenderers() {
  for (int bus : m_renderSet) {
    auto it = m_renderers.find(bus);
    if (it == m_renderers.end()) continue;
    const HRESULT hr = it->second->CommitDestFiles();
    if (FAILED(hr)) return Store(hr);
  }
  return S_OK;
}

HRESULT COfflineRender::AbortOffline() {
  if (!m_bOffline) return S_OK;
  if (m_pGraph->IsStarted()) return Store(E_ACCESSDENIED);
  SetOfflineRender(FALSE);
  for (int bus : m_renderSet) {
    auto it = m_renderers.find(bus);
    if (it == m_renderers.end()) continue;
    const HRESULT hr = it->second->ResetRenderer(TRUE);
    if (FAILED(hr)) return Store(hr);
  }
  m_pGraph->TearDown();
  m_renderSet.clear();
  return S_OK;
}

HRESULT COfflineRender::MakeFileRenderer(int bus, CFilterGraph* graph, IMemAllocator* allocator, IBaseFilter** out) {
  if (out == nullptr) return Store(E_POINTER);
  *out = nullptr;
  auto it = m_renderers.find(bus);
  CAudioFileRenderer* renderer = it != m_renderers.end() ? it->second : nullptr;
  if (renderer == nullptr) {
    IBaseFilter* made = nullptr;
    const HRESULT hr = CAudioFileRenderer::Create(graph, bus, &made);
    if (FAILED(hr)) return hr;
    renderer = static_cast<CAudioFileRenderer*>(made);
    m_renderers[bus] = renderer;
  }
  renderer->SetAllocator(allocator);
  renderer->SetDocument(m_pGraph->GetDocument());
  if (!renderer->IsDestFileCreated()) {
    WAVEFORMATEX format = m_format;
    if (!m_bHaveFormat) {
      format = WAVEFORMATEX{};
      format.wFormatTag = WAVE_FORMAT_PCM;
      format.nChannels = m_nChannels;
      format.nSamplesPerSec = static_cast<DWORD>(m_lSampleRate);
      format.wBitsPerSample = 16;
      format.nBlockAlign = static_cast<WORD>(format.nChannels * 2);
      format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    }
    const HRESULT hr = renderer->SetOutputFormat(&format, m_nMode);
    if (FAILED(hr)) return Store(hr);
  }
  renderer->AddRef();
  *out = renderer;
  return S_OK;
}

void COfflineRender::ReleaseFileRenderers() {
  for (auto& [bus, renderer] : m_renderers) renderer->Release();
  m_renderers.clear();
}

// ---- the host's defaults -------------------------------------------------------------------

COfflineRender* COfflineMixdown::IHost::GetOfflineRender() {
  CAudDocument* document = GetPlayDocument();
  if (document == nullptr) return nullptr;
  KVComPtr<IAudFilterGraph> graph = document->GetFilterGraph();
  return graph ? graph->GetOfflineRender() : nullptr;
}

HRESULT COfflineMixdown::IHost::PrepareSyncRead() {
  CTrackSource* source = GetTrackSource();
  return source != nullptr ? source->StopDiskThread() : E_UNEXPECTED;
}

BOOL COfflineMixdown::IHost::IsBeforeEnd(LONG* position, LONG* end) {
  CTrackSource* source = GetTrackSource();
  if (source == nullptr) {
    *position = *end;
    return FALSE;
  }
  return source->IsBeforeEnd(position, end);
}

HRESULT COfflineMixdown::IHost::RenderBlock(LONG samples) {
  CTrackSource* source = GetTrackSource();
  return source != nullptr ? source->Pump(FALSE, samples) : E_UNEXPECTED;
}

HRESULT COfflineMixdown::IHost::DoPendingReads() {
  CTrackSource* source = GetTrackSource();
  if (source == nullptr) return E_UNEXPECTED;
  while (source->GetFillRequests() > 0) {
    const HRESULT hr = source->FillCache();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT COfflineMixdown::IHost::EndAllStreams() {
  CTrackSource* source = GetTrackSource();
  return source != nullptr ? source->EndAllStreams() : E_UNEXPECTED;
}

// ---- the device's interface ----------------------------------------------------------------

HRESULT COfflineMixdown::Offline(COfflineRender** out) {
  *out = m_pHost->GetOfflineRender();
  return *out != nullptr ? S_OK : Store(E_UNEXPECTED);
}

HRESULT COfflineMixdown::EnableOfflineMixdown(int bus, int on, int virtualMains) {
  COfflineRender* offline = nullptr;
  HRESULT hr = Offline(&offline);
  if (FAILED(hr)) return hr;
  return offline->EnableOfflineBus(bus, on, virtualMains);
}

HRESULT COfflineMixdown::IsOfflineMixdownEnabled() {
  COfflineRender* offline = nullptr;
  HRESULT hr = Offline(&offline);
  if (FAILED(hr)) return hr;
  return offline->IsRealTime() ? S_FALSE : S_OK;
}

HRESULT COfflineMixdown::SetOfflineMixdownFormat(tWAVEFORMATEX* format, int flag) {
  COfflineRender* offline = nullptr;
  HRESULT hr = Offline(&offline);
  if (FAILED(hr)) return hr;
  return offline->SetOfflineFormat(reinterpret_cast<const WAVEFORMATEX*>(format), flag);
}

HRESULT COfflineMixdown::AbortOfflineMixdown() {
  COfflineRender* offline = nullptr;
  HRESULT hr = Offline(&offline);
  if (FAILED(hr)) return hr;
  return offline->AbortOffline();
}

HRESULT COfflineMixdown::SetOfflineMixdownFiles(int bus, const char* left, const char* right) {
  if (bus < 0) return Store(E_INVALIDARG);
  CAudioFileRenderer* renderer = nullptr;
  HRESULT hr = BusRenderer(bus, &renderer);
  if (FAILED(hr) || renderer == nullptr) return hr;
  if (left != nullptr && FAILED(hr = renderer->SetFileName(0, left))) return Store(hr);
  if (right != nullptr && FAILED(hr = renderer->SetFileName(1, right))) return Store(hr);
  return S_OK;
}

HRESULT COfflineMixdown::BusRenderer(int bus, CAudioFileRenderer** out) {
  *out = nullptr;
  COfflineRender* offline = nullptr;
  const HRESULT hr = Offline(&offline);
  if (FAILED(hr)) return hr;
  return offline->GetFileRenderer(bus, out);
}

HRESULT COfflineMixdown::GetOfflineMixdownFiles(int bus, char** left, char** right) {
  if (left != nullptr) *left = nullptr;
  if (right != nullptr) *right = nullptr;
  CAudioFileRenderer* renderer = nullptr;
  const HRESULT hr = BusRenderer(bus, &renderer);
  if (FAILED(hr) || renderer == nullptr) return hr;
  char** outs[2] = {left, right};
  const int files = std::min(renderer->GetFileCount(), 2);
  for (int i = 0; i < files; ++i) {
    if (outs[i] == nullptr) continue;
    if (FAILED(renderer->GetFileName(i, outs[i]))) {
      for (char** out : outs) {
        if (out == nullptr) continue;
        CoTaskMemFree(*out);
        *out = nullptr;
      }
      renderer->ResetRenderer(TRUE);
      return Store(E_UNEXPECTED);
    }
  }
  return S_OK;
}

HRESULT COfflineMixdown::GetOfflineMixdownEvents(int bus, CAudEvent** left, CAudEvent** right) {
  if (left != nullptr) *left = nullptr;
  if (right != nullptr) *right = nullptr;
  if (bus < 0) return Store(E_INVALIDARG);
  CAudioFileRenderer* renderer = nullptr;
  HRESULT hr = BusRenderer(bus, &renderer);
  if (FAILED(hr)) return hr;
  if (renderer == nullptr) return S_FALSE;
  if (renderer->IsError()) return Store(AUDERR_FILEWRITE);
  if (!renderer->HasRendered()) return S_FALSE;
  CAudEvent** outs[2] = {left, right};
  CAudEvent* made[2] = {nullptr, nullptr};
  const int files = std::min(renderer->GetFileCount(), 2);
  hr = S_OK;
  for (int i = 0; i < files && SUCCEEDED(hr); ++i) {
    char* name = nullptr;
    hr = renderer->GetFileName(i, &name);
    if (FAILED(hr)) break;
    made[i] = CAudEvent::Create();
    if (made[i] == nullptr) {
      hr = E_OUTOFMEMORY;
    } else if (!CAudEventImp::Import(m_pHost->GetPlayDocument(), name, made[i], nullptr)) {
      hr = E_FAIL;
    } else if (auto* clip = dynamic_cast<CAudClip*>(made[i]); clip != nullptr && clip->GetRegionCount() > 0) {
      // The file is the user's now: it stays when the clip goes.
      if (CFileRef* ref = clip->GetRegion(0)->GetFileRef()) ref->SetAutoDelete(FALSE);
    }
    CoTaskMemFree(name);
  }
  if (FAILED(hr)) {
    for (CAudEvent* clip : made) CAudEvent::Destroy(clip);
    renderer->ResetRenderer(TRUE);
    return Store(hr);
  }
  for (int i = 0; i < 2; ++i) {
    if (outs[i] != nullptr) {
      *outs[i] = made[i];
    } else {
      CAudEvent::Destroy(made[i]);
    }
  }
  return S_OK;
}

HRESULT COfflineMixdown::DoOfflineMixdown(LONG length, CSoftSynthPump* pump, LONGLONG lead, int drain) {
  COfflineRender* offline = nullptr;
  HRESULT hr = Offline(&offline);
  if (FAILED(hr)) return hr;
  if (pump == nullptr) return Store(E_POINTER);
  CAudDocument* document = m_pHost->GetPlayDocument();
  const LONG rate = document->GetSampleRate() > 0 ? document->GetSampleRate() : 44100;
  const LONG chunk = rate;  // one second
  const LONG start = m_pHost->GetTransportPosition();
  const LONGLONG startTime = static_cast<LONGLONG>(start) * kSecond / rate;

  CAudProgress progress(IDS_AUD_MIXDOWN, 0);
  KVComPtr<IAutomationRenderer> automation;
  bool pumpEnded = false;
  bool automationEnded = false;
  // Every way out but success: the offline render and its files go.
  auto fail = [&](HRESULT r) {
    offline->AbortOffline();
    if (!pumpEnded) pump->Reset();
    if (automation && !automationEnded) automation->End();
    if (r == E_FAIL) {
      const HRESULT checked = offline->CheckRenderers();
      if (FAILED(checked)) r = checked;
    }
    return Store(r);
  };

  if (!progress.Update(0, 1)) return fail(S_FALSE);
  hr = pump->Begin();
  if (FAILED(hr)) return fail(hr);
  KVComPtr<IAutomationDoc> automationDoc = document->GetAutomationDocument();
  IAutomationRenderer* renderer = nullptr;
  if (automationDoc) automationDoc->QueryInterface(IID_IAutomationRenderer, reinterpret_cast<void**>(&renderer));
  if (renderer == nullptr) return fail(hr);
  automation.Attach(renderer);
  LONGLONG sent = startTime + lead;
  hr = automation->Begin(startTime);
  if (SUCCEEDED(hr)) hr = automation->Send(startTime, sent, SEND);
  if (SUCCEEDED(hr)) hr = m_pHost->PreRoll(start, FALSE);
  if (SUCCEEDED(hr)) hr = m_pHost->Start();
  if (SUCCEEDED(hr)) hr = m_pHost->PrepareSyncRead();
  LONG first = 0;
  if (SUCCEEDED(hr)) hr = m_pHost->GetPosition(&first);
  if (FAILED(hr)) return fail(hr);

  LONG previous = first;
  LONG end = first + length;
  LONG pumped = 0;
  for (;;) {
    LONG current = previous;
    if (!m_pHost->IsBeforeEnd(&current, &end)) {
      // The tracks have ended: go on only while the soft synths still play before the end.
      if (current >= end || pump->IsSilent(current, end - current) != 0) break;
    }
    if (!progress.Update(current - first, end - first)) break;
    const LONG delta = current - previous;
    previous = current;
    const LONGLONG deltaTime = static_cast<LONGLONG>(delta) * kSecond / rate;
    const bool due = current + delta >= first + pumped;
    if (due && FAILED(hr = pump->Pump(chunk + delta))) return fail(hr);
    const LONG samples = std::min(end - current, m_pHost->GetBufferLength());
    if (samples <= 0) break;
    if (FAILED(hr = m_pHost->RenderBlock(samples))) return fail(hr);
    if (FAILED(hr = m_pHost->DoPendingReads())) return fail(hr);
    if (due) {
      const LONGLONG next = sent + deltaTime + kSecond;
      if (FAILED(hr = automation->Send(sent, next, SEND))) return fail(hr);
      sent = next;
      pumped += chunk;
    }
  }
  if (drain && FAILED(hr = m_pHost->EndAllStreams())) return fail(hr);
  hr = m_pHost->Stop(FALSE);
  const HRESULT reset = pump->Reset();
  pumpEnded = true;
  const HRESULT ended = automation->End();
  automationEnded = true;
  if (SUCCEEDED(hr)) hr = FAILED(reset) ? reset : ended;
  if (FAILED(hr)) return fail(hr);
  if (!progress.Update(1, 1)) return fail(S_FALSE);
  if (FAILED(hr = offline->CheckRenderers())) return fail(hr);
  // The render ended well: its files take their names.
  if (FAILED(hr = offline->CommitRenderers())) return fail(hr);
  return S_OK;
}
