#include "projfile/install.h"

#include "core/seq.h"
#include "core/seqsettings.h"
#include "projfile/fxchain.h"
#include "projfile/messages.h"
#include "core/model_records.h"
#include "projfile/projstream.h"
#include "projfile/sections.h"
#include "core/seqrecords.h"

namespace kv::projfile {
namespace {

class ProjectRecords final : public ISeqRecordServices, public IModelRecordServices {
 public:
  HRESULT SaveSeqAudioChunk(CFile* file, CSeq* seq) override { return WriteAudioSection(file, seq); }
  HRESULT LoadSeqAudioChunk(CFile* file, CSeq* seq) override { return ReadAudioSection(file, seq); }
  // Buses the configuration no longer has lose their gangs; the load goes on whatever the
  // automation document answers.
  HRESULT CheckProjectBusCounts(CSeq* seq) override {
    if (seq == nullptr || seq->m_pAudDoc == nullptr) return E_FAIL;
    UngangMissingBuses(seq);
    return S_OK;
  }
  int ConfiguredMainBuses() override { return g_ProjMetrics.Get(CProjMetrics::kMainsConfigured); }
  int ConfiguredAuxBuses() override { return g_ProjMetrics.Get(CProjMetrics::kAuxConfigured); }
  int LoadMidiFile(CFile* file, CSeq* seq) override { return seq->LoadMidiFile(file); }

  int SaveFxChain(CFile* file, IFxChain* chain, int flag) override { return WriteEffectChain(file, chain, flag); }
  int LoadFxChain(CFile* file, IFxChain* chain, int kind, int flag) override {
    return ReadEffectChain(file, chain, kind, flag);
  }
  HRESULT PersistMainBusConfig(CMainBusConfig* config, DWORD, CPersistArchive* archive) override {
    return ::PersistMainBusConfig(config, archive);
  }
  HRESULT PersistAuxBusConfig(CAuxBusConfig* config, DWORD, CPersistArchive* archive) override {
    return ::PersistAuxBusConfig(config, archive);
  }
};

ProjectRecords g_records;

}  // namespace

void InstallProjectFiles() {
  RegisterProjectFileStrings();
  SetSeqRecordServices(&g_records);
  SetModelRecordServices(&g_records);
}

}  // namespace kv::projfile
