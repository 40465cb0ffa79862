#include "audio/base/audext.h"

#include <cstring>

#include "audio/base/dxconfig.h"
#include "audio/base/filesys.h"
#include "audio/base/inifile.h"
#include "audio/engine/wavecore.h"
#include "audio/engine/wavedev.h"
#include "platform/win/files.h"
#include "platform/win/path.h"

CAudExtension* CAudExtension::s_pRoot = nullptr;
CDXConfig* CAudExtension::s_pConfig = nullptr;
IDXWaveCore* CAudExtension::s_pCore = nullptr;

namespace {

HRESULT Fail(HRESULT hr) {
  _theAudHR = hr;
  return hr;
}


}  // namespace

CAudExtension::CAudExtension() = default;

CAudExtension::~CAudExtension() {
  CloseWaveDevices();
  delete m_pDevice;
  delete m_pFileSys;
  if (s_pConfig == m_pConfig) s_pConfig = nullptr;
  delete m_pConfig;
  delete m_pAudioThread;
  ReleaseCore();
  if (s_pRoot == this) s_pRoot = nullptr;
}

HRESULT CAudExtension::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return Fail(E_POINTER);
  void* found = nullptr;
  if (iid == IID_IUnknown) {
    found = static_cast<IUnknown*>(this);
  } else if (iid == IID_IFileSys && m_pFileSys != nullptr) {
    found = static_cast<IFileSys*>(m_pFileSys);
  } else if (iid == IID_IWaveDev && m_pDevice != nullptr) {
    found = static_cast<IWaveDev*>(m_pDevice);
  } else if (iid == IID_IAudConfig && m_pConfig != nullptr) {
    found = static_cast<IAudConfig*>(m_pConfig);
  }
  if (found == nullptr) return Fail(E_NOINTERFACE);
  AddRef();
  *ppv = found;
  return S_OK;
}

ULONG CAudExtension::Release() {
  if (--m_cRef == 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(m_cRef);
}

HRESULT CAudExtension::Initialize(DWORD coreSelector) {
  m_pConfig = new (std::nothrow) CDXConfig(kv::audio::AudModule(), this);
  if (m_pConfig == nullptr) return Fail(E_OUTOFMEMORY);
  s_pConfig = m_pConfig;
  HRESULT hr = SelectCore(coreSelector);
  if (FAILED(hr)) return Fail(hr);
  hr = BuildPortTables();
  if (FAILED(hr)) return Fail(hr);
  m_pConfig->UpdateData(FALSE);
  m_pFileSys = new (std::nothrow) CDosFileSys(this);
  if (m_pFileSys == nullptr) return Fail(E_OUTOFMEMORY);
  m_pDevice = new (std::nothrow) CDXWave(this);
  if (m_pDevice == nullptr) return Fail(E_OUTOFMEMORY);
  hr = S_OK;
  m_pAudioThread = new (std::nothrow) CAudioThread(&hr);
  if (m_pAudioThread == nullptr) return Fail(E_OUTOFMEMORY);
  if (FAILED(hr)) return Fail(hr);
  return ConnectCoreEvents();
}

namespace {
CAudExtension::CoreFactory& CoreMaker() {
  static CAudExtension::CoreFactory maker;
  return maker;
}
}  // namespace

void CAudExtension::SetCoreFactory(CoreFactory factory) { CoreMaker() = std::move(factory); }

HRESULT CAudExtension::SelectCore(DWORD coreSelector) {
  int kind = m_nCoreKind;
  switch (coreSelector) {
    case AUD_CORE_KS: kind = 2; break;
    case AUD_CORE_WAVE16: kind = 0; break;
    case AUD_CORE_WAVEAPI: kind = 1; break;
    default:
      if (s_pCore != nullptr) return S_OK;  // keeps the core already selected
      kind = 1;
      break;
  }
  // Without a registered maker the hardware cores serve: the wave-API core reaches real devices.
  IDXWaveCore* core = CoreMaker() ? CoreMaker()(coreSelector) : MakeHardwareCore(coreSelector);
  if (core == nullptr) return s_pCore != nullptr ? S_OK : E_FAIL;
  if (!core->Initialize()) {
    delete core;
    return E_FAIL;
  }
  delete s_pCore;
  s_pCore = core;
  m_nCoreKind = kind;
  if (m_pConfig != nullptr) m_pConfig->m_nCoreKind = kind;
  return S_OK;
}

HRESULT CAudExtension::BuildPortTables() {
  if (m_pConfig == nullptr || s_pCore == nullptr) return E_UNEXPECTED;
  CDXConfig& config = *m_pConfig;
  config.m_nOutputDevices = std::min(s_pCore->GetOutputDeviceCount(), 128);
  config.m_nInputDevices = std::min(s_pCore->GetInputDeviceCount(), 128);
  // The enable flags come from the file before the tables are made.
  config.UpdateData(FALSE);
  config.m_outputPorts.clear();
  config.m_inputPorts.clear();
  for (int i = 0; i < config.m_nOutputDevices; ++i) {
    if (config.m_bOutputEnabled[i]) config.m_outputPorts.push_back({i, 1});
  }
  for (int i = 0; i < config.m_nInputDevices; ++i) {
    if (config.m_bInputEnabled[i]) config.m_inputPorts.push_back({i, 1});
  }
  return S_OK;
}

HRESULT CAudExtension::ConnectCoreEvents() {
  m_bCoreEventsConnected = s_pCore != nullptr;
  return S_OK;
}

void CAudExtension::ReleaseCore() {
  if (s_pRoot == this || s_pRoot == nullptr) {
    delete s_pCore;
    s_pCore = nullptr;
  }
  m_bCoreEventsConnected = false;
}

HRESULT GetEngineRoot(DWORD coreSelector, IUnknown** root) {
  if (root == nullptr) return Fail(E_POINTER);
  if (CAudExtension::s_pRoot == nullptr) {
    auto* made = new (std::nothrow) CAudExtension();
    if (made == nullptr) return Fail(E_OUTOFMEMORY);
    CAudExtension::s_pRoot = made;
    const HRESULT hr = made->Initialize(coreSelector);
    if (FAILED(hr)) {
      delete made;
      CAudExtension::s_pRoot = nullptr;
      return Fail(hr);
    }
  }
  CAudExtension::s_pRoot->AddRef();
  *root = CAudExtension::s_pRoot;
  return S_OK;
}
