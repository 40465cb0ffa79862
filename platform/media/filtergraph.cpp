#include "platform/media/filtergraph.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "platform/com/olestr.h"
#include "platform/media/enumerators.h"
#include "platform/media/cominit.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/media/plugin/plugin.h"
#include "platform/media/refclock.h"
#include "platform/win/sync.h"

namespace {

// A snapshot of the graph's filters, each held with a reference.
class CEnumFilters final : public CIndexEnumerator<IEnumFilters, IBaseFilter*, CEnumFilters> {
 public:
  explicit CEnumFilters(std::vector<IBaseFilter*> filters, int position = 0)
      : CIndexEnumerator("filter enumerator", position), m_filters(std::move(filters)) {
    for (IBaseFilter* f : m_filters) f->AddRef();
  }
  ~CEnumFilters() override {
    for (IBaseFilter* f : m_filters) f->Release();
  }
  bool Fetch(IBaseFilter** filter) {
    if (m_nPos < 0 || m_nPos >= static_cast<int>(m_filters.size())) return false;
    *filter = m_filters[m_nPos++];
    (*filter)->AddRef();
    return true;
  }
  CEnumFilters* CloneAt(int position) { return new (std::nothrow) CEnumFilters(m_filters, position); }

 private:
  std::vector<IBaseFilter*> m_filters;
};

// The filters downstream of a filter's connected outputs.
std::vector<IBaseFilter*> Downstream(IBaseFilter* filter) {
  std::vector<IBaseFilter*> out;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return out;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    IPin* peer = nullptr;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT && SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
      PIN_INFO info{};
      if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter != nullptr) {
        out.push_back(info.pFilter);
        info.pFilter->Release();
      }
      peer->Release();
    }
    pin->Release();
  }
  pins->Release();
  return out;
}

bool HasConnectedPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return false;
  bool found = false;
  IPin* pin = nullptr;
  while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    IPin* peer = nullptr;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted && SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
      found = true;
      peer->Release();
    }
    pin->Release();
  }
  pins->Release();
  return found;
}

}  // namespace

CFilterGraphManager::CFilterGraphManager()
    : CUnknown("filter graph manager", nullptr), m_hEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

CFilterGraphManager::~CFilterGraphManager() {
  // Keeps this object alive while filters call back during the teardown.
  m_cRef = 1;
  Stop();
  while (!m_filters.empty()) RemoveFilter(m_filters.back().filter);
  if (m_pClock != nullptr) m_pClock->Release();
  if (m_hEvent != nullptr) CloseHandle(m_hEvent);
}

HRESULT CFilterGraphManager::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IGraphBuilder) return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
  if (iid == IID_IFilterGraph) return GetInterface(static_cast<IFilterGraph*>(this), ppv);
  if (iid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), ppv);
  if (iid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEvent*>(this), ppv);
  if (iid == IID_IMediaEventEx) return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
  if (iid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(iid, ppv);
}

int CFilterGraphManager::FindEntry(IBaseFilter* filter) const {
  for (std::size_t i = 0; i < m_filters.size(); ++i)
    if (m_filters[i].filter == filter) return static_cast<int>(i);
  return -1;
}

bool CFilterGraphManager::Contains(IPin* pin) const {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info)) || info.pFilter == nullptr) return false;
  bool in = FindEntry(info.pFilter) >= 0;
  info.pFilter->Release();
  return in;
}

HRESULT CFilterGraphManager::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (filter == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  if (FindEntry(filter) >= 0) return VFW_E_ALREADY_CONNECTED;
  std::u16string base = name != nullptr ? std::u16string(name) : std::u16string(u"Filter");
  std::u16string unique = base;
  for (int n = 1; std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.name == unique; }); ++n) {
    std::string digits = std::to_string(n);
    unique = base + u" " + std::u16string(digits.begin(), digits.end());
  }
  HRESULT hr = filter->JoinFilterGraph(this, unique.c_str());
  if (FAILED(hr)) return hr;
  filter->AddRef();
  m_filters.push_back({filter, unique});
  if (m_pClock != nullptr) filter->SetSyncSource(m_pClock);
  return unique == base ? S_OK : VFW_S_DUPLICATE_NAME;
}

HRESULT CFilterGraphManager::RemoveFilter(IBaseFilter* filter) {
  if (filter == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  int index = FindEntry(filter);
  if (index < 0) return VFW_E_NOT_FOUND;
  if (m_state != State_Stopped) filter->Stop();
  IEnumPins* pins = nullptr;
  if (SUCCEEDED(filter->EnumPins(&pins)) && pins != nullptr) {
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
      IPin* peer = nullptr;
      if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr) {
        peer->Disconnect();
        pin->Disconnect();
        peer->Release();
      }
      pin->Release();
    }
    pins->Release();
  }
  m_filters.erase(m_filters.begin() + index);
  filter->SetSyncSource(nullptr);
  filter->JoinFilterGraph(nullptr, nullptr);
  filter->Release();
  return S_OK;
}

HRESULT CFilterGraphManager::EnumFilters(IEnumFilters** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CAutoLock lock(&m_lock);
  std::vector<IBaseFilter*> filters;
  for (const Entry& e : m_filters) filters.push_back(e.filter);
  return CEnumFilters::Hand(new (std::nothrow) CEnumFilters(std::move(filters)), out);
}

HRESULT CFilterGraphManager::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
  if (name == nullptr || filter == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  *filter = nullptr;
  for (const Entry& e : m_filters) {
    if (e.name == name) {
      *filter = e.filter;
      e.filter->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CFilterGraphManager::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) {
  if (output == nullptr || input == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  if (!Contains(output) || !Contains(input)) return VFW_E_NOT_IN_GRAPH;
  if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  return output->Connect(input, type);
}

namespace {

// The first pin of the filter in the direction, with a reference; null when none.
IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted, bool unconnected = false) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return nullptr;
  IPin* found = nullptr;
  IPin* pin = nullptr;
  while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    IPin* peer = nullptr;
    const bool free = FAILED(pin->ConnectedTo(&peer)) || peer == nullptr;
    if (peer != nullptr) peer->Release();
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted && (!unconnected || free)) {
      found = pin;
    } else {
      pin->Release();
    }
  }
  pins->Release();
  return found;
}

// The major type of the pin's first type; GUID_NULL when it offers none.
GUID MajorOf(IPin* pin) {
  GUID major = GUID_NULL;
  IEnumMediaTypes* types = nullptr;
  if (SUCCEEDED(pin->EnumMediaTypes(&types)) && types != nullptr) {
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &type, &fetched) == S_OK && fetched == 1) {
      major = type->majortype;
      DeleteMediaType(type);
    }
    types->Release();
  }
  return major;
}

// The (major, sub) pairs of the pin's types, for the mapper.
std::vector<GUID> TypePairsOf(IPin* output) {
  std::vector<GUID> pairs;
  IEnumMediaTypes* types = nullptr;
  if (FAILED(output->EnumMediaTypes(&types)) || types == nullptr) return pairs;
  AM_MEDIA_TYPE* type = nullptr;
  ULONG fetched = 0;
  while (types->Next(1, &type, &fetched) == S_OK && fetched == 1) {
    pairs.push_back(type->majortype);
    pairs.push_back(type->subtype);
    DeleteMediaType(type);
  }
  types->Release();
  return pairs;
}

// The registered filters that take one of the pin's types, above MERIT_DO_NOT_USE, highest
// merit first; none when the mapper is not registered.
std::vector<IMoniker*> CandidatesFor(IPin* output) {
  std::vector<IMoniker*> found;
  const std::vector<GUID> pairs = TypePairsOf(output);
  if (pairs.empty()) return found;
  IFilterMapper2* mapper = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              reinterpret_cast<void**>(&mapper))) ||
      mapper == nullptr) {
    return found;
  }
  IEnumMoniker* monikers = nullptr;
  if (SUCCEEDED(mapper->EnumMatchingFilters(&monikers, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE,
                                            static_cast<DWORD>(pairs.size() / 2), pairs.data(), nullptr, nullptr,
                                            FALSE, FALSE, 0, nullptr, nullptr, nullptr)) &&
      monikers != nullptr) {
    IMoniker* moniker = nullptr;
    ULONG fetched = 0;
    while (monikers->Next(1, &moniker, &fetched) == S_OK && fetched == 1) found.push_back(moniker);
    monikers->Release();
  }
  mapper->Release();
  return found;
}

// The filter a moniker names and its friendly name; false when it cannot be made.
bool MakeFilter(IMoniker* moniker, IBaseFilter** filter, std::u16string* name) {
  *filter = nullptr;
  IPropertyBag* bag = nullptr;
  char text[256] = {};
  if (SUCCEEDED(moniker->BindToStorage(IID_IPropertyBag, reinterpret_cast<void**>(&bag))) && bag != nullptr) {
    if (FAILED(bag->ReadText("FriendlyName", text, sizeof text))) text[0] = 0;
    bag->Release();
  }
  *name = kv::Utf8ToUtf16(text);
  return SUCCEEDED(moniker->BindToObject(IID_IBaseFilter, reinterpret_cast<void**>(filter))) && *filter != nullptr;
}

}  // namespace

HRESULT CFilterGraphManager::Connect(IPin* output, IPin* input) {
  if (output == nullptr || input == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  HRESULT hr = ConnectDirect(output, input, nullptr);
  if (SUCCEEDED(hr) || hr == VFW_E_NOT_IN_GRAPH || hr == VFW_E_NOT_STOPPED || hr == VFW_E_ALREADY_CONNECTED) return hr;
  // Through a registered filter that takes what the output gives, highest merit first.
  const kv::media::CScopedObjectRuntime runtime;
  const std::vector<IMoniker*> candidates = CandidatesFor(output);
  bool connected = false;
  for (IMoniker* moniker : candidates) {
    IBaseFilter* filter = nullptr;
    std::u16string name;
    if (!connected && MakeFilter(moniker, &filter, &name) && SUCCEEDED(AddFilter(filter, name.c_str()))) {
      IPin* in = FirstPin(filter, PINDIR_INPUT);
      IPin* out = FirstPin(filter, PINDIR_OUTPUT);
      hr = in != nullptr && out != nullptr ? output->Connect(in, nullptr) : E_FAIL;
      if (SUCCEEDED(hr)) hr = out->Connect(input, nullptr);
      if (in != nullptr) in->Release();
      if (out != nullptr) out->Release();
      connected = SUCCEEDED(hr);
      if (!connected) RemoveFilter(filter);
    }
    if (filter != nullptr) filter->Release();
    moniker->Release();
  }
  if (connected) return S_OK;
  return VFW_E_CANNOT_CONNECT;
}

HRESULT CFilterGraphManager::Reconnect(IPin* pin) {
  if (pin == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  if (!Contains(pin)) return VFW_E_NOT_IN_GRAPH;
  if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  IPin* peer = nullptr;
  if (FAILED(pin->ConnectedTo(&peer)) || peer == nullptr) return VFW_E_NOT_CONNECTED;
  CMediaType type;
  AM_MEDIA_TYPE mt{};
  HRESULT hr = pin->ConnectionMediaType(&mt);
  if (SUCCEEDED(hr)) {
    type = mt;
    FreeMediaType(mt);
    PIN_DIRECTION dir;
    pin->QueryDirection(&dir);
    IPin* output = dir == PINDIR_OUTPUT ? pin : peer;
    IPin* input = dir == PINDIR_OUTPUT ? peer : pin;
    output->Disconnect();
    input->Disconnect();
    hr = output->Connect(input, &type);
  }
  peer->Release();
  return hr;
}

HRESULT CFilterGraphManager::Disconnect(IPin* pin) {
  if (pin == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  return pin->Disconnect();
}

HRESULT CFilterGraphManager::SetDefaultSyncSource() {
  HRESULT hr = S_OK;
  auto* clock = new (std::nothrow) CBaseReferenceClock("system clock", nullptr, &hr);
  if (clock == nullptr) return E_OUTOFMEMORY;
  IReferenceClock* ref = nullptr;
  clock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&ref));
  hr = SetSyncSource(ref);
  ref->Release();
  return hr;
}

HRESULT CFilterGraphManager::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(&m_lock);
  if (clock != nullptr) clock->AddRef();
  if (m_pClock != nullptr) m_pClock->Release();
  m_pClock = clock;
  HRESULT result = S_OK;
  for (const Entry& e : m_filters) {
    HRESULT hr = e.filter->SetSyncSource(clock);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT CFilterGraphManager::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  *clock = m_pClock;
  if (m_pClock != nullptr) m_pClock->AddRef();
  return S_OK;
}

HRESULT CFilterGraphManager::Render(IPin* output) {
  if (output == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  if (!Contains(output)) return VFW_E_NOT_IN_GRAPH;
  if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  const GUID major = MajorOf(output);
  const bool video = major == MEDIATYPE_Video;
  if (!video && major != MEDIATYPE_Audio) return VFW_E_CANNOT_RENDER;
  IBaseFilter* renderer = nullptr;
  HRESULT hr = video ? CreateVideoRenderer(&renderer) : CreateNullAudioRenderer(&renderer);
  if (FAILED(hr)) return hr;
  hr = AddFilter(renderer, video ? u"Video Renderer" : u"Default DirectSound Device");
  if (SUCCEEDED(hr)) {
    IPin* in = FirstPin(renderer, PINDIR_INPUT);
    hr = in != nullptr ? Connect(output, in) : E_FAIL;
    if (in != nullptr) in->Release();
    if (FAILED(hr)) RemoveFilter(renderer);
  }
  renderer->Release();
  return FAILED(hr) ? VFW_E_CANNOT_RENDER : S_OK;
}

HRESULT CFilterGraphManager::RenderFile(LPCWSTR file, LPCWSTR /*playList*/) {
  if (file == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  IBaseFilter* source = nullptr;
  HRESULT hr = AddSourceFilter(file, file, &source);
  if (FAILED(hr)) return hr;
  int rendered = 0, outputs = 0;
  bool audioLeft = false;
  IEnumPins* pins = nullptr;
  if (SUCCEEDED(source->EnumPins(&pins)) && pins != nullptr) {
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
      ++outputs;
      const HRESULT one = Render(pin);
      if (SUCCEEDED(one)) {
        ++rendered;
      } else if (MajorOf(pin) == MEDIATYPE_Audio) {
        audioLeft = true;
      }
      pin->Release();
    }
    pins->Release();
  }
  if (rendered == 0) {
    RemoveFilter(source);
    source->Release();
    return VFW_E_CANNOT_RENDER;
  }
  source->Release();
  if (rendered == outputs) return S_OK;
  return audioLeft ? VFW_S_AUDIO_NOT_RENDERED : VFW_S_PARTIAL_RENDER;
}

HRESULT CFilterGraphManager::AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) {
  if (filter != nullptr) *filter = nullptr;
  if (file == nullptr || filter == nullptr) return E_POINTER;
  IBaseFilter* source = nullptr;
  HRESULT hr = CreateFFmpegSource(kv::Utf16ToUtf8(file).c_str(), &source);
  if (FAILED(hr)) return hr;
  hr = AddFilter(source, name != nullptr ? name : file);
  if (FAILED(hr)) {
    source->Release();
    return hr;
  }
  *filter = source;
  return S_OK;
}
HRESULT CFilterGraphManager::SetLogFile(DWORD_PTR /*file*/) { return S_OK; }
HRESULT CFilterGraphManager::Abort() { return S_OK; }
HRESULT CFilterGraphManager::ShouldOperationContinue() { return S_OK; }

std::vector<IBaseFilter*> CFilterGraphManager::SinksFirst() const {
  std::vector<IBaseFilter*> order;
  std::vector<IBaseFilter*> left;
  for (const Entry& e : m_filters) left.push_back(e.filter);
  while (!left.empty()) {
    bool progressed = false;
    for (auto it = left.begin(); it != left.end();) {
      std::vector<IBaseFilter*> down = Downstream(*it);
      bool ready = std::all_of(down.begin(), down.end(), [&](IBaseFilter* d) {
        return std::find(left.begin(), left.end(), d) == left.end() || d == *it;
      });
      if (ready) {
        order.push_back(*it);
        it = left.erase(it);
        progressed = true;
      } else {
        ++it;
      }
    }
    if (!progressed) {
      // A cycle: the rest in the order they were added.
      order.insert(order.end(), left.begin(), left.end());
      break;
    }
  }
  return order;
}

int CFilterGraphManager::CountRenderers() const {
  int n = 0;
  for (const Entry& e : m_filters)
    if (HasConnectedPin(e.filter, PINDIR_INPUT) && !HasConnectedPin(e.filter, PINDIR_OUTPUT)) ++n;
  return n;
}

HRESULT CFilterGraphManager::ForEachFilter(HRESULT (*step)(IBaseFilter*, REFERENCE_TIME), REFERENCE_TIME start) {
  HRESULT result = S_OK;
  for (IBaseFilter* f : SinksFirst()) {
    HRESULT hr = step(f, start);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT CFilterGraphManager::Pause() {
  CAutoLock lock(&m_lock);
  if (m_state == State_Stopped) {
    std::lock_guard<std::mutex> events(m_eventMutex);
    m_nCompletes = 0;
  }
  HRESULT hr = ForEachFilter([](IBaseFilter* f, REFERENCE_TIME) { return f->Pause(); }, 0);
  m_state = State_Paused;
  return hr;
}

HRESULT CFilterGraphManager::Run() {
  CAutoLock lock(&m_lock);
  if (m_state == State_Stopped) {
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  REFERENCE_TIME start = 0;
  // Streams start a little after now, so that every filter runs before the first sample is due.
  if (m_pClock != nullptr && SUCCEEDED(m_pClock->GetTime(&start))) start += 10 * 10'000;
  HRESULT hr = ForEachFilter([](IBaseFilter* f, REFERENCE_TIME t) { return f->Run(t); }, start);
  m_state = State_Running;
  return hr;
}

HRESULT CFilterGraphManager::Stop() {
  CAutoLock lock(&m_lock);
  HRESULT hr = ForEachFilter([](IBaseFilter* f, REFERENCE_TIME) { return f->Stop(); }, 0);
  m_state = State_Stopped;
  return hr;
}

HRESULT CFilterGraphManager::GetState(LONG /*milliseconds*/, LONG* state) {
  if (state == nullptr) return E_POINTER;
  *state = m_state;
  return S_OK;
}

HRESULT CFilterGraphManager::GetEventHandle(HANDLE* event) {
  if (event == nullptr) return E_POINTER;
  *event = m_hEvent;
  return S_OK;
}

HRESULT CFilterGraphManager::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  OAHWND window = 0;
  long message = 0;
  LONG_PTR instance = 0;
  {
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_events.push_back({code, param1, param2});
    if (code == EC_COMPLETE) ++m_nCompletes;
    if (m_hEvent != nullptr) SetEvent(m_hEvent);
    if ((m_notifyFlags & 1) == 0) window = m_notifyWindow, message = m_notifyMessage, instance = m_notifyInstance;
  }
  m_eventArrived.notify_all();
  const kv::media::WindowServices* services = kv::media::GetWindowServices();
  if (window != 0 && services != nullptr && services->post != nullptr) {
    services->post(reinterpret_cast<HWND>(window), static_cast<UINT>(message), 0, instance);
  }
  return S_OK;
}

HRESULT CFilterGraphManager::SetNotifyWindow(OAHWND window, long message, LONG_PTR instance) {
  std::lock_guard<std::mutex> lock(m_eventMutex);
  m_notifyWindow = window;
  m_notifyMessage = message;
  m_notifyInstance = instance;
  return S_OK;
}

HRESULT CFilterGraphManager::SetNotifyFlags(long flags) {
  if ((flags & ~1L) != 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_eventMutex);
  m_notifyFlags = flags;
  return S_OK;
}

HRESULT CFilterGraphManager::GetNotifyFlags(long* flags) {
  if (flags == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_eventMutex);
  *flags = m_notifyFlags;
  return S_OK;
}

HRESULT CFilterGraphManager::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG milliseconds) {
  if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
  std::unique_lock<std::mutex> lock(m_eventMutex);
  auto ready = [this] { return !m_events.empty(); };
  if (milliseconds < 0) {
    m_eventArrived.wait(lock, ready);
  } else if (milliseconds == 0) {
    // A poll: a timed wait, even of zero, costs a timer round in the kernel on every call.
    if (!ready()) return E_ABORT;
  } else if (!m_eventArrived.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
    return E_ABORT;
  }
  Event e = m_events.front();
  m_events.pop_front();
  if (m_events.empty() && m_hEvent != nullptr) ResetEvent(m_hEvent);
  *code = e.code;
  *param1 = e.param1;
  *param2 = e.param2;
  return S_OK;
}

HRESULT CFilterGraphManager::WaitForCompletion(LONG milliseconds, LONG* code) {
  if (code == nullptr) return E_POINTER;
  *code = 0;
  int renderers;
  {
    CAutoLock lock(&m_lock);
    if (m_state != State_Running) return VFW_E_WRONG_STATE;
    renderers = CountRenderers();
  }
  std::unique_lock<std::mutex> lock(m_eventMutex);
  auto done = [&] { return m_nCompletes >= renderers; };
  if (milliseconds < 0) {
    m_eventArrived.wait(lock, done);
  } else if (milliseconds == 0) {
    if (!done()) return E_ABORT;
  } else if (!m_eventArrived.wait_for(lock, std::chrono::milliseconds(milliseconds), done)) {
    return E_ABORT;
  }
  *code = EC_COMPLETE;
  return S_OK;
}

HRESULT CFilterGraphManager::FreeEventParams(LONG /*code*/, LONG_PTR /*param1*/, LONG_PTR /*param2*/) { return S_OK; }

HRESULT CreateFilterGraphManager(IGraphBuilder** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* graph = new (std::nothrow) CFilterGraphManager();
  if (graph == nullptr) return E_OUTOFMEMORY;
  return graph->NonDelegatingQueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(out));
}
