#include "audio/engine/wavedevices.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "audio/base/audapi.h"
#include "audio/base/audext.h"
#include "audio/base/inifile.h"
#include "audio/engine/coreks.h"
#include "audio/engine/ksdevice.h"
#include "platform/win/profile.h"

namespace {

constexpr HRESULT kNoDevice = static_cast<HRESULT>(0x8CA00006);
HRESULT CoreCode(MMRESULT c) { return static_cast<HRESULT>(0x8CA00000u | c); }

bool TokensMatch(const NameToken& a, const NameToken& b, bool successors) {
  if (a.number != b.number) return false;
  if (!a.number) return a.text == b.text;
  if (successors) {
    const int d = a.value - b.value;
    if (d != 1 && d != 2) return false;
    if (!a.hasSecond && !b.hasSecond) return true;
    return a.hasSecond && b.hasSecond && a.second == b.second + d;
  }
  return a.value == b.value && a.hasSecond == b.hasSecond && a.second == b.second;
}

void CopyText(const std::string& text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

bool KernelStreaming() { return CAudExtension::GetRoot() != nullptr && CAudExtension::GetRoot()->GetCoreKind() == 2; }

}  // namespace

const char* DeviceString(UINT id) {
  switch (id) {
    case 1: return "Links ";
    case 2: return "Rechts ";
    case 3: return "Stereo ";
    case 6: return "Mono ";
    case 151: return "DirectShow Audio";
    case 156:
      return "Die Standard-Abtastrate und Bit-Tiefe wird von einer oder mehreren Soundkarten nicht unterst\xC3\xBCtzt. "
             "Die Standardwerte wurden auf 44,1kHz und 16 Bit pro Sample zur\xC3\xBC" "ckgesetzt.";
    case 157:
      return "Die Standard-Abtastrate und Bit-Tiefe wird von einer oder mehreren Soundkarten nicht unterst\xC3\xBCtzt. "
             "Alle Audioports wurden deaktiviert.";
    case 159:
      return "Eine oder mehrere Soundkarten unterst\xC3\xBCtzen keinen Stereobetrieb. Das Standard-Audioformat wurde auf "
             "Mono eingestellt.";
    default: return "";
  }
}

// ---- device objects ----------------------------------------------------------------------------

CWaveDev::~CWaveDev() {
  if (m_pBlock != nullptr && CAudExtension::GetCore() != nullptr) CAudExtension::GetCore()->FreeWaveBuffers(m_pBlock);
}

HRESULT CWaveDev::AllocBuffers(int count, int spare, DWORD bytes) {
  if (bytes < 1 || count < 1 || spare < 0) return E_INVALIDARG;
  if (m_pBlock != nullptr) return S_OK;
  IDXWaveCore* core = CAudExtension::GetCore();
  if (core != nullptr) m_pBlock = core->AllocWaveBuffers(count + spare, static_cast<SHORT>(count), bytes);
  return m_pBlock != nullptr ? S_OK : E_OUTOFMEMORY;
}

// On the kernel-streaming core a buffer is done when its pin says so; the headers carry no flags.
HRESULT CWaveDev::IsOutBufferPending(int index) const {
  if (m_pBlock == nullptr || index < 0 || index >= m_pBlock->count) return E_FAIL;
  if (KernelStreaming()) {
    auto* pin = static_cast<CKsPin*>(m_pBlock->ksPin);
    if (pin == nullptr) return E_UNEXPECTED;
    return pin->IsBufferDone(index) ? 0 : 1;
  }
  return (m_pBlock->headers[index].dwFlags & WHDR_DONE) == 0 ? 1 : 0;
}

HRESULT CWaveDev::IsInBufferReady(int index) const {
  if (m_pBlock == nullptr || index < 0 || index >= m_pBlock->count) return E_FAIL;
  if (KernelStreaming()) {
    auto* pin = static_cast<CKsPin*>(m_pBlock->ksPin);
    if (pin == nullptr) return E_UNEXPECTED;
    return pin->IsBufferDone(index) ? 1 : 0;
  }
  return (m_pBlock->headers[index].dwFlags & WHDR_INQUEUE) == 0 ? 1 : 0;
}

MMRESULT CWaveDev::WriteBuffer(int index) {
  IDXWaveCore* core = CAudExtension::GetCore();
  return core != nullptr ? core->WaveOutWrite(m_pBlock, index) : MMSYSERR_NODRIVER;
}

MMRESULT CWaveDev::AddInBuffer(int index) {
  IDXWaveCore* core = CAudExtension::GetCore();
  return core != nullptr ? core->WaveInAddBuffer(m_pBlock, index) : MMSYSERR_NODRIVER;
}

// On the kernel-streaming core the pin's stream header holds the count; a stereo pair of a wider
// pin counts only its own two channels of the frames.
DWORD CWaveDev::GetBytesRecorded(int index) const {
  if (m_pBlock == nullptr || index < 0 || index >= m_pBlock->count) return 0;
  if (KernelStreaming()) {
    auto* pin = static_cast<CKsPin*>(m_pBlock->ksPin);
    const KSSTREAM_HEADER* header = pin != nullptr ? pin->GetStreamHeader(index) : nullptr;
    if (header == nullptr) return 0;
    if (const KsStereoPair* wide = WideKsPair(m_pBlock)) return header->DataUsed * 2u / static_cast<DWORD>(wide->channels);
    return header->DataUsed;
  }
  return m_pBlock->headers[index].dwBytesRecorded;
}

DWORD CWaveOutDev::GetPosition() {
  IDXWaveCore* core = CAudExtension::GetCore();
  return core != nullptr ? core->WaveOutGetPosition(m_pBlock) : 0;
}

DWORD CWaveInDev::GetPosition() {
  IDXWaveCore* core = CAudExtension::GetCore();
  return core != nullptr ? core->WaveInGetPosition(m_pBlock) : 0;
}

// ---- names -------------------------------------------------------------------------------------

PhysicalDevice::PhysicalDevice() {
  for (auto& row : granularity) std::fill(std::begin(row), std::end(row), 4096);
}

LONG PhysicalDevice::Granularity(int rateCode, int bits) const {
  if (rateCode < 0 || rateCode > 9) return 1;
  const LONG g = granularity[bits > 16 ? 1 : 0][rateCode];
  return g < 2 ? 1 : g;
}

int NameToken::Weight() const {
  if (number) return 1;
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text.back())) ? 2 : 1;
}

HRESULT TokenizeDeviceName(const char* name, std::vector<NameToken>* tokens) {
  tokens->clear();
  const char* p = name == nullptr ? "" : name;
  auto digits = [&p](int* value) {
    *value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) *value = *value * 10 + (*p++ - '0');
  };
  while (*p != 0) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == 0) break;
    NameToken t;
    if (std::isdigit(static_cast<unsigned char>(*p))) {
      t.number = true;
      digits(&t.value);
      if (*p == '/' || *p == ':' || *p == ',') {
        ++p;
        t.hasSecond = true;
        digits(&t.second);
      }
    } else if (std::isalpha(static_cast<unsigned char>(*p))) {
      while ((std::isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '/') && t.text.size() < 255) {
        t.text += *p++;
      }
    } else {
      ++p;
      continue;
    }
    if (tokens->size() >= 63) return E_OUTOFMEMORY;
    tokens->push_back(std::move(t));
  }
  return S_OK;
}

void ScoreNames(const std::vector<NameToken>& self, const std::vector<NameToken>& other, bool successors, int* front,
                int* back) {
  const std::size_t n = std::min(self.size(), other.size());
  *front = 0;
  *back = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (TokensMatch(self[i], other[i], successors)) *front += self[i].Weight();
    const NameToken& a = self[self.size() - 1 - i];
    if (TokensMatch(a, other[other.size() - 1 - i], successors)) *back += a.Weight();
  }
}

std::string CommonDeviceName(const std::vector<NameToken>& p, const std::vector<NameToken>& r) {
  int front = 0;
  int back = 0;
  ScoreNames(p, r, false, &front, &back);
  std::vector<bool> take(p.size(), false);
  const std::size_t n = std::min(p.size(), r.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (front >= back) {
      take[i] = TokensMatch(p[i], r[i], false);
    } else {
      take[p.size() - 1 - i] = TokensMatch(p[p.size() - 1 - i], r[r.size() - 1 - i], false);
    }
  }
  std::string name;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!take[i]) continue;
    const NameToken& t = p[i];
    std::string text = t.text;
    if (t.number) {
      if (name.empty()) continue;
      text = std::to_string(t.value);
      if (t.hasSecond) text += "/" + std::to_string(t.second);
    }
    if (!name.empty()) name += ' ';
    name += text;
  }
  return name;
}

// ---- tables ------------------------------------------------------------------------------------

namespace {

struct NamedDevice {
  std::string name;
  DWORD granularity = 0;
  std::vector<NameToken> tokens;
};

// Group starts: a name joins its predecessor's group when max(F, B) > 1 with successors.
std::vector<std::vector<int>> GroupNames(const std::vector<NamedDevice>& names) {
  std::vector<std::vector<int>> groups;
  for (std::size_t i = 0; i < names.size(); ++i) {
    bool join = false;
    if (i > 0) {
      int f = 0;
      int b = 0;
      ScoreNames(names[i].tokens, names[i - 1].tokens, true, &f, &b);
      join = std::max(f, b) > 1;
    }
    if (!join) groups.emplace_back();
    groups.back().push_back(static_cast<int>(i));
  }
  return groups;
}

HRESULT CollectNames(IDXWaveCore* core, bool output, std::vector<NamedDevice>* names) {
  const UINT count = output ? core->WaveOutGetNumDevs() : core->WaveInGetNumDevs();
  for (UINT id = 0; id < count; ++id) {
    WaveDevCaps caps;
    const MMRESULT r = output ? core->WaveOutGetDevCaps(id, &caps) : core->WaveInGetDevCaps(id, &caps);
    if (r != MMSYSERR_NOERROR) return CoreCode(r);
    NamedDevice d;
    d.name = caps.name;
    d.granularity = caps.granularity;
    const HRESULT hr = TokenizeDeviceName(caps.name, &d.tokens);
    if (FAILED(hr)) return hr;
    names->push_back(std::move(d));
  }
  return S_OK;
}

}  // namespace

void ReadDeviceProfile(PhysicalDevice* device) {
  // Rate codes 0 .. 4 in stereo, their mono twins at code + 5; each key holds stereo 16-bit,
  // mono 16-bit, stereo deep and mono deep granularities. Missing values keep the default.
  for (int code = 0; code < 5; ++code) {
    char key[16];
    std::snprintf(key, sizeof key, "NT.%d", code);
    char text[128] = {};
    GetPrivateProfileStringA(device->name.c_str(), key, "", text, sizeof text, kAudIniName);
    std::replace(std::begin(text), std::end(text), ',', ' ');
    long values[4];
    const int n = std::sscanf(text, "%ld %ld %ld %ld", &values[0], &values[1], &values[2], &values[3]);
    LONG* const slots[4] = {&device->granularity[0][code], &device->granularity[0][code + 5],
                            &device->granularity[1][code], &device->granularity[1][code + 5]};
    for (int k = 0; k < n && k < 4; ++k) *slots[k] = static_cast<LONG>(values[k]);
  }
}

HRESULT CWaveDeviceTable::BuildDeviceTable(IDXWaveCore* core) {
  m_physical.clear();
  m_outPhysical.clear();
  m_inPhysical.clear();
  if (core == nullptr) return E_FAIL;
  std::vector<NamedDevice> outs;
  std::vector<NamedDevice> ins;
  HRESULT hr = CollectNames(core, true, &outs);
  if (SUCCEEDED(hr)) hr = CollectNames(core, false, &ins);
  if (FAILED(hr)) return hr;
  if (outs.empty() || ins.empty()) return E_FAIL;
  const auto outGroups = GroupNames(outs);
  const auto inGroups = GroupNames(ins);
  const std::size_t groups = std::min({outGroups.size(), inGroups.size(), std::size_t{128}});
  for (std::size_t g = 0; g < groups; ++g) {
    std::string common = CommonDeviceName(outs[static_cast<std::size_t>(outGroups[g][0])].tokens,
                                          ins[static_cast<std::size_t>(inGroups[g][0])].tokens);
    std::replace(common.begin(), common.end(), '[', '(');
    std::replace(common.begin(), common.end(), ']', ')');
    PhysicalDevice device;
    char text[300];
    std::snprintf(text, sizeof text, "%s (%d in, %d out)", common.c_str(), static_cast<int>(inGroups[g].size()),
                  static_cast<int>(outGroups[g].size()));
    device.name = text;
    // A device whose driver fixes its period buffers in multiples of it at every rate and size.
    if (const DWORD fixed = outs[static_cast<std::size_t>(outGroups[g][0])].granularity; fixed >= 2) {
      for (auto& row : device.granularity) std::fill(std::begin(row), std::end(row), static_cast<LONG>(fixed));
    } else {
      ReadDeviceProfile(&device);
    }
    m_physical.push_back(device);
    for (std::size_t k = 0; k < outGroups[g].size(); ++k) m_outPhysical.push_back(static_cast<int>(g));
    for (std::size_t k = 0; k < inGroups[g].size(); ++k) m_inPhysical.push_back(static_cast<int>(g));
  }
  return S_OK;
}

HRESULT CWaveDeviceTable::EnumerateDevices(IDXWaveCore* core, const std::vector<bool>& useOut,
                                           const std::vector<bool>& useIn) {
  m_outputs.clear();
  m_inputs.clear();
  const HRESULT hr = BuildDeviceTable(core);
  if (FAILED(hr)) return hr;
  for (std::size_t id = 0; id < m_outPhysical.size(); ++id) {
    if (id < useOut.size() && useOut[id]) m_outputs.push_back({static_cast<int>(id), m_outPhysical[id] + 1});
  }
  for (std::size_t id = 0; id < m_inPhysical.size(); ++id) {
    if (id < useIn.size() && useIn[id]) m_inputs.push_back({static_cast<int>(id), m_inPhysical[id] + 1});
  }
  return S_OK;
}

HRESULT CWaveDeviceTable::PairDevices(IDXWaveCore* core) {
  const int outs = core != nullptr ? static_cast<int>(core->WaveOutGetNumDevs()) : 0;
  const int ins = core != nullptr ? static_cast<int>(core->WaveInGetNumDevs()) : 0;
  m_partners.assign(static_cast<std::size_t>(std::max(outs, 0)), -1);
  if (outs == 0 || ins == 0) {
    m_partners.clear();
    return kNoDevice;
  }
  std::vector<bool> paired(static_cast<std::size_t>(ins), false);
  auto firstWord = [](const char* s) { return std::string(s, std::strcspn(s, " ")); };
  for (int o = 0; o < outs; ++o) {
    WaveDevCaps oc;
    if (core->WaveOutGetDevCaps(static_cast<UINT>(o), &oc) != MMSYSERR_NOERROR) continue;
    int fallback = -1;
    for (int i = 0; i < ins; ++i) {
      if (paired[static_cast<std::size_t>(i)]) continue;
      WaveDevCaps ic;
      if (core->WaveInGetDevCaps(static_cast<UINT>(i), &ic) != MMSYSERR_NOERROR) continue;
      if (oc.kind == ic.kind && strcasecmp(oc.name, ic.name) == 0) {
        m_partners[static_cast<std::size_t>(o)] = i;
        break;
      }
      if (fallback < 0 && firstWord(oc.name) == firstWord(ic.name)) fallback = i;
    }
    if (m_partners[static_cast<std::size_t>(o)] < 0) m_partners[static_cast<std::size_t>(o)] = fallback;
    if (m_partners[static_cast<std::size_t>(o)] >= 0) paired[static_cast<std::size_t>(m_partners[static_cast<std::size_t>(o)])] = true;
  }
  return S_OK;
}

int CWaveDeviceTable::FindOutputIndex(int physical) const {
  for (std::size_t i = 0; i < m_outputs.size(); ++i) {
    if (m_outputs[i].physical == physical) return static_cast<int>(i);
  }
  return -1;
}

int CWaveDeviceTable::FindInputIndex(int physical) const {
  for (std::size_t i = 0; i < m_inputs.size(); ++i) {
    if (m_inputs[i].physical == physical) return static_cast<int>(i);
  }
  return -1;
}

int CWaveDeviceTable::MapId(const std::vector<MapEntry>& map, int index) {
  if (index < 0 || map.empty()) return 0;
  return map[static_cast<std::size_t>(index) % map.size()].id;
}

PhysicalDevice& CWaveDeviceTable::Physical(const std::vector<MapEntry>& map, int index) {
  if (index < 0 || map.empty()) return m_default;
  const int physical = map[static_cast<std::size_t>(index) % map.size()].physical - 1;
  if (physical < 0 || physical >= static_cast<int>(m_physical.size())) return m_default;
  return m_physical[static_cast<std::size_t>(physical)];
}

int CWaveDeviceTable::GetInputPortCount(int device) { return InputPhysical(device).channels == 1 ? 1 : 3; }

int CWaveDeviceTable::GetInputCount() {
  int count = 0;
  for (std::size_t i = 0; i < m_inputs.size(); ++i) {
    count += GetInputPortCount(m_nSingleIn >= 0 ? m_nSingleIn : static_cast<int>(i));
  }
  return count;
}

int CWaveDeviceTable::InputPortToDevice(int port, int* first) {
  int start = 0;
  for (std::size_t i = 0; i < m_inputs.size(); ++i) {
    const int device = m_nSingleIn >= 0 ? m_nSingleIn : static_cast<int>(i);
    const int ports = GetInputPortCount(device);
    if (port < start + ports) {
      if (first != nullptr) *first = start;
      return device;
    }
    start += ports;
  }
  if (first != nullptr) *first = 0;
  return 0;
}

int CWaveDeviceTable::GetOutputInterleave(int port) { return OutputPhysical(port).channels; }

int CWaveDeviceTable::GetInputInterleave(int port) {
  int first = 0;
  InputPortToDevice(port, &first);
  return port - first >= 2 ? 2 : 1;
}

HRESULT CWaveDeviceTable::GetOutputDescription(IDXWaveCore* core, int port, char* buffer, int size) {
  if (core == nullptr || buffer == nullptr) return E_POINTER;
  if (!m_outputs.empty()) port %= static_cast<int>(m_outputs.size());
  const int device = m_nSingleOut >= 0 ? m_nSingleOut : port;
  WaveDevCaps caps;
  const MMRESULT r = core->WaveOutGetDevCaps(static_cast<UINT>(GetOutputDeviceId(device)), &caps);
  if (r != MMSYSERR_NOERROR) return CoreCode(r);
  CopyText(caps.name, buffer, size);
  return S_OK;
}

HRESULT CWaveDeviceTable::GetInputDescription(IDXWaveCore* core, int port, char* buffer, int size) {
  if (core == nullptr || buffer == nullptr) return E_POINTER;
  const int ports = GetInputCount();
  if (ports > 0) port %= ports;
  int first = 0;
  const int device = InputPortToDevice(port, &first);
  const UINT label = InputPhysical(device).channels == 1 ? 6 : static_cast<UINT>((port - first) % 3 + 1);
  WaveDevCaps caps;
  const MMRESULT r = core->WaveInGetDevCaps(static_cast<UINT>(GetInputDeviceId(device)), &caps);
  if (r != MMSYSERR_NOERROR) return CoreCode(r);
  CopyText(std::string(DeviceString(label)) + caps.name, buffer, size);
  return S_OK;
}

WAVEFORMATEX DeviceWaveFormat(const PhysicalDevice& device, LONG rate, int bits) {
  const WORD channels = static_cast<WORD>(device.channels == 1 ? 1 : 2);
  const WORD bytes = static_cast<WORD>(bits <= 16 ? 2 : bits <= 24 ? 3 : 4);
  const WORD align = static_cast<WORD>(bytes * channels);
  return {WAVE_FORMAT_PCM, channels, static_cast<DWORD>(rate), static_cast<DWORD>(rate) * align, align,
          static_cast<WORD>(bytes * 8), 0};
}
