// The work file's system-exclusive bank records. The three forms differ in the width of the bank
// number and the data length and in where the output port is kept.
#include <cstdint>

#include "core/seq.h"
#include "core/sysxbank.h"
#include "projfile/workfile.h"

namespace kv::projfile {

namespace {

constexpr int kWorkStatusGeneralError = 1;

enum class BankForm { kFirst, kSecond, kThird };

void ReadBank(CFile* file, CSeq* seq, int* status, BankForm form) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  int number = 0;
  std::uint32_t length = 0;
  int autoSend = 0;
  int port = 0;
  int limit = 0;
  switch (form) {
    case BankForm::kFirst:
      number = record.U8();
      length = record.U16();
      autoSend = record.U8();
      limit = 64;
      break;
    case BankForm::kSecond: {
      number = record.I16();
      length = record.U32();
      const int flags = record.U8();
      autoSend = flags & 0x01;
      port = (flags >> 4) & 0x0F;
      limit = 256;
      break;
    }
    case BankForm::kThird:
      number = record.I16();
      length = record.U32();
      port = record.I16();
      autoSend = record.U8();
      limit = 8192;
      break;
  }
  if (number >= limit) {
    FailWork(status, kWorkStatusGeneralError);
    return;
  }
  WorkString name;
  ReadWorkString(record, &name, status);
  if (length == 0 || *status != kWorkStatusOk) return;
  // The length is taken as the size of the data only when the record holds that much.
  if (length > record.Remaining()) {
    FailWork(status, kWorkStatusCannotRead);
    return;
  }
  CSysxBank* bank = CSysxBank::Create(seq, number);
  if (bank == nullptr) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  bank->SetAutoSend(autoSend);
  if (form != BankForm::kFirst) bank->SetPort(port);
  bank->SetName(WorkTextToUtf8(name.text).c_str());
  switch (bank->ReadData(file, length)) {
    case CSysxBank::kReadOk:
      record.Skip(length);
      break;
    case CSysxBank::kReadNoMemory:
      FailWork(status, kWorkStatusNoMemory);
      break;
    default:
      FailWork(status, kWorkStatusCannotRead);
      break;
  }
}

}  // namespace

void ReadWorkSysxBank1(CFile* file, CSeq* seq, int* status) { ReadBank(file, seq, status, BankForm::kFirst); }
void ReadWorkSysxBank2(CFile* file, CSeq* seq, int* status) { ReadBank(file, seq, status, BankForm::kSecond); }
void ReadWorkSysxBank3(CFile* file, CSeq* seq, int* status) { ReadBank(file, seq, status, BankForm::kThird); }

}  // namespace kv::projfile
