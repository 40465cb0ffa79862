// CAudioRenderer: the sink of a document's graph in real-time playback. One input per hardware
// output of the device set and one or more extra inputs; every input meters its float blocks, and
// a hardware input hands them to the device set's delivery. Connecting a hardware input enables its
// output, disconnecting it (while the graph is current) disables it. The track source keeps pushing
// until every expected input of the pass has delivered (ResetPendingInputs, GetPendingInputs).
#pragma once

#include <memory>
#include <vector>

#include "audio/engine/audgraph.h"
#include "platform/media/baseclasses.h"

class CAudioRenderer;
class CVUMeterServer;

KV_GUID(CLSID_AudioRenderer, 0x9EE98F40, 0x29D3, 0x11D1, 0x9A, 0x6F, 0x00, 0xA0, 0xC9, 0x0D, 0xA1, 0xEF);

class CAudioRenderPin final : public CBaseInputPin {
 public:
  CAudioRenderPin(CAudioRenderer* renderer, int index, BOOL extra, HRESULT* result);
  ~CAudioRenderPin() override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  // The meter server takes the graph's clock.
  HRESULT Active() override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  int GetIndex() const { return m_nIndex; }
  BOOL IsExtra() const { return m_bExtra; }
  CVUMeterServer* GetMeterServer() const { return m_pMeter; }
  IMemAllocator* GetPinAllocator() const { return m_pAllocator; }
  BOOL m_bReceived = FALSE;
  BOOL m_bExpected = TRUE;

 private:
  CAudioRenderer* m_pRenderer;
  int m_nIndex;
  BOOL m_bExtra;
  CVUMeterServer* m_pMeter = nullptr;
};

class CAudioRenderer final : public CBaseFilter {
 public:
  // `graph` is asked for the allocator and whether it is inactive.
  CAudioRenderer(CFilterGraph* graph, HRESULT* result);
  ~CAudioRenderer() override;

  int GetPinCount() override { return static_cast<int>(m_pins.size()); }
  CBasePin* GetPin(int n) override;
  // The first unconnected extra input, or a new one.
  CAudioRenderPin* GetDefaultInput();

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;

  void ResetPendingInputs();
  LONG GetPendingInputs() const { return m_nPending; }
  BOOL IsRunning() const { return m_bRunning; }
  BOOL ReceivedEndOfStream() const { return m_bEndOfStream; }

 private:
  friend class CAudioRenderPin;
  void OnEndOfStream();

  CCritSec m_lock;
  CFilterGraph* m_pGraph;
  std::vector<CAudioRenderPin*> m_pins;
  BOOL m_bRunning = FALSE;
  BOOL m_bEndOfStream = FALSE;
  BOOL m_bEndOfStreamSent = FALSE;
  LONG m_nPending = 0;
};
