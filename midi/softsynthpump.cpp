#include "midi/softsynthpump.h"

#include <algorithm>
#include <cstring>

#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/xtime.h"
#include "midi/midifxproc.h"
#include "midi/playpacket.h"
#include "midi/playstreams.h"
#include "midi/playthread.h"

namespace {

class CSoftSynthPumpImp final : public CSoftSynthPump {
 public:
  CSoftSynthPumpImp() { std::memset(m_buffer, 0, sizeof m_buffer); }

  void SetSeq(CSeq* seq) { m_pSeq = seq; }

  HRESULT Begin() override {
    m_bPrime = true;
    m_lastFrom = -1;
    m_lastTo = -1;
    GetMidiFxProcessor().SetSeq(m_pSeq);
    return S_OK;
  }

  HRESULT Reset() override {
    Begin();
    GetPlayingStreams().Clear();
    if (m_pSeq != nullptr) {
      const std::int32_t now = UTicksToTicks(m_pSeq->GetNowTime().GetUTicks());
      GetMidiFxProcessor().Notify(2, now, now, 3);
    }
    return S_OK;
  }

  HRESULT Pump(LONG samples) override {
    if (m_pSeq == nullptr) return S_OK;
    const std::int32_t from = m_bPrime ? UTicksToTicks(m_pSeq->GetNowTime().GetUTicks()) : m_lastTo;
    const std::int32_t to = from + SamplesToTicks(from, samples);
    m_lastFrom = from;
    m_lastTo = to;
    kv::midi::CPlayPacket packet(m_buffer);
    packet.Begin(from, to, m_bPrime, false);
    m_bPrime = false;
    PumpData(m_buffer, TRUE, m_pSeq);
    return S_OK;
  }

  int IsSilent(LONG from, LONG count) override {
    if (m_pSeq == nullptr) return 1;
    const std::int32_t first = SampleToTick(from);
    const std::int32_t end = SampleToTick(static_cast<LONGLONG>(from) + count);
    // Each look at the list takes its lock.
    CPlayingStreams& streams = GetPlayingStreams();
    for (int i = 0; i < streams.GetCount(); ++i) {
      CStream* stream = streams.GetAt(i);
      if (stream == nullptr || CPlayingStreams::GetStreamEndTick(stream) < first) continue;
      for (int e = 0; e < stream->GetEventCount(); ++e) {
        TIME tick = 0;
        if (stream->GetEventAtTicks(e, &tick) == nullptr) continue;
        if (tick >= first && tick < end) return 0;
      }
    }
    return 1;
  }

 private:
  double Rate() const {
    ITimeServer* server = m_pSeq->GetTimeServer();
    return server != nullptr ? server->GetSampleRate() : 44100.0;
  }
  CTempoMap* Tempo() const {
    ITimeServer* server = m_pSeq->GetTimeServer();
    return server != nullptr ? server->GetTempoMap() : nullptr;
  }
  std::int32_t SampleToTick(LONGLONG sample) const {
    CTempoMap* map = Tempo();
    if (map == nullptr) return 0;
    TIME tick = 0;
    map->SamplesToTicks(&tick, sample, static_cast<int>(Rate()));
    return tick;
  }
  // The ticks that many samples take from the tick on.
  std::int32_t SamplesToTicks(std::int32_t from, LONG samples) const {
    CTempoMap* map = Tempo();
    if (map == nullptr) return 0;
    const int rate = static_cast<int>(Rate());
    const LONGLONG start = map->TicksToSamples(from, rate);
    TIME end = 0;
    map->SamplesToTicks(&end, start + samples, rate);
    return std::max<std::int32_t>(0, end - from);
  }

  CSeq* m_pSeq = nullptr;
  bool m_bPrime = true;
  BYTE m_buffer[kv::midi::CPlayPacket::kBytes];
  std::int32_t m_lastFrom = -1;
  std::int32_t m_lastTo = -1;
};

CSoftSynthPumpImp& Pump() {
  static CSoftSynthPumpImp pump;
  return pump;
}

}  // namespace

namespace kv::midi {

CSoftSynthPump* GetSoftSynthPump() { return &Pump(); }

void SetSoftSynthPumpSeq(CSeq* seq) { Pump().SetSeq(seq); }

}  // namespace kv::midi
