#include "audio/mix/mergeswitch.h"

#include <new>

#include "audio/engine/audmemalloc.h"

extern HRESULT _theAudHR;

namespace {

constexpr const WCHAR* kPinName = u"MergeSwitchIPin";

HRESULT Stored(HRESULT hr) {
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

HRESULT CheckSwitchType(const CMergeSwitch* owner, const CMediaType* type) {
  const CMediaType* fixed = owner->GetConnectedMediaType();
  if (fixed == nullptr) return S_OK;
  return *fixed == *type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT GraphAllocator(CMergeSwitch* owner, IMemAllocator** allocator) {
  CFilterGraph* graph = owner->GetGraph();
  if (graph == nullptr) return Stored(E_OUTOFMEMORY);
  HRESULT hr = graph->GetAllocator(allocator);
  if (FAILED(hr)) return Stored(hr);
  if (*allocator == nullptr) return Stored(E_OUTOFMEMORY);
  return S_OK;
}

}  // namespace

// ---- input pin -----------------------------------------------------------------------------

CMergeSwitchInputPin::CMergeSwitchInputPin(CMergeSwitch* owner, HRESULT* result)
    : CBaseInputPin("merge switch input", owner, owner, result, kPinName), m_pSwitch(owner) {}

HRESULT CMergeSwitchInputPin::CheckMediaType(const CMediaType* type) {
  CAutoLock lock(m_pLock);
  return CheckSwitchType(m_pSwitch, type);
}

HRESULT CMergeSwitchInputPin::SetMediaType(const CMediaType* type) {
  CAutoLock lock(m_pLock);
  HRESULT hr = CBaseInputPin::SetMediaType(type);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CMergeSwitchInputPin::BreakConnect() {
  CAutoLock lock(m_pLock);
  CMergeSwitch::InputsClosed closed(m_pSwitch);
  HRESULT hr = CBaseInputPin::BreakConnect();
  if (FAILED(hr)) return Stored(hr);
  m_pSwitch->SetNotifiedAllocator(nullptr);
  return S_OK;
}

HRESULT CMergeSwitchInputPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_pAllocator == nullptr) {
    HRESULT hr = GraphAllocator(m_pSwitch, &m_pAllocator);
    if (FAILED(hr)) return hr;
  }
  *allocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

HRESULT CMergeSwitchInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (allocator == nullptr) return E_FAIL;
  CAutoLock lock(m_pLock);
  m_pSwitch->SetNotifiedAllocator(allocator);
  return CBaseInputPin::NotifyAllocator(allocator, readOnly);
}

namespace {

// What the active output does with a call; VFW_E_NOT_CONNECTED when there is no such output.
template <class Call>
HRESULT ToActive(CMergeSwitch* owner, Call call) {
  CMergeSwitchOutputPin* out = owner->GetActivePin();
  return out != nullptr ? call(out) : VFW_E_NOT_CONNECTED;
}

}  // namespace

HRESULT CMergeSwitchInputPin::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IInPlaceJoint) return GetInterface(static_cast<IInPlaceJoint*>(this), ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(iid, ppv);
}

namespace {

// What a switch makes of what came back from after it.
inline HRESULT Passed(HRESULT hr) { return FAILED(hr) ? Stored(hr) : S_OK; }

}  // namespace

inline HRESULT CMergeSwitchInputPin::DeliverToActive(IMediaSample* sample) {
  CMergeSwitchOutputPin* out = m_pActive.load(std::memory_order_relaxed);
  return Passed(out != nullptr ? out->Deliver(sample) : VFW_E_NOT_CONNECTED);
}

HRESULT CMergeSwitchInputPin::RunInPlace(IInPlaceStage* stage, CStreamGate* joint, IMediaSample* sample) {
  for (;;) {
    const InPlaceStep step = stage->PassInPlace(sample, joint);
    // Every joint of the run is a switch: what stopped the run reaches the first as it would
    // through their nested deliveries.
    if (step.gate == nullptr) return Passed(step.hr);
    joint = step.gate;
    stage = step.next;
  }
}

HRESULT CMergeSwitchInputPin::Receive(IMediaSample* sample) {
  if (!m_gate.TryPass()) return ReceiveWaiting(sample);
  if (IInPlaceStage* stage = m_route.stage.load(std::memory_order_acquire); stage != nullptr)
    return RunInPlace(stage, &m_gate, sample);
  const HRESULT hr = DeliverToActive(sample);
  m_gate.EndPass();
  return hr;
}

HRESULT CMergeSwitchInputPin::ReceiveWaiting(IMediaSample* sample) {
  CStreamGatePass pass(&m_gate);
  return DeliverToActive(sample);
}

HRESULT CMergeSwitchInputPin::EndOfStream() {
  CAutoLock lock(m_pLock);
  HRESULT hr = ToActive(m_pSwitch, [](CMergeSwitchOutputPin* out) { return out->DeliverEndOfStream(); });
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CMergeSwitchInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  HRESULT hr = ToActive(m_pSwitch, [](CMergeSwitchOutputPin* out) { return out->DeliverBeginFlush(); });
  return FAILED(hr) ? hr : CBaseInputPin::BeginFlush();
}

HRESULT CMergeSwitchInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  HRESULT hr = ToActive(m_pSwitch, [](CMergeSwitchOutputPin* out) { return out->DeliverEndFlush(); });
  return FAILED(hr) ? hr : CBaseInputPin::EndFlush();
}

HRESULT CMergeSwitchInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CAutoLock lock(m_pLock);
  HRESULT hr = ToActive(m_pSwitch, [&](CMergeSwitchOutputPin* out) { return out->DeliverNewSegment(start, stop, rate); });
  return FAILED(hr) ? hr : CBaseInputPin::NewSegment(start, stop, rate);
}

// ---- output pin ----------------------------------------------------------------------------

CMergeSwitchOutputPin::CMergeSwitchOutputPin(CMergeSwitch* owner, HRESULT* result)
    : CBaseOutputPin("merge switch output", owner, owner, result, kPinName), m_pSwitch(owner) {}

HRESULT CMergeSwitchOutputPin::CheckMediaType(const CMediaType* type) {
  CAutoLock lock(m_pLock);
  return CheckSwitchType(m_pSwitch, type);
}

HRESULT CMergeSwitchOutputPin::SetMediaType(const CMediaType* type) {
  CAutoLock lock(m_pLock);
  return CBaseOutputPin::SetMediaType(type);
}

HRESULT CMergeSwitchOutputPin::CheckConnect(IPin* pin) {
  CAutoLock lock(m_pLock);
  CMergeSwitch::InputsClosed closed(m_pSwitch);
  return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CMergeSwitchOutputPin::BreakConnect() {
  CAutoLock lock(m_pLock);
  CMergeSwitch::InputsClosed closed(m_pSwitch);
  SetStage(nullptr);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CMergeSwitchOutputPin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = CBaseOutputPin::CompleteConnect(receivePin);
  if (FAILED(hr)) return hr;
  IInPlaceStage* stage = nullptr;
  if (FAILED(receivePin->QueryInterface(IID_IInPlaceStage, reinterpret_cast<void**>(&stage)))) stage = nullptr;
  CAutoLock lock(m_pLock);
  CMergeSwitch::InputsClosed closed(m_pSwitch);
  SetStage(stage);
  if (stage != nullptr) stage->Release();
  return S_OK;
}

void CMergeSwitchOutputPin::SetStage(IInPlaceStage* stage) {
  if (stage != nullptr) stage->AddRef();
  {
    std::lock_guard<std::mutex> hold(m_pSwitch->m_activeLock);
    IInPlaceStage* old = m_pStage;
    m_pStage = stage;
    m_pSwitch->PublishActive(m_pSwitch->GetActiveOutput());
    stage = old;
  }
  if (stage != nullptr) stage->Release();
}

HRESULT CMergeSwitchOutputPin::EnumMediaTypes(IEnumMediaTypes** out) {
  if (out == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  *out = nullptr;
  CMergeSwitchInputPin* input = m_pSwitch->GetFirstConnectedInput();
  if (input == nullptr) return VFW_E_NOT_CONNECTED;
  return input->GetConnected()->EnumMediaTypes(out);
}

HRESULT CMergeSwitchOutputPin::InitAllocator(IMemAllocator** allocator) { return GraphAllocator(m_pSwitch, allocator); }

HRESULT CMergeSwitchOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  CMergeSwitchInputPin* input = m_pSwitch->GetFirstConnectedInput();
  if (input == nullptr) return Stored(E_FAIL);
  IMemAllocator* upstream = nullptr;
  HRESULT hr = input->GetAllocator(&upstream);
  if (FAILED(hr)) return Stored(hr);
  ALLOCATOR_PROPERTIES props{};
  hr = upstream->GetProperties(&props);
  upstream->Release();
  if (FAILED(hr)) return Stored(hr);
  *request = props;
  request->cBuffers = 1;
  request->cbAlign = 16;
  ALLOCATOR_PROPERTIES actual{};
  CAudMemAllocator* engine = nullptr;
  if (IsAudMemAllocator(allocator, &engine)) {
    hr = engine->SetPropertiesFor(CLSID_MergeSwitch, request, &actual);
  } else {
    hr = allocator->SetProperties(request, &actual);
  }
  if (FAILED(hr)) return Stored(hr);
  if (actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer) return E_FAIL;
  return S_OK;
}

HRESULT CMergeSwitchOutputPin::Active() {
  CAutoLock lock(m_pLock);
  if (IsConnected()) CBaseOutputPin::Active();
  return S_OK;
}

HRESULT CMergeSwitchOutputPin::Inactive() {
  CAutoLock lock(m_pLock);
  CBaseOutputPin::Inactive();
  return S_OK;
}

HRESULT CMergeSwitchOutputPin::Notify(IBaseFilter* /*self*/, Quality /*q*/) { return S_OK; }

// ---- filter --------------------------------------------------------------------------------

CMergeSwitch::CMergeSwitch(HRESULT* result, int inputs, int outputs)
    : CBaseFilter("merge switch", nullptr, this, CLSID_MergeSwitch), m_nInputs(inputs), m_nOutputs(outputs) {
  for (int i = 0; i < inputs; ++i) {
    auto* pin = new (std::nothrow) CMergeSwitchInputPin(this, result);
    if (pin == nullptr && result != nullptr) *result = E_OUTOFMEMORY;
    m_inputs.push_back(pin);
  }
  for (int i = 0; i < outputs; ++i) {
    auto* pin = new (std::nothrow) CMergeSwitchOutputPin(this, result);
    if (pin == nullptr && result != nullptr) *result = E_OUTOFMEMORY;
    m_outputs.push_back(pin);
  }
  SetActiveOutput(0);
}

CMergeSwitch::~CMergeSwitch() {
  if (m_pNotifiedAllocator != nullptr) m_pNotifiedAllocator->Release();
  for (auto* pin : m_inputs) delete pin;
  for (auto* pin : m_outputs) delete pin;
}

HRESULT CMergeSwitch::SetActiveOutput(int index) {
  if (index < 0 || index >= m_nOutputs) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(m_activeLock);
  PublishActive(index);
  return S_OK;
}

void CMergeSwitch::PublishActive(int index) {
  m_nActiveOutput.store(index, std::memory_order_relaxed);
  CMergeSwitchOutputPin* active = GetOutputPin(index);
  IInPlaceStage* stage = active != nullptr ? active->Stage() : nullptr;
  for (CMergeSwitchInputPin* pin : m_inputs) {
    if (pin == nullptr) continue;
    pin->m_pActive.store(active, std::memory_order_relaxed);
    pin->m_route.stage.store(stage, std::memory_order_release);
  }
}

CBasePin* CMergeSwitch::GetPin(int n) {
  if (n >= 0 && n < m_nInputs) return m_inputs[n];
  if (n >= m_nInputs && n < m_nInputs + m_nOutputs) return m_outputs[n - m_nInputs];
  return nullptr;
}

const CMediaType* CMergeSwitch::GetConnectedMediaType() const {
  for (auto* pin : m_inputs)
    if (pin != nullptr && pin->IsConnected()) return &pin->CurrentMediaType();
  for (auto* pin : m_outputs)
    if (pin != nullptr && pin->IsConnected()) return &pin->CurrentMediaType();
  return nullptr;
}

CMergeSwitchInputPin* CMergeSwitch::GetFirstConnectedInput() const {
  for (auto* pin : m_inputs)
    if (pin != nullptr && pin->IsConnected()) return pin;
  return nullptr;
}

bool CMergeSwitch::AnyInputConnected() const { return GetFirstConnectedInput() != nullptr; }

void CMergeSwitch::SetNotifiedAllocator(IMemAllocator* allocator) {
  if (allocator != nullptr) allocator->AddRef();
  if (m_pNotifiedAllocator != nullptr) m_pNotifiedAllocator->Release();
  m_pNotifiedAllocator = allocator;
}

CMergeSwitch::InputsClosed::InputsClosed(CMergeSwitch* owner) : m_owner(owner) {
  for (auto* pin : m_owner->m_inputs)
    if (pin != nullptr) pin->Gate()->Close();
}

CMergeSwitch::InputsClosed::~InputsClosed() {
  for (auto* pin : m_owner->m_inputs)
    if (pin != nullptr) pin->Gate()->Open();
}

HRESULT CMergeSwitch::Stop() {
  CAutoLock lock(this);
  InputsClosed closed(this);
  CBaseFilter::Stop();
  m_State = State_Stopped;
  return S_OK;
}

HRESULT CMergeSwitch::Pause() {
  CAutoLock lock(this);
  InputsClosed closed(this);
  HRESULT hr = CBaseFilter::Pause();
  if (!AnyInputConnected() && m_nInputs > 0 && m_inputs[0] != nullptr) m_inputs[0]->EndOfStream();
  return hr;
}

HRESULT CMergeSwitch::Run(REFERENCE_TIME start) {
  CAutoLock lock(this);
  InputsClosed closed(this);
  // From stopped the base runs Pause first, which already sent end of stream.
  bool wasStopped = m_State == State_Stopped;
  CBaseFilter::Run(start);
  if (!wasStopped && !AnyInputConnected() && m_nInputs > 0 && m_inputs[0] != nullptr) m_inputs[0]->EndOfStream();
  return S_OK;
}
