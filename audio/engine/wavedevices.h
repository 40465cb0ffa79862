// The engine's device manager: the per-device objects over the core's blocks (CWaveDev,
// CWaveOutDev, CWaveInDev), the grouping of the core's playback and record devices into physical
// devices by their names, the maps from engine device numbers to wave device ids, the ports the
// program shows, the format tests with their fall-backs, and the buffer sizing from the latency.
//
// Main thread only, except the CWaveDev buffer operations, which the audio thread calls.
#pragma once

#include <string>
#include <vector>

#include "audio/engine/wavecore.h"

// One device's block and counts.
class CWaveDev {
 public:
  CWaveDev() = default;
  virtual ~CWaveDev();
  CWaveDev(const CWaveDev&) = delete;
  CWaveDev& operator=(const CWaveDev&) = delete;

  // E_INVALIDARG for a count or size below 1 or a negative spare count; S_OK when a block exists;
  // E_OUTOFMEMORY when the core gives none.
  HRESULT AllocBuffers(int count, int spare, DWORD bytes);
  // 1 when the output buffer is still at the driver, 0 when done; E_FAIL without a block.
  HRESULT IsOutBufferPending(int index) const;
  // 1 when the input buffer came back from the driver; E_FAIL without a block.
  HRESULT IsInBufferReady(int index) const;
  MMRESULT WriteBuffer(int index);
  MMRESULT AddInBuffer(int index);
  DWORD GetBytesRecorded(int index) const;
  virtual DWORD GetPosition() = 0;

  WaveCoreBlock* GetBlock() const { return m_pBlock; }
  int m_nId = -1;
  LONG m_nStartCount = 0;

 protected:
  WaveCoreBlock* m_pBlock = nullptr;
};

class CWaveOutDev final : public CWaveDev {
 public:
  DWORD GetPosition() override;
  LONG m_nScrubPos = 0;
};

class CWaveInDev final : public CWaveDev {
 public:
  // Where monitoring reads the device's filled buffers: the buffer index, whether monitoring
  // fell behind the driver (then it reads the buffer before the index), and the byte offset at
  // which the second part of a block split at the loop end goes on.
  struct MonitorRead {
    int buffer = 0;
    BOOL wrapped = FALSE;
    LONG partialOffset = 0;
    BOOL partial = FALSE;
    // Once a pass: with advance a split block's flag only clears, else the index moves on
    // (modulo count); without advance everything clears.
    void Advance(BOOL advance, int count) {
      if (!advance) {
        *this = MonitorRead{};
      } else if (partial) {
        partial = FALSE;
      } else {
        partialOffset = 0;
        buffer = count > 0 ? (buffer + 1) % count : 0;
      }
    }
  };

  DWORD GetPosition() override;
  LONG m_record[5] = {};
  MonitorRead m_monitor;
};

// A physical device: one card's playback and record devices.
struct PhysicalDevice {
  std::string name;
  std::string second;
  int channels = 2;
  DWORD portFlags = 0;
  // Buffer granularity in frames per rate code, [0] 16-bit, [1] deeper samples.
  LONG granularity[2][10];
  PhysicalDevice();
  // 1 for a code outside 0 .. 9 or a stored value below 2.
  LONG Granularity(int rateCode, int bits) const;
};

// Granularities of the device's profile in AUD.INI (section: its display name; keys "NT.0" ..
// "NT.4" of the wave-API core), over the defaults.
void ReadDeviceProfile(PhysicalDevice* device);

// A name split into tokens, with the scores that group names and build common names.
struct NameToken {
  bool number = false;
  int value = 0;
  bool hasSecond = false;
  int second = 0;
  std::string text;
  int Weight() const;
};
// E_OUTOFMEMORY for 64 or more tokens.
HRESULT TokenizeDeviceName(const char* name, std::vector<NameToken>* tokens);
// Front-aligned (F) and end-aligned (B) scores of `self` against `other`; numbers match as
// successors (self one or two above other) or as equals.
void ScoreNames(const std::vector<NameToken>& self, const std::vector<NameToken>& other, bool successors, int* front,
                int* back);
// The common name of a playback and a record name ("Card Out 1", "Card In 1" give "Card 1").
std::string CommonDeviceName(const std::vector<NameToken>& playback, const std::vector<NameToken>& record);

// The tables of the device manager.
class CWaveDeviceTable {
 public:
  struct MapEntry {
    int id;
    int physical;  // physical index + 1
  };

  // Groups the core's devices into physical devices (names "<common> (<n> in, <m> out)").
  HRESULT BuildDeviceTable(IDXWaveCore* core);
  // BuildDeviceTable, then the maps of the devices whose use flag is set.
  HRESULT EnumerateDevices(IDXWaveCore* core, const std::vector<bool>& useOut, const std::vector<bool>& useIn);
  // Record partner of each playback device (-1 without one); 0x8CA00006 without devices.
  HRESULT PairDevices(IDXWaveCore* core);

  int FindOutputIndex(int physical) const;
  int FindInputIndex(int physical) const;
  int GetOutputDeviceId(int index) const { return MapId(m_outputs, index); }
  int GetInputDeviceId(int index) const { return MapId(m_inputs, index); }
  PhysicalDevice& OutputPhysical(int index) { return Physical(m_outputs, index); }
  PhysicalDevice& InputPhysical(int index) { return Physical(m_inputs, index); }

  // Ports: 1 for a mono input device, 3 (left, right, stereo) for a stereo one.
  int GetInputPortCount(int device);
  int GetInputCount();
  // The device holding the port and its first port; device 0 for a port beyond the last.
  int InputPortToDevice(int port, int* first);
  int GetOutputInterleave(int port);
  int GetInputInterleave(int port);
  HRESULT GetOutputDescription(IDXWaveCore* core, int port, char* buffer, int size);
  HRESULT GetInputDescription(IDXWaveCore* core, int port, char* buffer, int size);

  std::vector<PhysicalDevice> m_physical;
  std::vector<int> m_outPhysical;  // physical index of each wave-out id
  std::vector<int> m_inPhysical;
  std::vector<MapEntry> m_outputs;
  std::vector<MapEntry> m_inputs;
  std::vector<int> m_partners;
  // With a single driver the configured devices serve every port (-1: none).
  int m_nSingleOut = -1;
  int m_nSingleIn = -1;
  PhysicalDevice m_default;

 private:
  static int MapId(const std::vector<MapEntry>& map, int index);
  PhysicalDevice& Physical(const std::vector<MapEntry>& map, int index);
};

// The wave format of a device for a rate and a sample size.
WAVEFORMATEX DeviceWaveFormat(const PhysicalDevice& device, LONG rate, int bits);

// The engine's device texts.
const char* DeviceString(UINT id);
