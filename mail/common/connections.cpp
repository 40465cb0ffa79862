#include "mail/common/connections.h"

#include <cstring>
#include <memory>
#include <vector>

#include "mail/common/programfolder.h"
#include "mail/common/ras.h"

namespace mail {

namespace {
constexpr const char* kNetworkName = "LAN";
constexpr int kPhonebookRecords = 256;

std::unique_ptr<TConnections> gConnections;
int gStarts = 0;
bool gSaveBlocked = false;  // a damaged file could not be moved aside: never overwrite it
}  // namespace

TConnection::~TConnection() { HangUp(); }

void TConnection::HangUp() {
  if (!IsConnected()) return;
  RasHangUp(Handle);
  Handle = 0;
}

void TConnection::SaveToStream(vcl::TStream& stream) {
  WriteMfdString(stream, Name, false);
  WriteMfdInt64(stream, Reserved1);
  WriteMfdInt64(stream, Reserved2);
}

void TConnection::LoadFromStream(vcl::TStream& stream) {
  Name = ReadMfdString(stream, false);
  Reserved1 = ReadMfdInt64(stream);
  Reserved2 = ReadMfdInt64(stream);
}

TConnections::TConnections() : TCoollection([] { return std::make_unique<TConnection>(); }) {
  SetWriteVersion(kMfdVersion1);
}

void TConnections::Refresh() {
  for (int i = 0; i < Count(); ++i)
    if (!vcl::SameText(GetItem(i)->Name, kNetworkName)) GetItem(i)->Kind = ckVanished;
  TConnection* lan = FindByName(kNetworkName);
  if (!lan) {
    lan = AddItem();
    lan->Name = kNetworkName;
  }
  lan->Kind = ckNetwork;
  lan->Network = 1;

  std::vector<RASENTRYNAMEA> entries(kPhonebookRecords);
  entries[0].dwSize = sizeof(RASENTRYNAMEA);
  DWORD size = static_cast<DWORD>(entries.size() * sizeof(RASENTRYNAMEA));
  DWORD count = 0;
  if (RasEnumEntries(nullptr, nullptr, entries.data(), &size, &count) != 0) return;
  for (DWORD i = 0; i < count && i < entries.size(); ++i) {
    const RASENTRYNAMEA& e = entries[i];
    const std::string name(e.szEntryName, strnlen(e.szEntryName, RAS_MaxEntryName));
    TConnection* c = FindByName(name);
    if (!c) {
      c = AddItem();
      c->Name = name;
    }
    c->Kind = ckPhonebook;
  }
}

TConnection* TConnections::FindByName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (vcl::SameText(GetItem(i)->Name, name)) return GetItem(i);
  return nullptr;
}

void TConnections::SetNotify(TConnectionNotify proc, vcl::TObject* owner) {
  for (int i = 0; i < Count(); ++i) {
    GetItem(i)->NotifyProc = proc;
    GetItem(i)->NotifyOwner = owner;
  }
}

TConnections* Connections() { return gConnections.get(); }

TMfdLoadResult StartConnections() {
  if (gStarts++ > 0) return {};
  gConnections = std::make_unique<TConnections>();
  const std::string path = ProgramFile("netconn.mfd");
  TMfdLoadResult r = LoadListFile(*gConnections, path);
  gSaveBlocked = r.status == TMfdLoad::Damaged && vcl::FileExists(path);
  gConnections->Refresh();
  return r;
}

void EndConnections() {
  if (gStarts == 0 || --gStarts > 0) return;
  std::unique_ptr<TConnections> list = std::move(gConnections);
  if (!gSaveBlocked) list->SaveToFile(ProgramFile("netconn.mfd"));
}

}  // namespace mail
