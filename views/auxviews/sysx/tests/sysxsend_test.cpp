#include "views/auxviews/sysx/sysxsend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/userpath.h"
#include "base/regkey.h"
#include "core/seq.h"
#include "core/tests/sysx_engine_fake.h"
#include "platform/win/config.h"
#include "views/auxviews/sysx/sysxedits.h"

namespace {

using kvtest::Bytes;

struct Progress {
  int position, total;
  std::string text;
  bool operator==(const Progress&) const = default;
};

class SysxSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("kv-sysxsend-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
    kv::SetConfigRootForTesting(root_.string());
    CSysxBank::ResetProcessStateForTesting();
    kv::midi::SetSysxMidiServices(&engine);
    kv::sysx::Services s;
    s.percentDone = [this](int position, int total, LPCSTR text) {
      progress.push_back({position, total, text != nullptr ? text : ""});
      return ++progressCalls == cancelAtProgress ? FALSE : TRUE;
    };
    s.statusText = [this](LPCSTR text) { status.push_back(text != nullptr ? text : "<default>"); };
    s.messageBox = [this](LPCSTR text, UINT) {
      messages.push_back(text);
      return IDOK;
    };
    s.askDialog = [this](bool ask, const std::function<void(bool)>& setAsk) {
      dialogShown.push_back(ask);
      if (clickCheckBox) setAsk(!ask);
      return dialogAnswer;
    };
    s.refreshPorts = [this](CSeq*) { ++refreshes; };
    kv::sysx::SetServices(std::move(s));
  }
  void TearDown() override {
    kv::sysx::SetServices({});
    kv::midi::SetSysxMidiServices(nullptr);
    CSysxBank::ResetProcessStateForTesting();
    kv::SetConfigRootForTesting("");
    std::filesystem::remove_all(root_);
  }

  CSysxBank* Bank(int number, std::size_t length, bool autoSend = false, BYTE fill = 0x11) {
    CSysxBank* bank = CSysxBank::Create(doc.GetSeq(), number);
    EXPECT_NE(bank, nullptr);
    if (length > 0) {
      Bytes m(length, fill);
      m.front() = 0xF0;
      m.back() = 0xF7;
      bank->AppendData(m.data(), static_cast<DWORD>(m.size()));
    }
    bank->SetAutoSend(autoSend ? 1 : 0);
    return bank;
  }
  static void WriteAsk(DWORD value) {
    CRegKeyBase key(AppRegistryKeyPath().c_str(), TRUE, HKEY_CURRENT_USER);
    key.SetDword("AskSysxAutoSend", value);
  }
  std::size_t SentBytes() const {
    std::size_t n = 0;
    for (const Bytes& p : engine.packets) n += p.size();
    return n;
  }

  std::filesystem::path root_;
  kvtest::FakeSysxEngine engine;
  CKorvantaDoc doc;
  std::vector<Progress> progress;
  int progressCalls = 0;
  int cancelAtProgress = -1;
  std::vector<std::string> status, messages;
  std::vector<bool> dialogShown;
  bool dialogAnswer = true;
  bool clickCheckBox = false;
  int refreshes = 0;
};

TEST_F(SysxSendTest, TheSinkScalesTheProgressAndReportsEachNewCountOnce) {
  {
    IOurSysxSend sink(300000, true);
    sink.SetProps(3, 150000);
    EXPECT_TRUE(sink.OnCheckContinue(50000));
    EXPECT_TRUE(sink.OnCheckContinue(50000));
    EXPECT_EQ(progress, (std::vector<Progress>{{25000, 37500, "Sysex senden"}, {25000, 37500, "Sysex senden"}}));
    EXPECT_EQ(status, std::vector<std::string>{
                          "Bank 3 wird gesendet, 200000 Bytes wurden bereits gesendet (Gesamt: 300000)."});
    cancelAtProgress = 3;
    EXPECT_FALSE(sink.OnCheckContinue(60000)) << "the cancelled window stops the run";
  }
  EXPECT_EQ(progress.back(), (Progress{0, 0, ""})) << "the sink's end closes the window";
  EXPECT_EQ(status.back(), "<default>");

  status.clear();
  progress.clear();
  {
    IOurSysxSend quiet(0, false);
    EXPECT_TRUE(quiet.OnCheckContinue(0));
  }
  EXPECT_TRUE(progress.empty()) << "no window without progress, and none to close";
  EXPECT_EQ(status, (std::vector<std::string>{"Bank 0 wird gesendet, 0 Bytes wurden bereits gesendet (Gesamt: 1).",
                                              "<default>"}));
}

TEST_F(SysxSendTest, ASingleBankSendKeepsItsMessageRule) {
  Bank(4, 0);
  EXPECT_EQ(kv::sysx::SendOneBank(doc.GetSeq(), 4), -1) << "a bank of length 0 is not sent";
  EXPECT_EQ(kv::sysx::SendOneBank(doc.GetSeq(), 5), -1);
  EXPECT_TRUE(engine.packets.empty());
  EXPECT_TRUE(progress.empty());

  Bank(7, 10);
  EXPECT_EQ(kv::sysx::SendOneBank(doc.GetSeq(), 7), CSysxBank::kSendOk);
  EXPECT_EQ(SentBytes(), 10u);
  EXPECT_TRUE(messages.empty());

  engine.outputs = 0;
  EXPECT_EQ(kv::sysx::SendOneBank(doc.GetSeq(), 7), CSysxBank::kSendNoPort);
  EXPECT_TRUE(messages.empty()) << "no port stays silent for a single bank";
  engine.outputs = 2;
  engine.refuseSends = true;
  EXPECT_EQ(kv::sysx::SendOneBank(doc.GetSeq(), 7), CSysxBank::kSendRefused);
  EXPECT_EQ(messages, std::vector<std::string>{"Problem beim Senden der systemexklusiven Bank."});
}

TEST_F(SysxSendTest, SendAllRunsInNumberOrderAndReportsProblemsOnceAtTheEnd) {
  Bank(9, 6, false, 0x22);
  Bank(2, 4, false, 0x33);
  kv::sysx::SendAllBanks(doc.GetSeq());
  ASSERT_EQ(engine.packets.size(), 2u);
  EXPECT_EQ(engine.packets[0][1], 0x33);
  EXPECT_EQ(engine.packets[1][1], 0x22);
  EXPECT_TRUE(messages.empty());
  for (const Progress& p : progress) EXPECT_TRUE(p.total == 10 || p.total == 0);
  EXPECT_EQ(progress.back(), (Progress{0, 0, ""}));

  // Two banks without a port: the run goes on and says so once.
  engine.outputs = 0;
  kv::sysx::SendAllBanks(doc.GetSeq());
  EXPECT_EQ(messages.size(), 1u);

  // Cancel at the first look stops the whole run.
  engine.outputs = 2;
  engine.packets.clear();
  messages.clear();
  progressCalls = 0;
  cancelAtProgress = 1;
  kv::sysx::SendAllBanks(doc.GetSeq());
  EXPECT_TRUE(engine.packets.empty());
  EXPECT_TRUE(messages.empty());
}

TEST_F(SysxSendTest, TheQuestionIsAskedUnlessTheSettingIsOffAndTheAnswerLastsAsLongAsTheProject) {
  Bank(1, 8, true);
  Bank(3, 8, false);

  // No setting written: the question comes.
  dialogAnswer = false;
  kv::sysx::AutoSendBanks(&doc);
  EXPECT_EQ(dialogShown, std::vector<bool>{true});
  EXPECT_TRUE(engine.packets.empty());
  EXPECT_EQ(doc.GetAutoSendAnswer(), CKorvantaDoc::AutoSendAnswer::kNo);
  // The project takes the hardware again: Cancel holds without asking.
  dialogAnswer = true;
  kv::sysx::AutoSendBanks(&doc);
  EXPECT_EQ(dialogShown.size(), 1u);
  EXPECT_TRUE(engine.packets.empty());
  EXPECT_EQ(refreshes, 0);

  // Setting off: sent unasked, only the auto-send bank, without a window, then the ports refresh.
  CKorvantaDoc quiet;
  CSysxBank* bank = CSysxBank::Create(quiet.GetSeq(), 5);
  const Bytes data{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  bank->AppendData(data.data(), 6);
  bank->SetAutoSend(1);
  WriteAsk(0);
  kv::sysx::AutoSendBanks(&quiet);
  EXPECT_EQ(dialogShown.size(), 1u);
  EXPECT_EQ(engine.packets, std::vector<Bytes>{data});
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(refreshes, 1);
  EXPECT_FALSE(status.empty()) << "the status line still shows the run";
}

TEST_F(SysxSendTest, NoAutoSendBankAsksNothingAndTheCheckBoxWritesAtOnce) {
  Bank(1, 8, false);
  EXPECT_FALSE(kv::sysx::AskAutoSend(&doc));
  EXPECT_TRUE(dialogShown.empty());

  CKorvantaDoc other;
  CSysxBank* bank = CSysxBank::Create(other.GetSeq(), 0);
  bank->SetAutoSend(1);
  clickCheckBox = true;
  EXPECT_TRUE(kv::sysx::AskAutoSend(&other));
  EXPECT_FALSE(kv::sysx::GetAskSetting()) << "unticked in the dialog, stored before it closed";
  WriteAsk(1);
  EXPECT_TRUE(kv::sysx::GetAskSetting());
}

TEST_F(SysxSendTest, DeleteAndAutoSendToggleAreUndoneByteForByte) {
  CSysxBank* bank = Bank(12, 40, true, 0x5A);
  bank->SetName("Preset");
  bank->SetPort(3);
  const Bytes before(bank->GetData(), bank->GetData() + bank->GetSize());
  auto same = [&](CSysxBank* b) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Bytes(b->GetData(), b->GetData() + b->GetSize()), before);
    EXPECT_STREQ(b->GetName(), "Preset");
    EXPECT_EQ(b->GetPort(), 3);
    EXPECT_EQ(b->GetNumber(), 12);
  };
  struct Case {
    CSysxBankEdit::Kind kind;
    const char* name;
  };
  for (const Case& c : {Case{CSysxBankEdit::kDelete, "Bank löschen"}, Case{CSysxBankEdit::kToggleAutoSend, "Bank automatisch senden"}}) {
    SCOPED_TRACE(c.name);
    doc.SetModifiedFlag(FALSE);
    ASSERT_TRUE(CSysxBankEdit::Run(&doc, 12, c.kind));
    EXPECT_TRUE(doc.IsModified());
    CSysxBank* after = doc.GetSeq()->GetSysxBank(12);
    if (c.kind == CSysxBankEdit::kDelete) EXPECT_EQ(after, nullptr);
    else EXPECT_EQ(after->GetAutoSend(), 0);
    CUndoHistory& history = doc.GetUndoHistory();
    EXPECT_NE(history.GetUndoMenuText().find(c.name), std::string::npos);
    ASSERT_TRUE(history.Undo());
    same(doc.GetSeq()->GetSysxBank(12));
    EXPECT_EQ(doc.GetSeq()->GetSysxBank(12)->GetAutoSend(), 1);
    ASSERT_TRUE(history.Redo());
    ASSERT_TRUE(history.Undo());
    same(doc.GetSeq()->GetSysxBank(12));
  }
  EXPECT_FALSE(CSysxBankEdit::Run(&doc, 13, CSysxBankEdit::kDelete)) << "nothing on an empty row";
}

}  // namespace
