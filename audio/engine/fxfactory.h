// The plug-in filter list the application registers with the engine and the effect factory the
// device object hands out: it lists those filters and makes track inserts, aux loops and bus
// masters (see fxchain.h). Called on the user-interface thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "audio/mix/fxbus.h"


// The parameter type of plug-in parameters. Chains are of the track, aux and main container kinds.
KV_GUID(PARAMTYPE_PLUGIN, 0xF12EFB40, 0x5389, 0x11D4, 0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03);
KV_GUID(IID_IFxLoop, 0x5C8DC9C3, 0x4D21, 0x11D0, 0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49);
KV_GUID(IID_IFxMaster, 0xB7CB71E0, 0x6B0F, 0x11D1, 0x9A, 0x70, 0x00, 0xA0, 0xC9, 0x0D, 0xA1, 0xEF);
KV_GUID(IID_IFxFactory, 0x5C8DC9C4, 0x4D21, 0x11D0, 0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49);

// The plug-in filters the application announced, sorted by name without regard to case; a new
// entry goes before entries of equal name. Duplicates are kept.
class CFxFilterList {
 public:
  struct FilterInfo {
    std::string name;
    CLSID clsid;
  };
  static constexpr size_t kNameBytes = 128;

  // E_OUTOFMEMORY for a name that does not fit 128 bytes with its terminator (nothing added).
  HRESULT Add(REFCLSID clsid, const WCHAR* name);
  HRESULT AddText(REFCLSID clsid, const char* name);
  int GetCount() const { return static_cast<int>(m_entries.size()); }
  // Name (cut to 127 bytes), class, both flags 1; the rest of the record stays. FALSE outside.
  BOOL GetFilterInfo(int index, FxInfo* out) const;
  // The first entry of the class; -1 when there is none.
  int Find(REFCLSID clsid) const;
  const std::vector<FilterInfo>& Entries() const { return m_entries; }

 private:
  std::vector<FilterInfo> m_entries;
};

// The effect factory the device object hands out (no reference added).
class CFxFactory final : public IFxFactory {
 public:
  // The counts come from the device's configuration; null readers answer 0.
  using CountReader = int (*)();
  CFxFactory(CFxFilterList* filters, CountReader auxBuses, CountReader virtualMains);

  int GetFilterCount() override;
  int GetFilterInfo(int index, FxInfo* out) override;
  int CreateFxInsert(IFxInsert** out) override;
  int CreateFxLoop(IFxLoop** out) override;
  int CreateFxMaster(IFxMaster** out) override;
  HRESULT CreateFxReserved(void** out) override;
  int GetAuxBusCount() override;
  int GetNumVirtualMains() override;
  int SetEngineFlag(int value) override;
  HRESULT SetMaxFxCount(int count) override;

  int GetEngineFlag() const { return m_engineFlag; }
  int GetMaxFxCount() const { return m_maxFx; }
  CFxFilterList* GetFilters() const { return m_filters; }

 private:
  CFxFilterList* m_filters;
  CountReader m_auxBuses;
  CountReader m_virtualMains;
  int m_engineFlag = 0;
  int m_maxFx = 0x7FFFFFFF;
};

