#include "audio/engine/wavedev.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "audio/base/audstrings.h"
#include "audio/base/dxconfig.h"
#include "audio/base/audext.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/wavecore.h"

CDXWave* CDXWave::s_pDevice = nullptr;

namespace {

int ConfiguredAuxBuses() {
  CDXConfig* config = CAudExtension::GetConfig();
  return config != nullptr ? config->m_nNumAuxBusses : 0;
}

int ConfiguredVirtualMains() {
  CDXConfig* config = CAudExtension::GetConfig();
  return config != nullptr ? config->m_nNumVirtualMains : 0;
}

}  // namespace

CDXWave::CDXWave(IUnknown* root)
    : m_pRoot(root), m_fxFactory(&m_plugIns, ConfiguredAuxBuses, ConfiguredVirtualMains) {
  s_pDevice = this;
}

CDXWave::~CDXWave() {
  if (s_pDevice == this) s_pDevice = nullptr;
}

HRESULT CDXWave::Open() { return CDXDeviceSet::Get().Open(); }

HRESULT CDXWave::GetInterface(REFIID, void** part) {
  if (part == nullptr) return E_POINTER;
  *part = nullptr;
  return E_NOINTERFACE;
}

CAudCoreAdvise* CDXWave::GetCoreAdvise() {
  IDXWaveCore* core = CAudExtension::GetCore();
  return core != nullptr ? core->GetCoreAdvise() : nullptr;
}

BOOL CDXWave::IsSampleRateSupported(LONG rate) {
  return std::find(std::begin(kAudSampleRates), std::end(kAudSampleRates), rate) != std::end(kAudSampleRates) ? TRUE
                                                                                                              : FALSE;
}

LONG CDXWave::GetDefaultSampleRate() {
  LONG rate = kAudSampleRates[2];
  if (CDXConfig* config = CAudExtension::GetConfig()) config->GetSampleRate(&rate);
  return rate;
}

int CDXWave::GetOutputCount() { return CDXDeviceSet::Get().GetOutputCount(); }
int CDXWave::GetInputCount() { return CDXDeviceSet::Get().m_table.GetInputCount(); }
int CDXWave::GetOutputInterleave(int port) {
  return GetOutputCount() > 0 ? CDXDeviceSet::Get().m_table.GetOutputInterleave(port) : 0;
}
int CDXWave::GetInputInterleave(int port) {
  return GetInputCount() > 0 ? CDXDeviceSet::Get().m_table.GetInputInterleave(port) : 0;
}

HRESULT CDXWave::GetOutputDescription(int port, char* buffer, int size) {
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  if (GetOutputCount() == 0) return E_INVALIDARG;
  return CDXDeviceSet::Get().m_table.GetOutputDescription(CAudExtension::GetCore(), port, buffer, size);
}

HRESULT CDXWave::GetInputDescription(int port, char* buffer, int size) {
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  if (GetInputCount() == 0) return E_INVALIDARG;
  return CDXDeviceSet::Get().m_table.GetInputDescription(CAudExtension::GetCore(), port, buffer, size);
}


void CloseWaveDevices() { CDXDeviceSet::Get().Terminate(); }

HRESULT ApplyDeviceSetup() { return CDXDeviceSet::Get().ApplyConfiguration(); }

BOOL CWaveProfilerDialog::Run(int) { return FALSE; }

BOOL KsCheckAvailable() { return FALSE; }

HRESULT KsBuildFilterLists() { return S_FALSE; }

void KsFreeFilterLists() {}
