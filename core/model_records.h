// The record helpers of the project-file code that persist objects of the model call for data
// whose form the project files define: effect chains (SaveFxChain / LoadFxChain) and the bus
// configurations stored with a sequence (CMainBusConfig / CAuxBusConfig).
//
// The project-file code installs its implementation (SetModelRecordServices) at program start.
// Until then, and in tests that install nothing, no chain can be written or read (SaveFxChain 0,
// LoadFxChain status 4) and the bus configurations answer E_NOTIMPL. Called on the thread that
// stores or loads the project.
#pragma once

#include <atomic>

#include "platform/win/types.h"

class CFile;
class CPersistArchive;
class IFxChain;
class CMainBusConfig;
class CAuxBusConfig;

namespace kv::projfile {

class IModelRecordServices {
 public:
  virtual ~IModelRecordServices() = default;
  // Writes the chain (null: an empty one) at the file's position; nonzero on success.
  virtual int SaveFxChain(CFile* file, IFxChain* chain, int flag) = 0;
  // Reads a chain written by SaveFxChain into the chain; 21 when everything was restored, else a
  // load-problem code for CSeq::ReportLoadProblem. kind: 1 effect loops, 2 masters and inserts.
  virtual int LoadFxChain(CFile* file, IFxChain* chain, int kind, int flag) = 0;
  // The bodies of CMainBusConfig::Persist and CAuxBusConfig::Persist (version already checked).
  virtual HRESULT PersistMainBusConfig(CMainBusConfig* config, DWORD persistId, CPersistArchive* archive) = 0;
  virtual HRESULT PersistAuxBusConfig(CAuxBusConfig* config, DWORD persistId, CPersistArchive* archive) = 0;
};

namespace detail {
class NoProjectRecords final : public IModelRecordServices {
 public:
  int SaveFxChain(CFile*, IFxChain*, int) override { return 0; }
  int LoadFxChain(CFile*, IFxChain*, int, int) override { return 4; }
  HRESULT PersistMainBusConfig(CMainBusConfig*, DWORD, CPersistArchive*) override { return E_NOTIMPL; }
  HRESULT PersistAuxBusConfig(CAuxBusConfig*, DWORD, CPersistArchive*) override { return E_NOTIMPL; }
};
inline NoProjectRecords g_noProjectRecords;
inline std::atomic<IModelRecordServices*> g_modelRecordServices{nullptr};
}  // namespace detail

inline IModelRecordServices& ModelRecordServices() {
  IModelRecordServices* services = detail::g_modelRecordServices.load(std::memory_order_acquire);
  return services != nullptr ? *services : detail::g_noProjectRecords;
}

// Null: back to no project-file code. The object must outlive its installation.
inline void SetModelRecordServices(IModelRecordServices* services) {
  detail::g_modelRecordServices.store(services, std::memory_order_release);
}

}  // namespace kv::projfile

inline int SaveFxChain(CFile* file, IFxChain* chain, int flag) {
  return kv::projfile::ModelRecordServices().SaveFxChain(file, chain, flag);
}

inline int LoadFxChain(CFile* file, IFxChain* chain, int kind, int flag) {
  return kv::projfile::ModelRecordServices().LoadFxChain(file, chain, kind, flag);
}
