// CAudMixer: lays the clips of a set of engine tracks over time ranges out as voices (one voice
// buffer per clip that sounds on its own; overlapping clips of a track become voices of their
// own in poly mode) and mixes the voices down with per-voice gain and pan: 16-bit voices through
// the integer voice mixers into 16-bit output, wide (32-bit) voices into floats. One WaveMix
// record per mix output; records and voice buffers lie in page-locked memory.
//
// Offline (no volume/pan table) the forced volume and pan are baked into the voices at Flatten;
// in real time the engine's per-track table is applied at every Mix. Flatten and the integer Mix
// of one mixer may run on different threads: both update the record under the mixer's lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "audio/base/clipimp.h"
#include "audio/base/lockedmem.h"
#include "audio/mix/wavemix.h"
#include "platform/win/types.h"

class CAudEngineTrack;

// The engine's per-track volume and pan, indexed by track number.
struct VolPan {
  short volume;
  unsigned short pan;
};

class CAudMixer {
 public:
  static constexpr int kMaxVoices = 64;

  struct Range {
    LONG start;
    LONG end;
    LONG repeat;
  };
  // The bytes of a voice buffer that hold audio.
  struct VoiceRange {
    LONG start;
    LONG end;
  };
  using TrackDict = std::map<int, CAudEngineTrack*>;

  CAudMixer(int channels, int voices, int mixes, int bytesPerVoice, int poly);
  ~CAudMixer();
  CAudMixer(const CAudMixer&) = delete;
  CAudMixer& operator=(const CAudMixer&) = delete;

  // Lays everything out again; 0 or E_OUTOFMEMORY (also the engine's last error). Voices are at
  // most 2 x AudGetMaxTracks and never more than the record holds (64).
  HRESULT Realloc(int channels, int voices, int mixes, int bytesPerVoice);
  // count buffers of bytes rounded up to the page allocator's unit, aligned to 4096.
  static CLockedMemBuf* AllocVoiceMemory(int count, int bytes, int* rounded);
  static BOOL FreeVoiceMemory(CLockedMemBuf** buffer);
  // The caller's memory for the voices of one mix (the mixer's own voice memory is dropped).
  HRESULT SetVoiceMemory(int mix, char* memory, int bytes);
  void Reset();
  BOOL ReserveMoreSubMixVoices(int track, int count);

  // Lays out the voices of one mix over the ranges; trackSet (may be null) picks track numbers.
  HRESULT Flatten(int mix, const TrackDict& tracks, const std::set<int>* trackSet, const Range* ranges,
                  int rangeCount, int wide, int streamed);
  HRESULT Flatten(int mix, const TrackDict& tracks, const Range* ranges, int rangeCount, int wide, int streamed) {
    return Flatten(mix, tracks, nullptr, ranges, rangeCount, wide, streamed);
  }
  HRESULT Flatten(int mix, const TrackDict& tracks, LONG start, LONG length, int wide, int streamed) {
    const Range range{start, start + length, 1};
    return Flatten(mix, tracks, nullptr, &range, 1, wide, streamed);
  }
  // Real time only: replaces the first count voice words of the mix's record.
  HRESULT SetVoiceTrkVel(int mix, const LONG* values, int count);

  // 16-bit output (mono samples, or stereo frames as 32-bit words, left low); 1 without voices.
  HRESULT Mix(ULONG* out, int mix) { return Mix(out, mix, 0, m_records != nullptr ? Record(mix).frames : 0); }
  HRESULT Mix(ULONG* out, int mix, LONG offset, LONG frames);
  // Float output of wide voices (channels x frames values).
  HRESULT Mix(float* out, int mix);

  WaveMix* GetWaveMix(int mix) { return &Record(mix); }
  int GetNumChannels() const { return m_channels; }
  VoiceRange GetVoiceBufRange(int voice) const { return m_ranges[static_cast<std::size_t>(voice)]; }
  char* GetVoiceBufPtr(int mix, int voice) const {
    return m_voicePtrs[static_cast<std::size_t>(mix)] + static_cast<std::ptrdiff_t>(voice) * m_voiceBytes;
  }
  int GetVoiceBufLen(int mix) { return static_cast<int>(Record(mix).frames); }
  int GetVoiceBufBytes() const { return m_voiceBytes; }
  int GetNumVoices(int mix) { return static_cast<int>(Record(mix).voices); }
  int GetMaxVoices() const { return m_voices; }
  int GetVoiceTrackNum(int mix, int voice) {
    return static_cast<int>(static_cast<short>(Record(mix).voiceTracks[voice] & 0xFFFF));
  }
  DWORD GetVoiceGain(int voice) const { return m_gains[voice]; }
  void SetForcedVol(int volume) { m_forcedVol = volume; }
  void SetForcedPan(int pan) { m_forcedPan = pan; }
  void SetPoly(int poly) { m_poly = poly; }
  int GetPoly() const { return m_poly; }
  void SetReadMutedTracks(int read) { m_readMuted = read; }
  int GetReadMutedTracks() const { return m_readMuted; }
  int GetNumSubMixVoices() const { return m_subMixVoices; }
  void SetVolPan(const VolPan* table) { m_volPan = table; }
  const VolPan* GetVolPan() const { return m_volPan; }
  int IsRealtime() const { return m_volPan != nullptr ? TRUE : FALSE; }
  // Where the clips' files are read from (null: their file references' own).
  void SetFileOpener(CAudEventImp::FileOpener open, void* context) {
    m_open = open;
    m_openContext = context;
  }

  // The integer pan law: (left << 16) | right of a volume 0..127 at a pan 0..127.
  static DWORD PanGains(int volume, int pan);
  // The float mix's factor of a volume 0..127 (1.0 at 101).
  static double VolumeFactor(int volume);
  // The float mix's left and right factors of a pan 0..127.
  static void PanFactors(int pan, double* left, double* right);

 private:
  WaveMix& Record(int mix) { return m_records[mix]; }
  void Free();
  // Reads the node's samples at clip positions [from, to) into dest in the mixer's layout.
  bool ReadNode(const class CAudEventInTrack& placement, LONG from, LONG to, char* dest, int wide);

  CLockedMemBuf m_recordMem;
  WaveMix* m_records = nullptr;
  int m_mixes = 0;
  int m_lastVoices = -1;
  std::vector<char*> m_voicePtrs;
  char* m_scratch = nullptr;
  CLockedMemBuf* m_voiceMem = nullptr;
  std::vector<VoiceRange> m_ranges;
  int m_channels = 2;
  int m_voices = 0;
  int m_voiceBytes = 0;
  int m_forcedVol = -1;
  int m_forcedPan = -1;
  int m_poly = 1;
  int m_readMuted = 1;
  int m_subMixVoices = 0;
  const VolPan* m_volPan = nullptr;
  LONG m_kernelState = 0;
  void (*m_kernel)(WaveMix*) = nullptr;
  DWORD m_gains[kMaxVoices] = {};
  std::mutex m_lock;
  CAudEventImp::FileOpener m_open = nullptr;
  void* m_openContext = nullptr;
};
