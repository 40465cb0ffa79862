#include "mail/collector/accounts.h"

#include <memory>

#include "mail/common/programfolder.h"

namespace mail {

namespace {
thread_local TPasswordWrite tPasswordWrite = TPasswordWrite::Sealed;
}  // namespace

TPasswordWriteScope::TPasswordWriteScope(TPasswordWrite how) : fBefore(tPasswordWrite) { tPasswordWrite = how; }
TPasswordWriteScope::~TPasswordWriteScope() { tPasswordWrite = fBefore; }

std::string PasswordToWrite(const TStoredPassword& password) {
  switch (tPasswordWrite) {
    case TPasswordWrite::Plain:
      // A password this machine cannot open any more is not worth taking along.
      return password.Unreadable() ? std::string() : password.Get();
    case TPasswordWrite::Omitted:
      return {};
    case TPasswordWrite::Sealed:
      break;
  }
  return password.StoredForm();
}

void TAccount::SaveToStream(vcl::TStream& stream) {
  const bool scramble = ScrambleOnWrite();
  WriteMfdString(stream, Connection, scramble);
  WriteMfdByte(stream, Flag);
  WriteMfdString(stream, Login, scramble);
  WriteMfdString(stream, PasswordToWrite(fPassword), scramble);
  WriteMfdString(stream, Server, scramble);
  WriteMfdInt32(stream, Port);
  WriteMfdInt32(stream, MaxSize);
  WriteMfdByte(stream, Enabled ? 1 : 0);
}

void TAccount::LoadFromStream(vcl::TStream& stream) {
  const bool unscramble = UnscrambleOnRead();
  Connection = ReadMfdString(stream, unscramble);
  Flag = ReadMfdByte(stream);
  Login = ReadMfdString(stream, unscramble);
  fPassword.LoadStoredForm(ReadMfdString(stream, unscramble));
  Server = ReadMfdString(stream, unscramble);
  Port = ReadMfdInt32(stream);
  MaxSize = ReadMfdInt32(stream);
  Enabled = ReadMfdByte(stream) != 0;
}

TAccounts::TAccounts() : TCoollection([] { return std::make_unique<TAccount>(); }) {}

namespace {
std::unique_ptr<TAccounts> gAccounts;
int gStarts = 0;
bool gSaveBlocked = false;
}  // namespace

TAccounts* StandaloneAccounts() { return gAccounts.get(); }

TMfdLoadResult StartStandaloneAccounts() {
  if (gStarts++ > 0) return {};
  gAccounts = std::make_unique<TAccounts>();
  const std::string path = ProgramFile("accounts.mfd");
  TMfdLoadResult r = LoadListFile(*gAccounts, path);
  gSaveBlocked = r.status == TMfdLoad::Damaged && vcl::FileExists(path);
  return r;
}

void EndStandaloneAccounts() {
  if (gStarts == 0 || --gStarts > 0) return;
  std::unique_ptr<TAccounts> list = std::move(gAccounts);
  if (!gSaveBlocked) list->SaveToFile(ProgramFile("accounts.mfd"));
}

}  // namespace mail
