#include "midi/mmc.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/seq.h"
#include "core/tempomap.h"
#include "core/midioutdev.h"
#include "midi/midiports.h"
#include "midi/seqengine.h"
#include "midi/transport.h"

namespace {

struct MmcOptions {
  bool read = false;
  int delayMsecs = 100;
  int preRoll = 20;
  int port = -1;
  int useEvent = 1;
};

struct MmcState {
  MmcOptions options;
  std::int64_t lastMicros = -1;
  bool recording = false;
  bool resetSent = false;
};

MmcState& State() {
  static MmcState state;
  return state;
}

const MmcOptions& Options() {
  MmcOptions& o = State().options;
  if (!o.read) {
    o.read = true;
    o.delayMsecs = ReadSeqOptionInt("MMCDelayMsecs", 100);
    o.preRoll = ReadSeqOptionInt("MMCPreRoll", ReadSeqOptionInt("ChaseDelay", 20));
    o.port = std::max(-1, ReadSeqOptionInt("MMCPort", -1));
    o.useEvent = ReadSeqOptionInt("MMCUseEvent", 1);
  }
  return o;
}

std::int64_t NowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int OwnId(CSeq* seq) { return static_cast<int>(seq->GetOutputProps().m_dwMmcDeviceId & 0xFF); }

// One message of command bytes to the all-call id (or the own id).
void SendCommand(CSeq* seq, std::initializer_list<BYTE> bytes, BOOL allCall = TRUE) {
  CMmcMessage message(seq, TRUE, allCall);
  message.Begin();
  for (BYTE b : bytes) message.AppendByte(b);
  message.Send();
}

BOOL PunchRange(std::int32_t* in, std::int32_t* out) { return CTransport::GetPunch(in, out); }

}  // namespace

namespace kv::midi {
void ResetMmcForTesting() { State() = MmcState{}; }
}  // namespace kv::midi

BOOL MmcEnabled(CSeq* seq) {
  return seq != nullptr && seq->m_nClock == CSeq::kClockSmpte && seq->GetOutputProps().m_bSendMmc != 0 ? TRUE : FALSE;
}

CMmcMessage::CMmcMessage(CSeq* seq, BOOL command, BOOL allCall) : m_pSeq(seq), m_bCommand(command), m_bAllCall(allCall) {
  Options();
}

void CMmcMessage::Begin() {
  m_count = 0;
  int id = 127;
  if (!m_bAllCall && m_pSeq != nullptr && OwnId(m_pSeq) <= 126) id = OwnId(m_pSeq);
  AppendByte(0xF0);
  AppendByte(0x7F);
  AppendByte(static_cast<BYTE>(id));
  AppendByte(m_bCommand ? 0x06 : 0x07);
}

void CMmcMessage::AppendByte(BYTE value) {
  if (m_count < kMaxBytes) m_bytes[m_count++] = value;
}

void CMmcMessage::AppendTime(std::int32_t tick, BOOL preroll) {
  CTempoMap* map = m_pSeq != nullptr ? m_pSeq->GetTempoMap() : nullptr;
  int h = 0, m = 0, s = 0, f = 0;
  BYTE rate = 0;
  if (map != nullptr) {
    const int fps = std::max(1, (map->GetSmpteFps100() + 50) / 100);
    const std::int32_t frames = std::max(0, map->TicksToFrames(tick));
    f = frames % fps;
    s = frames / fps % 60;
    m = frames / fps / 60 % 60;
    h = frames / fps / 3600 % 24;
    static constexpr BYTE kRates[4] = {0x00, 0x20, 0x40, 0x60};
    const int format = map->GetSmpteFormat();
    rate = format >= 0 && format < 4 ? kRates[format] : 0x00;
  }
  if (preroll && Options().preRoll > 0) AdjustSmpteTime(-Options().preRoll, &h, &m, &s, &f);
  AppendByte(static_cast<BYTE>(h | rate));
  AppendByte(static_cast<BYTE>(m));
  AppendByte(static_cast<BYTE>(s));
  AppendByte(static_cast<BYTE>(f));
  AppendByte(0);
}

void CMmcMessage::Send() {
  AppendByte(0xF7);
  const MmcOptions& o = Options();
  MmcState& state = State();
  if (o.delayMsecs != 0) {
    if (state.lastMicros >= 0) {
      while (NowMicros() - state.lastMicros < o.delayMsecs * 1000LL) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    }
    state.lastMicros = NowMicros();
  }
  const auto send = [&](int port) {
    if (CMidiOutDev* device = GetMidiOutDevice(port)) device->SendLong(m_bytes, static_cast<DWORD>(m_count));
  };
  if (o.port >= 0) {
    if (o.port < GetMidiOutDeviceCount()) send(o.port);
    return;
  }
  const int ports = GetMidiOutDeviceCount();
  for (int port = 0; port < ports; ++port) send(port);
}

void AdjustSmpteTime(int delta, int* h, int* m, int* s, int* f) {
  if (h == nullptr || m == nullptr || s == nullptr || f == nullptr || delta == 0) return;
  const int seconds = delta > 0 ? (delta + 9) / 10 : (delta - 9) / 10;
  constexpr int kLast = 23 * 3600 + 59 * 60 + 59;
  int total = *h * 3600 + *m * 60 + *s + seconds;
  total = std::clamp(total, 0, kLast);
  *f = 0;
  *h = total / 3600 % 24;
  *m = total / 60 % 60;
  *s = total % 60;
}

void MmcReset(CSeq* seq) {
  if (!MmcEnabled(seq) || State().resetSent) return;
  State().resetSent = true;
  SendCommand(seq, {0x0D});
}

void MmcAssignMaster(CSeq* seq) {
  if (!MmcEnabled(seq)) return;
  const BYTE own = static_cast<BYTE>(OwnId(seq));
  SendCommand(seq, {0x49, 0x01, own});
  if (own == 127) return;
  SendCommand(seq, {0x40, 0x04, 0x5F, 0x02, 0x00, 0x01}, FALSE);
  SendCommand(seq, {0x4B, 0x01, 0x02}, FALSE);
}

void MmcLocate(CSeq* seq, std::int32_t tick) {
  if (!MmcEnabled(seq)) return;
  CMmcMessage message(seq, TRUE, TRUE);
  message.Begin();
  for (BYTE b : {0x44, 0x06, 0x01}) message.AppendByte(b);
  message.AppendTime(tick, TRUE);
  message.Send();
}

void MmcPunchEvents(CSeq* seq, std::int32_t in, std::int32_t out) {
  if (!MmcEnabled(seq)) return;
  if (in == 0 && out == 0) {
    SendCommand(seq, {0x51, 0x02, 0x01, 0x01, 0x51, 0x02, 0x01, 0x02});
    return;
  }
  CMmcMessage message(seq, TRUE, TRUE);
  message.Begin();
  for (BYTE b : {0x40, 0x0C, 0x09}) message.AppendByte(b);
  message.AppendTime(in, FALSE);
  message.AppendByte(0x0A);
  message.AppendTime(out, FALSE);
  for (BYTE b : {0x51, 0x06, 0x00, 0x01, 0x00, 0x01, 0x09, 0x06, 0x51, 0x06, 0x00, 0x02, 0x00, 0x01, 0x0A, 0x07}) {
    message.AppendByte(b);
  }
  message.Send();
}

void MmcPlay(CSeq* seq, std::int32_t /*tick*/) {
  if (!MmcEnabled(seq)) return;
  if (Options().useEvent != 0) {
    std::int32_t in = 0, out = 0;
    if (PunchRange(&in, &out)) {
      MmcPunchEvents(seq, in, out);
    } else {
      MmcPunchEvents(seq, 0, 0);
    }
  }
  SendCommand(seq, {0x03});
}

void MmcRecord(CSeq* seq, BOOL on, BOOL force) {
  if (!MmcEnabled(seq)) return;
  if (!force && Options().useEvent != 0) return;
  SendCommand(seq, {static_cast<BYTE>(on ? 0x06 : 0x07)});
  State().recording = on != 0;
}

void MmcStop(CSeq* seq) {
  if (!MmcEnabled(seq)) return;
  if (State().recording) MmcRecord(seq, FALSE, TRUE);
  SendCommand(seq, {0x01});
  if (Options().useEvent != 0) MmcPunchEvents(seq, 0, 0);
}

void MmcService(CSeq* seq) {
  if (!MmcEnabled(seq)) return;
  const bool recordState = State().recording;
  if (CTransport::IsRecording()) {
    std::int32_t in = 0, out = 0;
    const bool punch = PunchRange(&in, &out) != 0;
    if (punch && Options().useEvent != 0) return;
    if (punch) {
      std::int32_t now = 0;
      CTransport::GetLivePosition(&now);
      const bool inside = now >= in && now < out;
      if (inside && !recordState) MmcRecord(seq, TRUE, TRUE);
      if (!inside && recordState) MmcRecord(seq, FALSE, TRUE);
    } else if (!recordState) {
      MmcRecord(seq, TRUE, TRUE);
    }
  } else if (recordState) {
    MmcRecord(seq, FALSE, TRUE);
  }
}
