// The effect bus blocks of a project: the loops (aux buses), the masters and, in legacy work
// files, the track inserts. Each block is a run of records of little-endian int32 fields closed
// by kEndOfBlock where a record's first field would be; the chains inside are the project file
// code's (SaveFxChain / LoadFxChain).
//
// Writes throw CFileException from the file as they always have; the sequence's chunk catches it.
// A block cut short on reading ends with kLoadStatusCannotRead and keeps what was read so far.
#include <cstdint>

#include "audio/base/auddocument.h"
#include "audio/mix/fxbus.h"
#include "base/persist.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/file.h"
#include "core/model_records.h"

namespace {

constexpr int kStatusHolderRefused = 14;
constexpr int kStatusTooManyLoops = 8;

void WriteInt(CFile* file, std::int32_t value) {
  unsigned char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(value) >> (8 * i));
  file->Write(bytes, 4);
}

bool ReadInt(CFile* file, std::int32_t* value) {
  unsigned char bytes[4] = {};
  if (file->Read(bytes, 4) != 4) return false;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  *value = static_cast<std::int32_t>(v);
  return true;
}

// The sequence's verdict on a chain's status: warnings are kept there and come back as success.
int Report(CSeq* seq, int status) { return seq != nullptr ? seq->ReportLoadProblem(status) : status; }

}  // namespace

int CSeqAudBridge::SaveFxLoops(CFile* file, int flag) {
  if (file == nullptr) return 0;
  const int count = CAudDocument::GetFxLoopCount();
  for (int i = 0; i < count && m_pAudDoc != nullptr; ++i) {
    IFxLoop* loop = m_pAudDoc->GetFxLoop(i);
    if (loop == nullptr) continue;
    const int caps = loop->GetCaps();
    WriteInt(file, i);
    WriteInt(file, 0);
    WriteInt(file, (caps & 2) != 0 ? loop->GetOutput() : 0);
    if (SaveFxChain(file, (caps & 4) != 0 ? loop->GetFxChain() : nullptr, flag) == 0) return 0;
  }
  WriteInt(file, kEndOfBlock);
  return 1;
}

int CSeqAudBridge::SaveFxMasters(CFile* file, int flag) {
  if (file == nullptr) return 0;
  const int count = CAudDocument::GetFxMasterCount();
  for (int i = 0; i < count && m_pAudDoc != nullptr; ++i) {
    IFxMaster* master = m_pAudDoc->GetFxMaster(i);
    if (master == nullptr) continue;
    IFxChain* chain = master->GetFxChain();
    if (chain == nullptr || chain->GetCount() <= 0) continue;
    WriteInt(file, i);
    WriteInt(file, master->GetOutput());
    if (SaveFxChain(file, chain, flag) == 0) return 0;
  }
  WriteInt(file, kEndOfBlock);
  return 1;
}

int CSeqAudBridge::LoadFxLoops(CFile* file, int flag) {
  int status = kLoadStatusOk;
  IFxFactory* factory = nullptr;
  if (AudGetFxFactory(&factory) == 0 || factory == nullptr) return kLoadStatusOk;
  if (file == nullptr || m_pAudDoc == nullptr) return kLoadStatusCannotRead;

  const int loopCount = CAudDocument::GetFxLoopCount();
  int records = 0;
  std::int32_t index = 0;
  if (!ReadInt(file, &index)) return kLoadStatusCannotRead;
  while (index != kEndOfBlock) {
    ++records;
    const bool configured = index >= 0 && index < loopCount;
    IFxLoop* loop = configured ? m_pAudDoc->GetFxLoop(index) : nullptr;
    bool createdHere = false;
    if (loop == nullptr) {
      if (factory->CreateFxLoop(&loop) == 0 || loop == nullptr) return kStatusHolderRefused;
      createdHere = true;
    }
    const int caps = loop->GetCaps();
    IFxChain* chain = nullptr;
    if ((caps & 4) != 0) {
      chain = loop->GetFxChain();
      if (chain != nullptr) chain->SetDocument(m_pAudDoc);
    }
    if (createdHere) loop->SetIndex(index);

    std::int32_t state = 0;
    std::int32_t output = 0;
    if (!ReadInt(file, &state) || !ReadInt(file, &output)) {
      if (createdHere) loop->Release();
      return kLoadStatusCannotRead;
    }
    loop->SetState(static_cast<DWORD>(state));
    if ((caps & 2) != 0) loop->SetOutput(output);
    if (chain != nullptr) {
      const int r = Report(m_pSeq, LoadFxChain(file, chain, 1, flag));
      if (r != kLoadStatusOk) status = r;
    }
    if (configured) {
      if (createdHere) m_pAudDoc->SetFxLoop(index, loop);
    } else {
      if (chain != nullptr && chain->GetCount() > 0) status = kStatusTooManyLoops;
      if (createdHere) loop->Release();
    }
    if (!ReadInt(file, &index)) return kLoadStatusCannotRead;
  }

  if (status == kStatusTooManyLoops && m_pSeq != nullptr) {
    CString text;
    text.Format("Das Projekt verwendet mehr Aux-Busse (%d) als momentan konfiguriert sind (%d).", records,
                CAudDocument::GetFxLoopCount());
    m_pSeq->m_loadMessage = text + "\n";
  }
  return status;
}

int CSeqAudBridge::LoadFxMasters(CFile* file, int flag) {
  int status = kLoadStatusOk;
  IFxFactory* factory = nullptr;
  if (AudGetFxFactory(&factory) == 0 || factory == nullptr) return kLoadStatusOk;
  if (file == nullptr || m_pAudDoc == nullptr) return kLoadStatusCannotRead;

  std::int32_t index = 0;
  if (!ReadInt(file, &index)) return kLoadStatusCannotRead;
  while (index != kEndOfBlock) {
    IFxMaster* master = nullptr;
    if (factory->CreateFxMaster(&master) == 0 || master == nullptr) return kStatusHolderRefused;
    IFxChain* chain = master->GetFxChain();
    if (chain != nullptr) chain->SetDocument(m_pAudDoc);
    std::int32_t output = 0;
    if (!ReadInt(file, &output)) {
      master->Release();
      return kLoadStatusCannotRead;
    }
    master->SetOutput(output);
    const int r = Report(m_pSeq, LoadFxChain(file, chain, 2, flag));
    if (r != kLoadStatusOk) status = r;
    if (index >= 0 && index < CAudDocument::GetFxMasterCount()) {
      m_pAudDoc->SetFxMaster(index, master);
    } else {
      master->Release();
    }
    if (!ReadInt(file, &index)) return kLoadStatusCannotRead;
  }
  return status;
}

int CSeqAudBridge::LoadFxInserts(CFile* file, int flag) {
  int status = kLoadStatusOk;
  IFxFactory* factory = nullptr;
  if (AudGetFxFactory(&factory) == 0 || factory == nullptr) return kLoadStatusOk;
  if (file == nullptr || m_pAudDoc == nullptr) return kLoadStatusCannotRead;

  std::int32_t index = 0;
  if (!ReadInt(file, &index)) return kLoadStatusCannotRead;
  while (index != kEndOfBlock) {
    IFxInsert* insert = m_pAudDoc->GetFxInsert(index, 1);
    if (insert == nullptr) return kStatusHolderRefused;
    std::int32_t state = 0;
    if (!ReadInt(file, &state)) return kLoadStatusCannotRead;
    insert->SetUserData(state);
    const int r = Report(m_pSeq, LoadFxChain(file, insert->GetFxChain(), 2, flag));
    if (r != kLoadStatusOk) status = r;
    if (!ReadInt(file, &index)) return kLoadStatusCannotRead;
  }
  return status;
}

int CSeqAudBridge::LoadFxLoopsAndInserts(CFile* file, int flag) {
  // A loop list that ended early leaves the file inside it: no insert list can be found there.
  const int status = LoadFxLoops(file, flag);
  return status >= 12 && status != kStatusHolderRefused ? LoadFxInserts(file, flag) : status;
}
