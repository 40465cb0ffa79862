// The dial-up connections an account can use: every entry of the phone book plus "LAN" for a
// network that needs no dialling, kept in netconn.mfd in the program's folder.
//
// One global list, loaded at start (StartConnections) and saved at the end (EndConnections).
// Entries that vanished from the phone book stay, marked kind 2. The list is changed on the
// main thread; other threads only look names up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mail/common/coollections.h"
#include "platform/net/ras.h"

namespace mail {

enum TConnectionKind : std::uint8_t {
  ckPhonebook = 0,  // an entry of the phone book
  ckNetwork = 1,    // the local network entry "LAN"
  ckVanished = 2,   // no longer in the phone book
};

class TConnection;
// Called for the notify owner about a connection (set for all entries at once).
using TConnectionNotify = void (*)(vcl::TObject* owner, TConnection* connection);

class TConnection : public TCoollectionItem {
 public:
  ~TConnection() override;  // hangs up first

  HRASCONN Handle = 0;  // 0 while not connected
  TConnectionNotify NotifyProc = nullptr;
  vcl::TObject* NotifyOwner = nullptr;
  std::string Name;
  std::uint8_t Kind = ckPhonebook;
  std::uint8_t Network = 0;  // 1 for "LAN"
  std::int64_t Reserved1 = 0;  // kept in the file, otherwise unused
  std::int64_t Reserved2 = 0;

  bool IsConnected() const { return Handle != 0; }
  void HangUp();

  void SaveToStream(vcl::TStream& stream) override;
  void LoadFromStream(vcl::TStream& stream) override;
};

class TConnections : public TCoollection {
 public:
  TConnections();
  TConnection* GetItem(int index) const { return static_cast<TConnection*>(TCoollection::GetItem(index)); }
  TConnection* AddItem() { return static_cast<TConnection*>(TCoollection::AddItem()); }
  // Marks everything but "LAN" as vanished, makes sure "LAN" exists, then marks every entry of
  // the phone book (adding the new ones) as a phone-book entry.
  void Refresh();
  // The first entry of that name, ignoring case; null when none.
  TConnection* FindByName(std::string_view name) const;
  void SetNotify(TConnectionNotify proc, vcl::TObject* owner);
};

// The global list; null outside StartConnections / EndConnections.
TConnections* Connections();
// Creates the list (the first call only), loads netconn.mfd and refreshes it. A damaged file is
// moved aside and reported in the result; the list then starts from the phone book.
TMfdLoadResult StartConnections();
// The last matching call saves netconn.mfd and frees the list (hanging up what is connected).
// vcl::EFCreateError when the file cannot be written (the list is freed all the same).
void EndConnections();

}  // namespace mail
