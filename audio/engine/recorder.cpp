#include "audio/engine/recorder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/base/audclip.h"
#include "audio/base/audconfig.h"
#include "audio/base/auddocument.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/audevent.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/base/filesys.h"
#include "audio/base/wavefile.h"
#include "audio/engine/audfiltergraph.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/blocklength.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/filtergraph.h"
#include "audio/engine/tracksource.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/dither.h"
#include "audio/mix/wavemix.h"
#include "platform/mfc/cstring.h"

extern HRESULT _theAudHR;

namespace {

constexpr HRESULT kDiskFull = static_cast<HRESULT>(0x8CA00106);
std::atomic<CRecorder*> g_active{nullptr};
std::atomic<long> g_takeCounter{0};

// The engine's devices, the graph's document and its track source's disk thread.
class EngineHost final : public IRecorderHost {
 public:
  explicit EngineHost(IAudFilterGraph* graph) : m_graph(graph) {}
  HRESULT GetDocument(CAudDocument** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (m_graph == nullptr) return E_FAIL;
    HRESULT hr = m_graph->GetDocument(out);
    if (SUCCEEDED(hr) && *out == nullptr) hr = E_FAIL;
    return hr;
  }
  BOOL IsScrubbing() override { return CDXDeviceSet::IsScrubbing(); }
  void GetDeviceLoop(LONG* from, LONG* thru) override { CDXDeviceSet::Get().GetLoop(from, thru); }
  LONG GetFramesPerBuffer() override { return CDXDeviceSet::Get().m_nFramesPerBuffer; }
  LONG GetTransportPosition() override { return CAudTransport::GetPosition(); }
  BOOL GetDiskFree(ULONGLONG* free) override {
    ULONGLONG total = 0;
    return CAudFileSys::GetDiskFree(&total, free);
  }
  int GetHardwareBits() override { return CDXDeviceSet::Get().m_nBits; }
  BOOL GetDither() override { return theAudCfg.m_bDither != 0 ? TRUE : FALSE; }
  int PortToDevice(int port, int* first) override { return CDXDeviceSet::Get().m_table.InputPortToDevice(port, first); }
  // A stereo device has three ports (left, right, stereo): its left port is mono, the device not.
  int GetDeviceChannels(int port) override {
    CWaveDeviceTable& table = CDXDeviceSet::Get().m_table;
    return table.GetInputPortCount(table.InputPortToDevice(port, nullptr)) == 3 ? 2 : 1;
  }
  void WakeDiskThread() override {
    auto* graph = dynamic_cast<CAudFilterGraph*>(m_graph);
    if (graph != nullptr && graph->GetTrackSource() != nullptr) graph->GetTrackSource()->WakeDiskThread();
  }

 private:
  IAudFilterGraph* m_graph;
};

WAVEFORMATEX TakeFormat(int channels, LONG rate, int bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = 1;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  f.wBitsPerSample = static_cast<WORD>(bits);
  f.nBlockAlign = CalcBlockAlign(&f);
  f.nAvgBytesPerSec = static_cast<DWORD>(f.nBlockAlign) * f.nSamplesPerSec;
  return f;
}

}  // namespace

CRecorder::CRecorder(IAudFilterGraph* graph) : m_pGraph(graph) {
  // The audio thread appends stretches: room for many loop passes without allocating.
  m_stretches.reserve(4096);
}

CRecorder::~CRecorder() {
  DiscardTakeFiles();
  for (Slot& s : m_slots) EmptyTrack(s);
  CRecorder* self = this;
  g_active.compare_exchange_strong(self, nullptr);
}

void CRecorder::SetHost(IRecorderHost* host) { m_pHost = host; }

IRecorderHost& CRecorder::Host() {
  if (m_pHost != nullptr) return *m_pHost;
  if (!m_ownHost) m_ownHost = std::make_unique<EngineHost>(m_pGraph);
  return *m_ownHost;
}

HRESULT CRecorder::FlushDeferredWrites() {
  std::lock_guard lock(m_lock);
  const HRESULT hr = CRiffWaveFile::FlushAll();
  if (FAILED(hr)) {
    m_bWriteError = true;
    return Fail(hr);
  }
  return S_OK;
}

HRESULT CRecorder::Fail(HRESULT hr) {
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

int CRecorder::PortIndex(int port) const {
  const int n = GetPortCount();
  if (n == 0) return -1;
  const int i = port % n;
  return i < 0 ? i + n : i;
}

HRESULT CRecorder::AllocatePorts(int count) {
  std::lock_guard lock(m_lock);
  DiscardTakeFiles();
  try {
    m_slots = std::vector<Slot>(static_cast<std::size_t>(std::max(count, 0)));
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY);
  }
  m_bAnyArmed = FALSE;
  return S_OK;
}

HRESULT CRecorder::SetInputArmed(int port, BOOL armed) {
  const int i = PortIndex(port);
  if (i < 0) return S_OK;
  Slot& slot = m_slots[static_cast<std::size_t>(i)];
  if (armed && !slot.track) {
    slot.track.reset(new (std::nothrow) CAudEngineTrack());
    if (!slot.track) return Fail(E_OUTOFMEMORY);
  } else if (!armed && slot.track) {
    EmptyTrack(slot);
    slot.track.reset();
  }
  AnyInputArmed();
  return S_OK;
}

BOOL CRecorder::IsInputArmed(int port) const {
  const int i = PortIndex(port);
  return i >= 0 && m_slots[static_cast<std::size_t>(i)].track ? TRUE : FALSE;
}

BOOL CRecorder::AnyInputArmed() {
  BOOL any = FALSE;
  for (const Slot& s : m_slots) any = any || s.track ? TRUE : FALSE;
  m_bAnyArmed = any;
  return any;
}

HRESULT CRecorder::SetAutoPunch(LONG in, LONG out) {
  if (in < 0 || (out >= 1 && in > out)) return Fail(E_INVALIDARG);
  m_punchIn = in;
  m_punchOut = out;
  return S_OK;
}

HRESULT CRecorder::ClearAutoPunch() {
  m_punchIn = m_punchOut = -1;
  m_stretches.clear();
  m_current = 0;
  m_bPunchArmed = FALSE;
  return S_OK;
}

void CRecorder::EmptyTrack(Slot& slot) {
  if (!slot.track) return;
  if (slot.handedOver) {
    slot.track->RemoveAll();
  } else {
    slot.track->DestroyAndRemoveAll();
  }
  slot.handedOver = false;
}

void CRecorder::CloseAndDelete(Slot& slot) {
  if (slot.file == nullptr) return;
  slot.file->EnableDeferWrite(FALSE);
  slot.file->Close();
  slot.file->Release();
  slot.file = nullptr;
  if (!slot.name.empty()) {
    if (!CAudFileSys::Delete(slot.name.c_str())) std::remove(slot.name.c_str());
  }
  slot.name.clear();
}

HRESULT CRecorder::DiscardTakeFiles() {
  std::lock_guard lock(m_lock);
  for (Slot& s : m_slots) CloseAndDelete(s);
  return S_OK;
}

HRESULT CRecorder::PreRoll() {
  DiscardTakeFiles();
  return CreateTakeFiles();
}

HRESULT CRecorder::CreateTakeFiles() {
  IRecorderHost& host = Host();
  if (host.IsScrubbing()) return S_OK;
  std::lock_guard lock(m_lock);
  m_bDiskFull = FALSE;
  m_bWriteError = false;
  // Without armed ports there is nothing to create (a graph may preroll without a document).
  if (!AnyInputArmed()) return S_OK;
  // The conversion scratch, made before streaming: the audio thread allocates nothing.
  if (m_scratch[0].empty()) {
    try {
      for (auto& s : m_scratch) s.assign(kScratchBytes / sizeof(LONG), 0);
    } catch (const std::bad_alloc&) {
      return Fail(E_OUTOFMEMORY);
    }
  }
  CAudDocument* doc = nullptr;
  HRESULT hr = host.GetDocument(&doc);
  if (FAILED(hr)) return Fail(hr);
  const LONG rate = doc->GetSampleRate();
  const int bits = doc->GetBitDepth();
  const WAVEFORMATEX mono = TakeFormat(1, rate, bits);
  const WAVEFORMATEX stereo = TakeFormat(2, rate, bits);
  for (int port = 0; port < GetPortCount(); ++port) {
    Slot& slot = m_slots[static_cast<std::size_t>(port)];
    if (!slot.track) continue;
    EmptyTrack(slot);
    CString name;
    hr = doc->MakeTempName(name, nullptr, nullptr, "RC");
    if (FAILED(hr)) return Fail(hr);
    int first = port;
    host.PortToDevice(port, &first);
    const WAVEFORMATEX& format = port - first == 2 ? stereo : mono;
    auto* file = new (std::nothrow) CRiffWaveFile();
    bool ok = file != nullptr;
    if (ok) {
      file->AddRef();
      slot.file = file;
      slot.name = static_cast<const char*>(name);
      ok = SUCCEEDED(file->Open(slot.name.c_str(), 12, format.nBlockAlign, 0)) &&
           SUCCEEDED(file->SetWaveFormat(reinterpret_cast<const tWAVEFORMATEX*>(&format)));
    }
    if (!ok) {
      m_bDiskFull = TRUE;
      for (Slot& s : m_slots) CloseAndDelete(s);
      return Fail(kDiskFull);
    }
    file->EnableDeferWrite(TRUE);
  }
  return S_OK;
}

HRESULT CRecorder::SetStartPosition(LONG position) {
  if (Host().IsScrubbing()) return S_OK;
  m_start = position;
  if (!m_bPunchArmed && !m_bLoopRecording && static_cast<int>(m_stretches.size()) > m_current) {
    m_stretches.clear();
    m_current = 0;
    m_stretches.push_back(position);
  }
  return S_OK;
}

HRESULT CRecorder::BeginRun() {
  IRecorderHost& host = Host();
  if (host.IsScrubbing()) return S_OK;
  m_state = 1;
  if (!AnyInputArmed()) return S_OK;
  // Room for one buffer of every armed port's file: the run's first writes must fit.
  CAudDocument* doc = nullptr;
  const int bits = SUCCEEDED(host.GetDocument(&doc)) && doc != nullptr ? doc->GetBitDepth() : 16;
  const ULONGLONG bytesPerSample = static_cast<ULONGLONG>((bits + 7) / 8);
  ULONGLONG need = 0;
  for (int port = 0; port < GetPortCount(); ++port) {
    if (!m_slots[static_cast<std::size_t>(port)].track) continue;
    int first = port;
    host.PortToDevice(port, &first);
    need += static_cast<ULONGLONG>(std::max<LONG>(host.GetFramesPerBuffer(), 0)) * bytesPerSample *
            (port - first == 2 ? 2u : 1u);
  }
  ULONGLONG free = 0;
  if (!host.GetDiskFree(&free) || free < need) {
    m_bDiskFull = TRUE;
    return Fail(kDiskFull);
  }
  LONG loopFrom = -1;
  LONG loopThru = -1;
  host.GetDeviceLoop(&loopFrom, &loopThru);
  LONG from = 0;
  LONG to = 0;
  bool have = false;
  if (m_bPunchArmed) {
    from = m_punchIn;
    to = m_punchOut;
    if (m_punchIn < m_start && m_start < m_punchOut) from = m_start;
    have = true;
  } else if (m_bLoopRecording) {
    from = m_start;
    to = loopThru;
    have = true;
  }
  if (have && from < to && (m_start < to || m_bLoopRecording)) {
    m_stretches.clear();
    m_stretches.push_back(from);
    m_stretches.push_back(to);
    m_current = 0;
  }
  m_recorded = 0;
  const int n = static_cast<int>(m_stretches.size());
  m_bInside = FALSE;
  if (n > m_current) {
    const LONG s = m_stretches[static_cast<std::size_t>(m_current)];
    const LONG e = n > m_current + 1 ? m_stretches[static_cast<std::size_t>(m_current + 1)] : -1;
    if (!m_bPunchArmed && !m_bLoopRecording) {
      m_bInside = s == m_start ? TRUE : FALSE;
    } else {
      m_bInside = s <= m_start && (e < 0 || m_start < e) ? TRUE : FALSE;
    }
  }
  return S_OK;
}

HRESULT CRecorder::MarkStarted() {
  if (!Host().IsScrubbing()) m_state = 2;
  return S_OK;
}

HRESULT CRecorder::StartRecord() {
  IRecorderHost& host = Host();
  if (host.IsScrubbing()) return S_OK;
  LONG loopFrom = -1;
  LONG loopThru = -1;
  host.GetDeviceLoop(&loopFrom, &loopThru);
  if (m_punchIn >= 0) {
    if (m_state == 2) return Fail(E_UNEXPECTED);
    m_bPunchArmed = TRUE;
    m_bLoopRecording = loopFrom >= 0 ? TRUE : FALSE;
    m_bRequested = TRUE;
    return S_OK;
  }
  m_bRequested = TRUE;
  if (!AnyInputArmed()) return S_OK;
  if (m_stretches.size() % 2 != 0) return Fail(E_UNEXPECTED);
  m_stretches.push_back(host.GetTransportPosition());
  m_bLoopRecording = loopFrom >= 0 ? TRUE : FALSE;
  if (m_bLoopRecording) {
    m_stretches.push_back(loopThru);
    return S_OK;
  }
  if (m_stretches.size() % 2 != 0 && m_stretches.size() > 1) m_current += 2;
  return S_OK;
}

HRESULT CRecorder::StopRecord() {
  m_bRequested = FALSE;
  IRecorderHost& host = Host();
  if (!AnyInputArmed() || host.IsScrubbing()) return S_OK;
  const LONG position = host.GetTransportPosition();
  bool close = false;
  const std::size_t n = m_stretches.size();
  if (!m_bPunchArmed && !m_bLoopRecording) {
    close = n % 2 != 0;
  } else if (n > static_cast<std::size_t>(m_current) + 1 && m_stretches[static_cast<std::size_t>(m_current)] <= position &&
             position < m_stretches[static_cast<std::size_t>(m_current) + 1]) {
    m_stretches.pop_back();
    close = true;
  } else {
    close = n % 2 != 0;
  }
  if (close && m_state == 2) {
    m_stretches.push_back(position);
    m_bLoopRecording = FALSE;
  }
  return S_OK;
}

HRESULT CRecorder::AddStretch(LONG from, LONG to) {
  if (m_bPunchArmed) {
    from = std::max(from, m_punchIn);
    if (m_punchOut >= 0) to = std::min(to, m_punchOut);
  }
  if (from >= to) return S_OK;
  if (m_stretches.size() + 2 > m_stretches.capacity()) return Fail(E_OUTOFMEMORY);
  m_stretches.push_back(from);
  m_stretches.push_back(to);
  return S_OK;
}

HRESULT CRecorder::GetRecordWindow(LONG blockStart, LONG blockEnd, LONG* start, LONG* end) {
  IRecorderHost& host = Host();
  const std::size_t n = m_stretches.size();
  const auto at = [&](std::size_t i) { return i < n ? m_stretches[i] : -1; };
  const LONG s = at(static_cast<std::size_t>(m_current));
  const LONG e = at(static_cast<std::size_t>(m_current) + 1);
  m_bBlockHasData = m_bInside;
  LONG ws = blockStart;
  LONG we = blockEnd;
  if (s >= 0 && blockStart <= s && s <= blockEnd - 1) {
    ws = s;
    m_bInside = m_bBlockHasData = TRUE;
  }
  if (e >= 0 && e < ws) {
    // The stretch ended before this block (a stop behind the input): nothing of it is recorded.
    m_bInside = m_bBlockHasData = FALSE;
  } else if (e >= 0 && ws <= e && e <= blockEnd) {
    we = e;
    m_bBlockHasData = TRUE;
    m_bInside = FALSE;
    LONG loopFrom = -1;
    LONG loopThru = -1;
    host.GetDeviceLoop(&loopFrom, &loopThru);
    if (!host.IsScrubbing() && loopFrom >= 0) {
      const HRESULT hr = AddStretch(loopFrom, loopThru);
      if (FAILED(hr)) return hr;
      m_current += 2;
    }
  }
  if (ws >= we) m_bBlockHasData = FALSE;
  *start = ws;
  *end = we;
  return S_OK;
}

HRESULT CRecorder::ProcessInput(int deviceConfig, int firstPort, const void* data, LONG frames, LONG skew,
                                int deviceBits, int blockAlign, LONG* position, int* loopPasses) {
  IRecorderHost& host = Host();
  LONG loopFrom = -1;
  LONG loopThru = -1;
  host.GetDeviceLoop(&loopFrom, &loopThru);
  const bool loop = !host.IsScrubbing() && loopFrom >= 0 && loopThru > loopFrom;
  LONG p = *position;
  LONG end = p + frames;
  const LONG savedEnd = end;
  bool straddles = false;
  if (loop) {
    if (*loopPasses > 0 && p < loopFrom) {
      // The block runs over the loop end: its first part still belongs to the pass before.
      end = loopThru;
      p += loopThru - loopFrom;
      straddles = true;
    } else if (p == loopThru && m_stretches.size() > static_cast<std::size_t>(m_current) + 1 &&
               m_stretches[static_cast<std::size_t>(m_current)] == loopFrom &&
               m_stretches[static_cast<std::size_t>(m_current) + 1] == loopThru) {
      end -= loopThru - loopFrom;
      p = loopFrom;
    }
  }
  const auto* in = static_cast<const char*>(data);
  HRESULT result = S_OK;
  while (p < end) {
    if (m_bDiskFull) {
      result = Fail(kDiskFull);
      break;
    }
    LONG ws = p;
    LONG we = end;
    HRESULT hr = GetRecordWindow(p, end, &ws, &we);
    if (FAILED(hr)) {
      result = hr;
      break;
    }
    LONG n = we - ws;
    const LONG share = n < end - p ? static_cast<LONG>(static_cast<LONGLONG>(n) * skew / (end - p)) : skew;
    if (!m_bBlockHasData) break;
    if (m_bAnyArmed && !m_bDiskFull) {
      n = std::max(n, share);
      hr = WriteInput(deviceConfig, firstPort, in + static_cast<std::ptrdiff_t>(ws - p) * blockAlign, n - share, share,
                      deviceBits);
      if (FAILED(hr)) {
        result = hr;
        break;
      }
    }
    in += static_cast<std::ptrdiff_t>(we - p) * blockAlign;
    skew = 0;
    if (straddles && we >= end) {
      straddles = false;
      p = loopFrom;
      end = savedEnd;
    } else if (loop && we == loopThru && we < end) {
      // The rest of the block is the next pass: it continues at the loop start.
      end -= loopThru - loopFrom;
      p = loopFrom;
    } else {
      p = we;
    }
  }
  *position += frames;
  if (loop && *position >= loopThru) {
    *position -= loopThru - loopFrom;
    ++*loopPasses;
  }
  return result;
}

HRESULT CRecorder::WriteChannel(int port, const void* data, LONG frames, bool* flush) {
  const int i = PortIndex(port);
  if (i < 0) return S_OK;
  Slot& slot = m_slots[static_cast<std::size_t>(i)];
  if (!slot.track || slot.file == nullptr || frames <= 0) return S_OK;
  if (slot.file->DeferWrite(data, frames) < frames) {
    m_bDiskFull = TRUE;
    return Fail(kDiskFull);
  }
  if (slot.file->GetFlushRequest() != CRiffWaveFile::kFlushNone) *flush = true;
  return S_OK;
}

HRESULT CRecorder::WriteInput(int /*deviceConfig*/, int firstPort, const void* data, LONG frames, LONG skew,
                              int deviceBits) {
  if (m_bDiskFull) return Fail(kDiskFull);
  IRecorderHost& host = Host();
  CAudDocument* doc = nullptr;
  if (FAILED(host.GetDocument(&doc)) || doc == nullptr) return Fail(E_FAIL);
  const int H = host.GetHardwareBits();
  const int F = doc->GetBitDepth();
  const int C = host.GetDeviceChannels(firstPort) == 2 ? 2 : 1;
  const int inBytes = deviceBits == 16 ? 2 : deviceBits == 24 ? 3 : 4;
  bool in32 = deviceBits == 32;
  const bool words32 = inBytes == 4;
  auto* s0 = reinterpret_cast<char*>(m_scratch[0].data());
  auto* s1 = reinterpret_cast<char*>(m_scratch[1].data());
  const LONG maxFrames = kScratchBytes / (4 * C) - 8;
  if (m_scratch[0].empty()) return Fail(E_UNEXPECTED);
  if (frames + std::max<LONG>(skew, 0) > maxFrames) return Fail(E_INVALIDARG);
  const char* win = static_cast<const char*>(data);
  bool inScratch = false;
  if (skew != 0) {
    std::memcpy(s0, win, static_cast<std::size_t>(frames) * inBytes * C);
    if (inBytes == 2) {
      frames = AdjustBlockLength16(0, C, reinterpret_cast<short*>(s0), frames, skew);
    } else {
      frames = AdjustBlockLength32(0, C, reinterpret_cast<LONG*>(s0), frames, skew, words32 ? 1 : 0);
      if (!words32) in32 = true;
    }
    win = s0;
    inScratch = true;
  }
  const LONG samples = frames * C;
  const char* interleaved = nullptr;  // the stereo port's data
  const char* left = nullptr;         // left or mono
  const char* right = nullptr;
  const int leftWords = in32 || words32;
  const auto widen = [&] {
    if (!inScratch) std::memcpy(s0, win, static_cast<std::size_t>(samples) * (in32 ? 4 : inBytes));
    if (!in32 && !words32) {
      if (inBytes == 2) {
        WaveMix_Widen16(32, s0, samples);
      } else if (inBytes == 3) {
        WaveMix_Widen24(s0, samples);
      }
    } else if (!in32 && H < 32) {
      auto* w = reinterpret_cast<LONG*>(s0);
      for (LONG k = 0; k < samples; ++k) w[k] = static_cast<LONG>(static_cast<DWORD>(w[k]) << (32 - H));
    }
  };
  const auto packAndSplit = [&](int shift) {
    // Left-justified words in s0 to packed 24-bit samples; stereo split into s1.
    WaveMix_Pack(s0, reinterpret_cast<LONG*>(s0), samples, shift);
    interleaved = s0;
    if (C == 2) {
      WaveMix_Deinterleave(24, s0, s1, frames, frames);
      left = s1;
      right = s1 + static_cast<std::ptrdiff_t>(frames) * 4;
    } else {
      left = s0;
    }
  };
  if (H != F) {
    widen();
    auto* w = reinterpret_cast<LONG*>(s0);
    if (F < H && host.GetDither()) AudDither(w, static_cast<int>(samples), 32 - F);
    if (F == 16) {
      auto* out = reinterpret_cast<short*>(s0);
      for (LONG k = 0; k < samples; ++k) out[k] = static_cast<short>(w[k] >> 16);
      interleaved = s0;
      if (C == 2) {
        WaveMix_Deinterleave(16, s0, s1, frames, frames);
        left = s1;
        right = s1 + static_cast<std::ptrdiff_t>(frames) * 2;
      } else {
        left = s0;
      }
    } else {
      packAndSplit(32 - F);
    }
  } else if ((leftWords) && H > 16) {
    if (!inScratch) std::memcpy(s0, win, static_cast<std::size_t>(samples) * 4);
    packAndSplit(in32 ? 8 : 32 - H);
  } else if (C == 2) {
    // The kernel works in groups of four frames: it reads from the scratch, never past the input.
    if (!inScratch) std::memcpy(s0, win, static_cast<std::size_t>(samples) * inBytes);
    WaveMix_Deinterleave(H, s0, s1, frames, frames);
    interleaved = s0;
    left = s1;
    right = s1 + static_cast<std::ptrdiff_t>(frames) * (H == 16 ? 2 : 4);
  } else {
    left = interleaved = win;
  }
  bool flush = false;
  HRESULT hr = WriteChannel(firstPort, left, frames, &flush);
  if (SUCCEEDED(hr) && C == 2) hr = WriteChannel(firstPort + 1, right, frames, &flush);
  if (SUCCEEDED(hr) && C == 2) hr = WriteChannel(firstPort + 2, interleaved, frames, &flush);
  if (FAILED(hr)) return hr;
  m_recorded += frames;
  if (flush) host.WakeDiskThread();
  return S_OK;
}

HRESULT CRecorder::MakeRecordedClips() {
  IRecorderHost& host = Host();
  if (host.IsScrubbing() || m_state == 0) return S_OK;
  m_state = 0;
  m_bRequested = FALSE;
  CAudDocument* doc = nullptr;
  host.GetDocument(&doc);
  std::lock_guard lock(m_lock);
  HRESULT result = S_OK;
  for (int port = 0; port < GetPortCount() && SUCCEEDED(result); ++port) {
    Slot& slot = m_slots[static_cast<std::size_t>(port)];
    if (!slot.track || slot.file == nullptr) continue;
    slot.file->EnableDeferWrite(FALSE);
    HRESULT hr = slot.file->Close();
    slot.file->Release();
    slot.file = nullptr;
    const std::string name = std::move(slot.name);
    slot.name.clear();
    if (FAILED(hr)) {
      result = hr;
      break;
    }
    LONG length = 0;
    {
      CRiffWaveFile reader;
      hr = reader.Open(name.c_str(), 1, 0, 0);
      if (FAILED(hr)) {
        result = hr;
        break;
      }
      length = reader.GetDuration();
      reader.Close();
    }
    if (length <= 0) {
      if (!CAudFileSys::Delete(name.c_str()) && std::remove(name.c_str()) != 0) result = E_FAIL;
      continue;
    }
    CAudEvent* source = CAudEvent::Create();
    if (source == nullptr) {
      result = E_OUTOFMEMORY;
      break;
    }
    if (!CAudEventImp::Import(doc, name.c_str(), source, nullptr)) {
      CAudEvent::Destroy(source);
      result = E_FAIL;
      break;
    }
    if (auto* clip = dynamic_cast<CAudClip*>(source)) {
      CAudEventImp* imp = clip->GetImp();
      for (int r = 0; imp != nullptr && r < imp->GetCount(); ++r) {
        if (CFileRef* ref = imp->GetRegion(r)->GetFileRef()) ref->SetExternal(FALSE);
      }
    }
    LONG consumed = 0;
    // Pairs only: an unpaired start left by a stop before any block came takes what the file
    // still holds, and nothing past the list is read.
    const std::size_t n = m_stretches.size();
    for (std::size_t j = 0; j < n && consumed < length; j += 2) {
      const LONG start = m_stretches[j];
      LONG take = j + 1 < n ? m_stretches[j + 1] - start : length - consumed;
      take = std::min(take, length - consumed);
      if (take <= 0) continue;
      CAudEvent* clone = source->CreateClone();
      if (clone == nullptr) {
        result = E_OUTOFMEMORY;
        break;
      }
      if (consumed > 0) clone->Delete(0, consumed);
      if (clone->GetDuration() <= 0) {
        CAudEvent::Destroy(clone);
      } else {
        if (clone->GetDuration() > take) clone->Delete(take, clone->GetDuration());
        char title[64];
        std::snprintf(title, sizeof title, "Take%ld/%u", ++g_takeCounter, static_cast<unsigned>(port));
        clone->SetName(title);
        int index = 0;
        if (slot.track->Add(start, clone, nullptr, &index, 0) == 0) {
          CAudEvent::Destroy(clone);
          result = E_OUTOFMEMORY;
          break;
        }
      }
      consumed += take;
    }
    CAudEvent::Destroy(source);
  }
  m_stretches.clear();
  m_current = 0;
  m_bInside = FALSE;
  return Fail(result);
}

HRESULT CRecorder::GetRecordEvents(int port, CAudTrack* track) {
  if (track == nullptr) return Fail(E_INVALIDARG);
  if (!IsInputArmed(port)) return S_FALSE;
  Slot& slot = m_slots[static_cast<std::size_t>(PortIndex(port))];
  CAudEngineTrack* from = slot.track.get();
  slot.handedOver = true;
  for (int i = 0; i < from->GetLength(); ++i) {
    LONG start = 0;
    CAudEvent* clip = nullptr;
    from->GetAt(i, &start, &clip);
    int index = 0;
    if (clip == nullptr || track->Add(start, clip, nullptr, &index, 0) == 0) return Fail(E_FAIL);
  }
  return S_OK;
}

CRiffWaveFile* CRecorder::GetTakeFile(int port) const {
  const int i = PortIndex(port);
  return i >= 0 ? m_slots[static_cast<std::size_t>(i)].file : nullptr;
}

std::string CRecorder::GetTakeFileName(int port) const {
  const int i = PortIndex(port);
  return i >= 0 ? m_slots[static_cast<std::size_t>(i)].name : std::string();
}

CAudTrack* CRecorder::GetRecordTrack(int port) const {
  const int i = PortIndex(port);
  return i >= 0 ? m_slots[static_cast<std::size_t>(i)].track.get() : nullptr;
}

CRecorder* CRecorder::GetActive() { return g_active.load(); }
void CRecorder::SetActive(CRecorder* recorder) { g_active.store(recorder); }
long CRecorder::GetTakeCounter() { return g_takeCounter.load(); }
