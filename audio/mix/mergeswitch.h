// CMergeSwitch: the routing filter that bypasses effects without rebuilding the graph. Every
// sample arriving on any input leaves the one active output as the same object, uncopied; end of
// stream, flushing and new segments go the same way. All pins carry one media type, fixed by the
// first connection.
//
// Samples arrive on the audio thread (Receive, through its input's stream gate rather than the
// filter lock, which would cost a full barrier per block and switch); connections and state
// changes come from the thread that builds and controls the graph and close every input's gate,
// so they wait for a sample on its way through and the next one waits for them. SetActiveOutput
// takes neither the filter lock nor a gate: the next Receive reads the new output once.
//
// An input is a joint of in-place runs: when the active output feeds an in-place effect whose
// output feeds another switch, and so on, Receive drives the effects one after another in a loop
// instead of nesting each delivery in the one before.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "audio/engine/audgraph.h"
#include "platform/media/baseclasses.h"
#include "platform/media/plugin/inplacerun.h"
#include "platform/win/streamgate.h"

KV_GUID(CLSID_MergeSwitch, 0xBF7C9A4B, 0xC52C, 0x4806, 0xA7, 0x4D, 0xD8, 0x81, 0x1C, 0x87, 0x8C, 0xC6);

class CMergeSwitch;
class CMergeSwitchOutputPin;

class CMergeSwitchInputPin final : public CBaseInputPin, public IInPlaceJoint {
 public:
  CMergeSwitchInputPin(CMergeSwitch* owner, HRESULT* result);

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CBaseInputPin::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return CBaseInputPin::AddRef(); }
  ULONG Release() override { return CBaseInputPin::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT BreakConnect() override;
  // The pin's allocator, else the graph's shared one.
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  // Audio thread: the active output delivers the sample; a run of in-place stages after it goes
  // through in one loop.
  HRESULT Receive(IMediaSample* sample) override;
  InPlaceRoute* Route() override { return &m_route; }
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  CStreamGate* Gate() { return &m_gate; }

 private:
  friend class CMergeSwitch;

  HRESULT DeliverToActive(IMediaSample* sample);
  // From stage on, entered with joint passed, until a stage delivers the block itself.
  static HRESULT RunInPlace(IInPlaceStage* stage, CStreamGate* joint, IMediaSample* sample);
  // Receive while a state change holds the gate: waits for it.
  HRESULT ReceiveWaiting(IMediaSample* sample);

  CMergeSwitch* m_pSwitch;
  // The switch's active output, kept here by the switch: a block reaches the next pin in two
  // loads instead of going through the switch's index and pin list.
  std::atomic<CMergeSwitchOutputPin*> m_pActive{nullptr};
  CStreamGate m_gate;
  // The active output's stage, kept by the switch with m_pActive.
  InPlaceRoute m_route{&m_gate};
};

class CMergeSwitchOutputPin final : public CBaseOutputPin {
 public:
  CMergeSwitchOutputPin(CMergeSwitch* owner, HRESULT* result);

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  // Connecting and breaking change the pin samples go to: the inputs wait meanwhile.
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  // Also finds out whether the pin after it is an in-place stage.
  HRESULT CompleteConnect(IPin* receivePin) override;
  // The connected pin as a stage; null when it is none. Read under an input's gate.
  IInPlaceStage* Stage() const { return m_pStage; }
  // The types of the upstream pin feeding the first connected input.
  HRESULT EnumMediaTypes(IEnumMediaTypes** out) override;
  HRESULT InitAllocator(IMemAllocator** allocator) override;
  // The first connected input's allocator properties, one buffer, alignment 16; adds nothing to
  // the engine allocator's pool.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Notify(IBaseFilter* self, Quality q) override;

 private:
  void SetStage(IInPlaceStage* stage);

  CMergeSwitch* m_pSwitch;
  IInPlaceStage* m_pStage = nullptr;
};

class CMergeSwitch final : public CCritSec, public CBaseFilter {
 public:
  CMergeSwitch(HRESULT* result, int inputs, int outputs);
  ~CMergeSwitch() override;

  // E_INVALIDARG outside 0 .. output count - 1 (the route stays).
  HRESULT SetActiveOutput(int index);
  int GetActiveOutput() const { return m_nActiveOutput.load(std::memory_order_relaxed); }
  CMergeSwitchInputPin* GetInputPin(int index) const {
    return index >= 0 && index < m_nInputs ? m_inputs[static_cast<size_t>(index)] : nullptr;
  }
  CMergeSwitchOutputPin* GetOutputPin(int index) const {
    return index >= 0 && index < m_nOutputs ? m_outputs[static_cast<size_t>(index)] : nullptr;
  }
  CMergeSwitchOutputPin* GetActivePin() const { return GetOutputPin(GetActiveOutput()); }
  // The type of the first connected pin (inputs first); null when none is connected.
  const CMediaType* GetConnectedMediaType() const;
  // The first connected input; null when none.
  CMergeSwitchInputPin* GetFirstConnectedInput() const;
  // Not counted; the graph sets it when it inserts the switch.
  void SetGraph(CFilterGraph* graph) { m_pGraph2 = graph; }
  CFilterGraph* GetGraph() const { return m_pGraph2; }
  void SetNotifiedAllocator(IMemAllocator* allocator);

  // Closes every input's stream gate for the object's life.
  class InputsClosed {
   public:
    explicit InputsClosed(CMergeSwitch* owner);
    ~InputsClosed();
    InputsClosed(const InputsClosed&) = delete;
    InputsClosed& operator=(const InputsClosed&) = delete;

   private:
    CMergeSwitch* m_owner;
  };

  int GetPinCount() override { return m_nInputs + m_nOutputs; }
  CBasePin* GetPin(int n) override;

  HRESULT Stop() override;
  // With no input connected, end of stream leaves the active output.
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;

 private:
  bool AnyInputConnected() const;

  CFilterGraph* m_pGraph2 = nullptr;
  int m_nInputs;
  std::vector<CMergeSwitchInputPin*> m_inputs;
  int m_nOutputs;
  std::vector<CMergeSwitchOutputPin*> m_outputs;
  std::atomic<int> m_nActiveOutput{0};
  friend class CMergeSwitchOutputPin;
  // The inputs' active pin and its stage for index; with m_activeLock held.
  void PublishActive(int index);

  // Orders SetActiveOutput calls and changes of an output's stage, so the inputs' active pin and
  // stage follow the last of them.
  std::mutex m_activeLock;
  IMemAllocator* m_pNotifiedAllocator = nullptr;
};
