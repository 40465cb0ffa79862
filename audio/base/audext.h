// CAudExtension: the engine's root object. AudOpen makes one per open engine (GetEngineRoot); it
// owns the device configuration (CDXConfig, IAudConfig), the file system (IFileSys), the device
// (CDXWave, IWaveDev), the audio thread object and the selected hardware core. The parts count no
// references of their own: each hands IUnknown calls to the root, so the root lives as long as a
// part is held and a query on any part reaches every other part.
//
// One root exists per process at a time, kept in a process-wide slot with its configuration and
// core. Built and destroyed on the thread that opens and closes the engine; its count is plain.
#pragma once

#include <functional>

#include "audio/base/audapi.h"
#include "platform/com/unknown.h"

class CDXConfig;
class CDosFileSys;
class CDXWave;
class CAudioThread;
class IDXWaveCore;

class CAudExtension final : public IUnknown {
 public:
  CAudExtension();
  ~CAudExtension();
  CAudExtension(const CAudExtension&) = delete;
  CAudExtension& operator=(const CAudExtension&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++m_cRef); }
  ULONG Release() override;

  // Builds the parts in order; a failure is stored in _theAudHR and returned at once, leaving
  // what was made to the destructor.
  HRESULT Initialize(DWORD coreSelector);

  // Chooses the hardware core for the selector (2000, 16 or 32; any other keeps the current one).
  HRESULT SelectCore(DWORD coreSelector);
  // The enabled-port tables of the configuration, from the core's device counts and [DriverMap].
  HRESULT BuildPortTables();
  HRESULT ConnectCoreEvents();
  void ReleaseCore();

  // 0 16-bit wave path, 1 wave API, 2 kernel streaming.
  int GetCoreKind() const { return m_nCoreKind; }
  CAudioThread* GetAudioThread() const { return m_pAudioThread; }

  // Where the hardware cores come from: the maker gets the selector and returns a new core, or
  // null to keep the current one. Without a maker MakeHardwareCore serves (real devices).
  using CoreFactory = std::function<IDXWaveCore*(DWORD coreSelector)>;
  static void SetCoreFactory(CoreFactory factory);

  // The process-wide slots (null while no root exists).
  static CAudExtension* GetRoot() { return s_pRoot; }
  static CDXConfig* GetConfig() { return s_pConfig; }
  static IDXWaveCore* GetCore() { return s_pCore; }

 private:
  friend HRESULT GetEngineRoot(DWORD coreSelector, IUnknown** root);

  long m_cRef = 0;
  CDXConfig* m_pConfig = nullptr;
  CDosFileSys* m_pFileSys = nullptr;
  CDXWave* m_pDevice = nullptr;
  CAudioThread* m_pAudioThread = nullptr;
  int m_nCoreKind = 0;
  bool m_bCoreEventsConnected = false;

  static CAudExtension* s_pRoot;
  static CDXConfig* s_pConfig;
  static IDXWaveCore* s_pCore;
};

// The root, made and initialised on the first call, with a reference for the caller.
HRESULT GetEngineRoot(DWORD coreSelector, IUnknown** root);
