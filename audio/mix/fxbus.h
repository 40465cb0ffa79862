// The engine's effect buses as the sequencer model reaches them: the effect loops (aux buses,
// IFxLoop), the master buses (IFxMaster) and the effect factory that makes them (IFxFactory,
// AudGetFxFactory), with the configured numbers of loops and masters.
//
// The mixing layer installs its implementation (SetFxBusServices) when the engine opens. Until
// then there is no effect factory and no bus is configured. Called on the user-interface thread.
#pragma once

#include <atomic>

#include "audio/mix/fxinsert.h"
#include "platform/com/unknown.h"
#include "platform/win/types.h"

// An effect loop (aux bus).
class IFxLoop : public IUnknown {
 public:
  // Capability bits: 2 has an output, 4 has an effect chain (7 for the engine's loops).
  virtual int GetCaps() = 0;
  // Its embedded chain, no reference added.
  virtual IFxChain* GetFxChain() = 0;
  virtual void SetState(DWORD state) = 0;
  virtual DWORD GetState() = 0;
  // Stored modulo the configured output count.
  virtual void SetOutput(int output) = 0;
  virtual int GetOutput() = 0;
  // Stores the bus index and, while the loop has no name, names it "Aux <index + 1>".
  virtual void SetIndex(int index) = 0;
  // The bus name (up to 32 characters); the defaults keep none.
  virtual const char* GetName() { return ""; }
  virtual void SetName(const char* /*name*/) {}
  // Nonzero when the tracks' sends to this bus are taken after the fader; the default: before.
  virtual int IsPostFader() { return 0; }

 protected:
  ~IFxLoop() = default;
};

// A master bus.
class IFxMaster : public IUnknown {
 public:
  virtual IFxChain* GetFxChain() = 0;
  // Stored modulo the number of virtual main outputs (unchanged when that number is 0).
  virtual void SetOutput(int output) = 0;
  virtual int GetOutput() = 0;

 protected:
  ~IFxMaster() = default;
};

// The engine's effect factory, in slot order (no IUnknown: part of the device object).
class IFxFactory {
 public:
  // The plug-in filters the application registered; an entry fills the record's name, class
  // and flags (FALSE outside the list). The defaults: none.
  virtual int GetFilterCount() { return 0; }
  virtual int GetFilterInfo(int /*index*/, FxInfo* /*out*/) { return 0; }
  // A track's new insert, a loop or a master with one reference for the caller; 0 on failure.
  virtual int CreateFxInsert(IFxInsert** out) {
    if (out != nullptr) *out = nullptr;
    return 0;
  }
  virtual int CreateFxLoop(IFxLoop** out) = 0;
  virtual int CreateFxMaster(IFxMaster** out) = 0;
  virtual HRESULT CreateFxReserved(void** out) {
    if (out != nullptr) *out = nullptr;
    return S_OK;
  }
  virtual int GetAuxBusCount() = 0;
  // The number of master buses (one per virtual main); the default: none.
  virtual int GetNumVirtualMains() { return 0; }
  virtual int SetEngineFlag(int /*value*/) { return 1; }
  // The most effects one document may hold.
  virtual HRESULT SetMaxFxCount(int /*count*/) { return S_OK; }

 protected:
  ~IFxFactory() = default;
};

namespace kv::audio {

class IFxBusServices {
 public:
  virtual ~IFxBusServices() = default;
  // The engine's effect factory (no reference), null when it has none.
  virtual IFxFactory* GetFxFactory() = 0;
  // CAudDocument::GetFxLoopCount / GetFxMasterCount: the configured numbers, read afresh.
  virtual int GetFxLoopCount() = 0;
  virtual int GetFxMasterCount() = 0;
};

namespace detail {
inline std::atomic<IFxBusServices*> g_fxBusServices{nullptr};
}  // namespace detail

inline IFxBusServices* FxBusServices() { return detail::g_fxBusServices.load(std::memory_order_acquire); }

// Null: back to an engine without effects. The object must outlive its installation.
inline void SetFxBusServices(IFxBusServices* services) {
  detail::g_fxBusServices.store(services, std::memory_order_release);
}

}  // namespace kv::audio

// 1 with the engine's effect factory (no reference added), 0 when the engine has none.
inline int AudGetFxFactory(IFxFactory** out) {
  IFxFactory* factory = nullptr;
  if (auto* services = kv::audio::FxBusServices()) factory = services->GetFxFactory();
  if (out != nullptr) *out = factory;
  return factory != nullptr ? 1 : 0;
}
