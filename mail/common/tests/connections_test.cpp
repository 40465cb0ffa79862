#include "mail/common/connections.h"

#include <gtest/gtest.h>

#include "mail/common/programfolder.h"
#include "mail/common/ras.h"
#include "platform/vcl/sysutils.h"
#include "testing/tempdir.h"
using kvtest::TempDir;

using namespace mail;

namespace {

class ConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(dir.path());
    net::SetRasPhonebookPath(dir / "rasphone.pbk");
  }
  void TearDown() override {
    RasApi() = saved;
    net::SetRasPhonebookPath("");
    SetProgramFolder("");
  }
  void Phonebook(const std::string& text) { ASSERT_TRUE(vcl::WriteFileAtomic(dir / "rasphone.pbk", text)); }
  std::vector<std::pair<std::string, int>> Listed() {
    std::vector<std::pair<std::string, int>> out;
    for (int i = 0; i < Connections()->Count(); ++i)
      out.emplace_back(Connections()->GetItem(i)->Name, Connections()->GetItem(i)->Kind);
    return out;
  }

  TempDir dir;
  TRasApi saved = RasApi();
};

using Entries = std::vector<std::pair<std::string, int>>;

}  // namespace

TEST_F(ConnectionsTest, FirstStartListsLanAndThePhonebookAndSavesThemAtTheEnd) {
  Phonebook("[Provider]\r\n[Office]\r\n");
  ASSERT_EQ(StartConnections().status, TMfdLoad::Missing);
  EXPECT_EQ(Listed(), (Entries{{"LAN", ckNetwork}, {"Provider", ckPhonebook}, {"Office", ckPhonebook}}));
  EXPECT_EQ(Connections()->FindByName("lan")->Network, 1);
  EXPECT_EQ(Connections()->FindByName("OFFICE")->Name, "Office");
  EXPECT_EQ(Connections()->FindByName("Home"), nullptr);
  EndConnections();
  EXPECT_EQ(Connections(), nullptr);

  TConnections saved;
  ASSERT_TRUE(saved.LoadFromFile(dir / "netconn.mfd").ok());
  EXPECT_EQ(saved.ReadVersion(), kMfdVersion1);
  ASSERT_EQ(saved.Count(), 3);
  EXPECT_EQ(saved.GetItem(2)->Name, "Office");
}

TEST_F(ConnectionsTest, VanishedEntriesStayAndLanIsFoundInAnyCase) {
  TConnections old;
  for (const char* name : {"lan", "Provider", "Office"}) {
    TConnection* c = old.AddItem();
    c->Name = name;
    c->Reserved1 = 11;
    c->Reserved2 = -22;
  }
  old.SaveToFile(dir / "netconn.mfd");
  Phonebook("[Office]\r\n[New one]\r\n");
  ASSERT_TRUE(StartConnections().ok());
  EXPECT_EQ(Listed(), (Entries{{"lan", ckNetwork}, {"Provider", ckVanished}, {"Office", ckPhonebook}, {"New one", ckPhonebook}}));
  EXPECT_EQ(Connections()->GetItem(1)->Reserved2, -22) << "the two stored values are kept";
  EndConnections();
}

TEST_F(ConnectionsTest, WithoutTheServiceEverythingLoadedIsVanishedAndHangUpFails) {
  TConnections old;
  old.AddItem()->Name = "Provider";
  old.SaveToFile(dir / "netconn.mfd");
  Phonebook("[Provider]\r\n");
  RasApi().Loaded = false;
  ASSERT_TRUE(StartConnections().ok());
  EXPECT_EQ(Listed(), (Entries{{"Provider", ckVanished}, {"LAN", ckNetwork}}));
  EXPECT_EQ(RasHangUp(5), -1);
  TConnection* c = Connections()->GetItem(0);
  c->Handle = 5;
  EXPECT_TRUE(c->IsConnected());
  c->HangUp();
  EXPECT_FALSE(c->IsConnected());
  EndConnections();
}

TEST_F(ConnectionsTest, ADamagedFileIsKeptAsideAndNotOverwritten) {
  ASSERT_TRUE(vcl::WriteFileAtomic(dir / "netconn.mfd", "VER broken"));
  const TMfdLoadResult r = StartConnections();
  EXPECT_EQ(r.status, TMfdLoad::Damaged);
  EXPECT_EQ(Listed(), (Entries{{"LAN", ckNetwork}}));
  EndConnections();
  std::string aside;
  ASSERT_TRUE(vcl::ReadFileBytes(dir / "netconn.mfd.damaged", aside));
  EXPECT_EQ(aside, "VER broken");
}

TEST_F(ConnectionsTest, StartsAndEndsNestAndNotifyIsSetForAll) {
  Phonebook("[Provider]\r\n");
  ASSERT_EQ(StartConnections().status, TMfdLoad::Missing);
  ASSERT_TRUE(StartConnections().ok());
  vcl::TObject owner;
  Connections()->SetNotify([](vcl::TObject*, TConnection*) {}, &owner);
  for (int i = 0; i < Connections()->Count(); ++i) EXPECT_EQ(Connections()->GetItem(i)->NotifyOwner, &owner);
  EndConnections();
  EXPECT_NE(Connections(), nullptr) << "the list lives until the last user ends";
  EXPECT_FALSE(vcl::FileExists(dir / "netconn.mfd"));
  EndConnections();
  EXPECT_TRUE(vcl::FileExists(dir / "netconn.mfd"));
}
