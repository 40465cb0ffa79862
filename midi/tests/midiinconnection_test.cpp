// MIDI connections against the automation server: the base's tapers, messages and record, and
// remote control through the dispatcher with its indexes and learning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/event.h"
#include "midi/midioutconnection.h"
#include "midi/midirecord.h"
#include "midi/tests/midiconnection_fixture.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/memfile.h"

namespace {

using kvtest::MidiConnectionTest;
using Bytes = std::vector<BYTE>;

// Input as the monitor hands it over: a packed short message.
DWORD Short(int status, int data1, int data2) {
  return static_cast<DWORD>(status) | (static_cast<DWORD>(data1) << 8) | (static_cast<DWORD>(data2) << 16);
}

// A file whose writes fail as a full disk does once `room` bytes are written.
class FullFile final : public CMemFile {
 public:
  explicit FullFile(UINT room = 0) : m_room(room) {}
  void Write(const void* bytes, UINT count) override {
    if (count > m_room) throw CFileException(CFileException::diskFull, 0, "");
    m_room -= count;
    CMemFile::Write(bytes, count);
  }

 private:
  UINT m_room;
};

Bytes SysxOf(const CEvent& e) {
  const BYTE* b = e.GetSysxBytes();
  return b != nullptr ? Bytes(b, b + e.GetSysxLength()) : Bytes{};
}

TEST_F(MidiConnectionTest, TapersMapBothWaysAndMeetAtTheirJoins) {
  CMidiInConnection* c = Input();
  c->SetTaper(TAPER_DB);
  EXPECT_DOUBLE_EQ(c->TaperOutput(1.0), 1.0);
  EXPECT_NEAR(c->TaperOutput(std::pow(10.0, -4.8)), 0.0, 1e-12);
  EXPECT_NEAR(c->TaperInput(0.5), std::pow(10.0, -2.4), 1e-12);
  c->SetDbRange(-60, 6);
  EXPECT_NEAR(c->TaperInput(c->TaperOutput(0.3)), 0.3, 1e-12);

  c->SetTaper(TAPER_UNITY_DETENT);
  const double unity = c->TaperOutput(101.0 / 127.0);
  EXPECT_GE(unity, 0.77);
  EXPECT_LE(unity, 0.83);
  for (int m = 98; m <= 105; ++m) {
    const double x = c->TaperInput(m / 127.0);
    EXPECT_GE(x, 0.79487 - 1e-9) << m;
    EXPECT_LE(x, 0.79567 + 1e-9) << m;
  }
  EXPECT_NEAR(c->TaperOutput(1.0), 1.0, 1e-9);
  EXPECT_NEAR(c->TaperInput(1.0), 1.0, 1e-9);
  for (double x : {0.79487, 0.79567}) EXPECT_NEAR(c->TaperInput(c->TaperOutput(x)), x, 1e-9);

  c->SetTaper(7);
  EXPECT_EQ(c->TaperOutput(0.7), 0.0);
  EXPECT_EQ(c->TaperInput(0.7), 0.0);
}

TEST_F(MidiConnectionTest, MessagesCarryTheRoundedValue) {
  CMidiInConnection* c = Input(MSG_CONTROLLER, 7, 1, false);
  c->SetChannel(3);
  struct Case {
    DWORD type;
    double value;
    int kind;
    int data;  // controller value, 14-bit value, velocity or pressure
  } cases[] = {
      {MSG_CONTROLLER, 1.0, CEvent::kController, 127},   {MSG_CONTROLLER, 0.0039, CEvent::kController, 0},
      {MSG_CONTROLLER, 1.2, CEvent::kController, 127},   {MSG_CONTROLLER, -0.5, CEvent::kController, 0},
      {MSG_NRPN, 0.5, CEvent::kNrpn, 8192},               {MSG_RPN, 1.0, CEvent::kRpn, 16383},
      {MSG_WHEEL, 0.5, CEvent::kWheel, 8192},             {MSG_NOTE_ON_OFF, 1.0, CEvent::kNote, 127},
      {MSG_CHANNEL_PRESSURE, 0.5, CEvent::kChannelAftertouch, 64},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(c->SetMsgType(k.type), S_OK);
    CEvent e;
    e.SetXTime(480);
    double mapped = -1.0;
    ASSERT_EQ(c->BuildMessage(k.value, &e, &mapped), S_OK) << k.type;
    EXPECT_EQ(mapped, k.value);
    EXPECT_EQ(e.GetKind(), k.kind) << k.type;
    EXPECT_EQ(e.GetChannel(), 3);
    EXPECT_EQ(e.GetTime(), 480) << "the event keeps its time";
    int data = -1;
    switch (k.kind) {
      case CEvent::kController:
      case CEvent::kRpn:
      case CEvent::kNrpn:
        data = e.GetCtrlVal();
        EXPECT_EQ(e.GetCtrlNum(), 7);
        break;
      case CEvent::kWheel:
        data = e.GetWheel();
        break;
      case CEvent::kNote:
        data = e.GetNoteVel();
        EXPECT_EQ(e.GetDataByte(0), 7);
        break;
      default:
        data = e.GetVelocity();
    }
    EXPECT_EQ(data, k.data) << k.type << " " << k.value;
  }

  // A note-on that toggles has no message of its own.
  ASSERT_EQ(c->SetMsgType(MSG_NOTE_ON), S_OK);
  CEvent kept(CEvent::kController, 1, 2);
  EXPECT_EQ(c->BuildMessage(1.0, &kept, nullptr), E_NOTIMPL);
  EXPECT_EQ(kept.GetCtrlNum(), 1);
  EXPECT_EQ(kept.GetCtrlVal(), 2);
}

TEST_F(MidiConnectionTest, SystemExclusiveMessagesWrapTheValueAndFitOneEvent) {
  CMidiInConnection* c = Input(MSG_SYSX_MSB_FIRST, 0, 1, false);
  const BYTE prefix[] = {0xF0, 0x41, 0x10};
  const BYTE suffix[] = {0xF7};
  ASSERT_EQ(c->SetSysxPrefix(prefix, 3), S_OK);
  ASSERT_EQ(c->SetSysxSuffix(suffix, 1), S_OK);
  CEvent e;
  ASSERT_EQ(c->BuildMessage(1.0, &e, nullptr), S_OK);
  EXPECT_EQ(SysxOf(e), (Bytes{0xF0, 0x41, 0x10, 0x7F, 0x7F, 0xF7}));
  c->SetMsgType(MSG_SYSX_LSB_FIRST);
  ASSERT_EQ(c->BuildMessage(129.0 / 16383.0, &e, nullptr), S_OK);
  EXPECT_EQ(SysxOf(e), (Bytes{0xF0, 0x41, 0x10, 0x01, 0x01, 0xF7}));
  c->SetMsgType(MSG_SYSX_BYTE);
  ASSERT_EQ(c->BuildMessage(0.5, &e, nullptr), S_OK);
  EXPECT_EQ(SysxOf(e), (Bytes{0xF0, 0x41, 0x10, 64, 0xF7}));

  // Prefix, two value bytes and suffix must fit the 254 bytes of an event.
  const Bytes long252(251, 0x10);
  EXPECT_EQ(c->SetSysxPrefix(long252.data(), 251), S_OK);
  EXPECT_EQ(c->SetSysxSuffix(suffix, 1), S_OK);
  const Bytes tooLong(252, 0x10);
  EXPECT_EQ(c->SetSysxPrefix(tooLong.data(), 252), E_INVALIDARG);
  const BYTE two[] = {0xF7, 0xF7};
  EXPECT_EQ(c->SetSysxSuffix(two, 2), E_INVALIDARG);
  const BYTE* p = nullptr;
  DWORD n = 0;
  c->GetSysxPrefix(&p, &n);
  EXPECT_EQ(n, 251u);
  c->SetMsgType(MSG_SYSX_MSB_FIRST);
  ASSERT_EQ(c->BuildMessage(0.0, &e, nullptr), S_OK);
  EXPECT_EQ(e.GetSysxLength(), 254);
}

TEST_F(MidiConnectionTest, ParameterInfoAndParameterMessages) {
  CMidiInConnection* c = Input(MSG_NOTE_ON_OFF, 60, 1, false);
  std::u16string name = u"Fader";
  c->SetName(name.data());
  _MP_PARAMINFO info{};
  EXPECT_EQ(c->GetParamInfo(nullptr), E_INVALIDARG);
  ASSERT_EQ(c->GetParamInfo(&info), S_OK);
  EXPECT_EQ(info.mpType, MPT_BOOL);
  EXPECT_EQ(std::u16string(info.szUnitText), u"%");
  EXPECT_EQ(info.mpdMinValue, 0.0f);
  EXPECT_EQ(info.mpdMaxValue, 1.0f);
  EXPECT_EQ(std::u16string(info.szLabel), u"Fader");
  c->SetMsgType(MSG_WHEEL);
  ASSERT_EQ(c->GetParamInfo(&info), S_OK);
  EXPECT_EQ(info.mpType, MPT_FLOAT);
  EXPECT_EQ(std::u16string(info.szUnitText), u"#");

  struct Case {
    const GUID* type;
    DWORD msg;
  } cases[] = {{&PARAMTYPE_EXTERNAL_MIDI_CC, MSG_CONTROLLER},
               {&PARAMTYPE_EXTERNAL_MIDI_RPN, MSG_RPN},
               {&PARAMTYPE_EXTERNAL_MIDI_NRPN, MSG_NRPN},
               {&PARAMTYPE_EXTERNAL_MIDI_WHEEL, MSG_WHEEL},
               {&PARAMTYPE_EXTERNAL_MIDI_PRESSURE, MSG_CHANNEL_PRESSURE}};
  for (const Case& k : cases) {
    CMidiInConnection* m = Fresh();
    GUID type = *k.type;
    ASSERT_EQ(m->Lock(TRUE), S_OK);
    ASSERT_EQ(m->SetParameterAttributes(&type, (5u << 24) | 74u), S_OK);
    ASSERT_EQ(m->Lock(FALSE), S_OK);
    EXPECT_FALSE(m->MatchesParameter());
    ASSERT_EQ(m->ReadMessageFromParameter(), S_OK);
    EXPECT_EQ(m->GetMsgType(), k.msg);
    EXPECT_EQ(m->GetChannel(), 5);
    EXPECT_TRUE(m->MatchesParameter()) << k.msg;
    m->SetChannel(4);
    EXPECT_FALSE(m->MatchesParameter());
  }
}

TEST_F(MidiConnectionTest, TheRecordKeepsAllButTheIdAndTheFollowMode) {
  CMidiInConnection* c = Input(MSG_SYSX_LSB_FIRST, 0, 3, false);
  std::u16string name = u"Send ü";
  c->SetName(name.data());
  const BYTE prefix[] = {0xF0, 0x43, 0x10, 0x4C};
  const BYTE suffix[] = {0x00, 0xF7};
  c->SetSysxPrefix(prefix, 4);
  c->SetSysxSuffix(suffix, 2);
  c->SetChannel(9);
  c->SetPort(1);
  c->SetToggleValue(64);
  c->SetTaper(TAPER_DB);
  c->SetDbRange(-48, 6);
  c->SetMargin(0.05);
  c->SetValue(0.25);
  c->SetNeutralValue(0.75);
  c->SetFollowNotifyMode(TRUE);
  c->SetValueMode(VALUEMODE_STEP);
  c->AddStep(1, 0.0625f);
  c->AddStep(16383, -0.0625f);
  c->AddFactor(3, 2.0f);
  c->SetKeep(TRUE);
  c->SetUserValue(0.125);
  CMemFile file;
  ASSERT_EQ(c->Save(&file, nullptr, nullptr), S_OK);
  const ULONGLONG length = file.GetLength();

  CMidiInConnection* back = nullptr;
  ASSERT_EQ(CMidiInConnection::Create(&back, doc.Get(), dispatcher, 0), S_OK);
  made.push_back(back);
  file.SeekToBegin();
  int status = 21;
  ASSERT_EQ(back->Load(&file, nullptr, &status), S_OK);
  EXPECT_EQ(status, 21);
  EXPECT_EQ(file.GetPosition(), length);
  EXPECT_EQ(back->GetMsgType(), static_cast<DWORD>(MSG_SYSX_LSB_FIRST));
  EXPECT_EQ(back->GetChannel(), 9);
  EXPECT_EQ(back->GetPort(), 1);
  EXPECT_EQ(back->GetToggleValue(), 64u);
  EXPECT_EQ(back->GetTaper(), static_cast<DWORD>(TAPER_DB));
  EXPECT_EQ(back->GetMargin(), 0.05);
  EXPECT_EQ(back->GetValue(), 0.25);
  EXPECT_FALSE(back->IsInactive());
  EXPECT_FALSE(back->GetFollowNotifyMode());
  EXPECT_FALSE(back->IsAttached()) << "a loaded connection waits for its owner";
  EXPECT_EQ(back->GetValueMode(), static_cast<DWORD>(VALUEMODE_STEP));
  EXPECT_TRUE(back->GetKeep());
  EXPECT_EQ(back->GetUserValue(), 0.125);
  const BYTE* p = nullptr;
  DWORD n = 0;
  back->GetSysxPrefix(&p, &n);
  EXPECT_EQ(Bytes(p, p + n), Bytes(prefix, prefix + 4));
  back->GetSysxSuffix(&p, &n);
  EXPECT_EQ(Bytes(p, p + n), Bytes(suffix, suffix + 2));
  LPWSTR text = nullptr;
  back->GetName(&text);
  EXPECT_EQ(std::u16string(text), name);
  CoTaskMemFree(text);
  double neutral = 0.0;
  back->GetNeutralValue(&neutral);
  EXPECT_EQ(neutral, 0.75);
  GUID a = GUID_NULL, b = GUID_NULL;
  c->GetID(&a);
  back->GetID(&b);
  EXPECT_NE(a, b);
  GUID category = GUID_NULL, clsid = GUID_NULL;
  back->GetCategoryAttributes(&category, &clsid);
  EXPECT_EQ(category, CATID_MIXER);
  // Both tables came back: the step table moves the value.
  back->SetInactive(FALSE);
  back->SetMsgType(MSG_CONTROLLER);
  back->SetMargin(0.0);
  Bind(back, 3);
  back->SetValue(0.5);
  CEvent up(CEvent::kController, 0, 1);
  back->OnMidiMessage(&up);
  EXPECT_DOUBLE_EQ(back->GetValue(), 0.5625);

  // A category of GUID_NULL comes back as the mixer's.
  CMidiInConnection* plain = Input(MSG_CONTROLLER, 1, 4, false);
  GUID none = GUID_NULL;
  plain->Lock(TRUE);
  plain->SetCategoryAttributes(&none, &none);
  plain->Lock(FALSE);
  CMemFile second;
  ASSERT_EQ(plain->Save(&second, nullptr, nullptr), S_OK);
  second.SeekToBegin();
  CMidiInConnection* third = nullptr;
  ASSERT_EQ(CMidiInConnection::Create(&third, doc.Get(), dispatcher, 0), S_OK);
  made.push_back(third);
  ASSERT_EQ(third->Load(&second, nullptr, &status), S_OK);
  third->GetCategoryAttributes(&category, &clsid);
  EXPECT_EQ(category, CATID_MIXER);
}

TEST_F(MidiConnectionTest, DamagedRecordsStopWithStatusFourAndKeepWhatWasRead) {
  CMidiInConnection* c = Input(MSG_RPN, 300, 1, false);
  c->SetChannel(4);
  CMemFile file;
  ASSERT_EQ(c->Save(&file, nullptr, nullptr), S_OK);
  const ULONGLONG length = file.GetLength();
  Bytes bytes(static_cast<std::size_t>(length));
  file.SeekToBegin();
  file.Read(bytes.data(), static_cast<UINT>(length));

  // Cut after the message type, the numbers and the prefix: the fields present are applied.
  for (ULONGLONG cut : {ULONGLONG{4}, ULONGLONG{10}, ULONGLONG{31}, length - 1}) {
    CMemFile part;
    part.Write(bytes.data(), static_cast<UINT>(cut));
    part.SeekToBegin();
    CMidiInConnection* back = Fresh();
    back->SetRpnNumber(1);
    int status = 21;
    EXPECT_EQ(back->Load(&part, nullptr, &status), E_FAIL) << cut;
    EXPECT_EQ(status, 4) << cut;
    EXPECT_EQ(back->GetMsgType(), static_cast<DWORD>(MSG_RPN)) << cut;
    EXPECT_EQ(back->GetRpnNumber(), cut >= 10 ? 300 : 1) << cut;
  }

  // Lengths and table counts beyond the bytes left allocate nothing and stop the load.
  const std::size_t prefixLengthAt = 10;
  for (std::uint32_t bad : {0xFFFFFFFFu, 0x10000u, 300u}) {
    Bytes damaged = bytes;
    std::memcpy(damaged.data() + prefixLengthAt, &bad, 4);
    CMemFile part;
    part.Write(damaged.data(), static_cast<UINT>(damaged.size()));
    part.SeekToBegin();
    CMidiInConnection* back = Fresh();
    int status = 21;
    EXPECT_TRUE(FAILED(back->Load(&part, nullptr, &status))) << bad;
    EXPECT_EQ(status, 4) << bad;
    const BYTE* p = nullptr;
    DWORD n = 0;
    back->GetSysxPrefix(&p, &n);
    EXPECT_EQ(n, 1u) << "the old prefix stays";
  }
  Bytes damaged = bytes;
  const std::uint32_t huge = 0x40000000u;
  std::memcpy(damaged.data() + length - 8, &huge, 4);  // the factor table's count
  CMemFile part;
  part.Write(damaged.data(), static_cast<UINT>(damaged.size()));
  part.SeekToBegin();
  CMidiInConnection* back = Fresh();
  int status = 21;
  EXPECT_EQ(back->Load(&part, nullptr, &status), E_FAIL);
  EXPECT_EQ(status, 4);
}

TEST_F(MidiConnectionTest, AFailedWriteIsAnsweredAndPassedOn) {
  CMidiInConnection* c = Input();
  FullFile full;
  EXPECT_EQ(c->Save(&full, nullptr, nullptr), STG_E_WRITEFAULT);
  // The list's count fits, the connection's record does not: the list answers the failure.
  host->GetRemoteControlMgr()->Add(c);
  FullFile countOnly(4);
  int status = 21;
  EXPECT_EQ(host->GetRemoteControlMgr()->Save(&countOnly, nullptr, &status), STG_E_WRITEFAULT);
  FullFile nothing;
  EXPECT_THROW(host->GetRemoteControlMgr()->Save(&nothing, nullptr, &status), CFileException);
}

// ---- input ----------------------------------------------------------------------------------------

TEST_F(MidiConnectionTest, ChannelMessagesMoveTheGroupAndItsOtherMembers) {
  kvtest::Listener* other = Listen(1);
  CMidiInConnection* rpn = Input(MSG_RPN, 5, 1);
  CEvent e(CEvent::kRpn, 5, 8192);
  dispatcher->OnEvent(&e);
  EXPECT_DOUBLE_EQ(GroupValue(rpn), 8192.0 / 16383.0);
  ASSERT_FALSE(other->values.empty());
  EXPECT_DOUBLE_EQ(other->values.back(), 8192.0 / 16383.0);
  EXPECT_DOUBLE_EQ(rpn->GetValue(), 8192.0 / 16383.0);

  // Another number, another channel or an NRPN carrying the value flag change nothing.
  const std::size_t heard = other->values.size();
  CEvent number(CEvent::kRpn, 6, 100);
  CEvent channel(CEvent::kRpn | 1, 5, 100);
  dispatcher->OnEvent(&number);
  dispatcher->OnEvent(&channel);
  CMidiInConnection* nrpn = Input(MSG_NRPN, 5, 6);
  nrpn->SetValue(0.0);
  CEvent flagged(CEvent::kNrpn, 5, 0);
  flagged.SetCtrlVal(100, 1);
  dispatcher->OnEvent(&flagged);
  EXPECT_EQ(other->values.size(), heard);
  EXPECT_DOUBLE_EQ(nrpn->GetValue(), 0.0);

  // Controller, wheel and pressure through the monitor's short messages.
  Input(MSG_CONTROLLER, 7, 2);
  Input(MSG_WHEEL, 0, 3);
  Input(MSG_CHANNEL_PRESSURE, 0, 4);
  kvtest::Listener* cc = Listen(2);
  kvtest::Listener* wheel = Listen(3);
  kvtest::Listener* pressure = Listen(4);
  dispatcher->OnMessage(Short(0xB0, 7, 100));
  dispatcher->OnMessage(Short(0xE0, 0, 64));
  dispatcher->OnMessage(Short(0xD0, 127, 0));
  EXPECT_DOUBLE_EQ(cc->values.back(), 100.0 / 127.0);
  EXPECT_DOUBLE_EQ(wheel->values.back(), 8192.0 / 16383.0);
  EXPECT_DOUBLE_EQ(pressure->values.back(), 1.0);
  EXPECT_EQ(dispatcher->GetLearnedType(), static_cast<DWORD>(MSG_CHANNEL_PRESSURE));

  // An inactive connection hears nothing.
  CMidiInConnection* quiet = Input(MSG_CONTROLLER, 8, 5);
  kvtest::Listener* five = Listen(5);
  const std::size_t before = five->values.size();
  quiet->SetInactive(TRUE);
  dispatcher->OnMessage(Short(0xB0, 8, 100));
  EXPECT_EQ(five->values.size(), before);
}

TEST_F(MidiConnectionTest, AllChannelsAndDuplicatesKeepAttachOrder) {
  CMidiInConnection* all = Input(MSG_CONTROLLER, 10, 1, false);
  all->SetAllChannels(TRUE);
  ASSERT_EQ(all->Attach(), S_OK);
  EXPECT_EQ(all->GetChannel(), 15);
  EXPECT_EQ(all->Attach(), S_FALSE);
  kvtest::Listener* listener = Listen(1);
  for (int ch = 0; ch < 16; ++ch) {
    dispatcher->OnMessage(Short(0xB0 | ch, 10, ch));
    ASSERT_FALSE(listener->values.empty());
    EXPECT_DOUBLE_EQ(listener->values.back(), ch / 127.0) << ch;
  }
  ASSERT_EQ(all->Detach(), S_OK);
  EXPECT_EQ(all->Detach(), S_FALSE);
  EXPECT_EQ(dispatcher->Lookup(CMidiInConnectionMgr::kControllers, (3u << 16) | 10u, 0), nullptr);

  std::vector<int> order;
  CMidiInConnection* first = Input(MSG_CONTROLLER, 7, 2);
  CMidiInConnection* second = Input(MSG_CONTROLLER, 7, 3);
  kvtest::Listener* a = Listen(2);
  kvtest::Listener* b = Listen(3);
  a->log = b->log = &order;
  a->tag = 1, b->tag = 2;
  dispatcher->OnMessage(Short(0xB0, 7, 5));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(dispatcher->Lookup(CMidiInConnectionMgr::kControllers, 7, 1), second);
  ASSERT_EQ(first->Detach(), S_OK);
  EXPECT_EQ(dispatcher->Lookup(CMidiInConnectionMgr::kControllers, 7, 0), second);
  EXPECT_EQ(dispatcher->Lookup(CMidiInConnectionMgr::kControllers, 7, 1), nullptr);

  // A key setter re-indexes an attached connection.
  ASSERT_EQ(second->SetControllerNumber(11), S_OK);
  EXPECT_TRUE(second->IsAttached());
  EXPECT_EQ(dispatcher->Lookup(CMidiInConnectionMgr::kControllers, 7, 0), nullptr);
  EXPECT_EQ(dispatcher->Lookup(CMidiInConnectionMgr::kControllers, 11, 0), second);
}

TEST_F(MidiConnectionTest, NotesToggleOrFollowOnAndOff) {
  CMidiInConnection* toggle = Input(MSG_NOTE_ON, 60, 1);
  CMidiInConnection* onOff = Input(MSG_NOTE_ON_OFF, 62, 2);
  toggle->SetValue(0.0);
  onOff->SetValue(0.0);
  const struct {
    DWORD message;
    double toggle, onOff;
  } steps[] = {
      {Short(0x90, 60, 100), 1.0, 0.0}, {Short(0x80, 60, 0), 1.0, 0.0},  {Short(0x90, 60, 0), 1.0, 0.0},
      {Short(0x90, 60, 1), 0.0, 0.0},   {Short(0x90, 62, 90), 0.0, 1.0}, {Short(0x80, 62, 64), 0.0, 0.0},
      {Short(0x90, 62, 90), 0.0, 1.0},  {Short(0x90, 62, 0), 0.0, 0.0},  {Short(0x91, 62, 90), 0.0, 0.0},
  };
  for (const auto& s : steps) {
    dispatcher->OnMessage(s.message);
    EXPECT_DOUBLE_EQ(toggle->GetValue(), s.toggle) << std::hex << s.message;
    EXPECT_DOUBLE_EQ(onOff->GetValue(), s.onOff) << std::hex << s.message;
  }
}

TEST_F(MidiConnectionTest, ValueModesAndTheDeadZone) {
  CMidiInConnection* steps = Input(MSG_CONTROLLER, 16, 1);
  steps->SetValueMode(VALUEMODE_STEP);
  EXPECT_EQ(steps->AddStep(1, 0.0625f), S_OK);
  EXPECT_EQ(steps->AddStep(1, 0.5f), S_FALSE);
  EXPECT_EQ(steps->AddStep(16383, -0.0625f), S_OK);
  CMidiInConnection* nrpn = Input(MSG_NRPN, 16, 2);
  nrpn->SetValueMode(VALUEMODE_STEP);
  nrpn->AddStep(1, 0.0625f);
  nrpn->AddStep(16383, -0.0625f);
  nrpn->SetValue(0.5);
  CEvent up(CEvent::kNrpn, 16, 1);
  CEvent down(CEvent::kNrpn, 16, 16383);
  dispatcher->OnEvent(&up);
  EXPECT_DOUBLE_EQ(nrpn->GetValue(), 0.5625);
  dispatcher->OnEvent(&down);
  EXPECT_DOUBLE_EQ(nrpn->GetValue(), 0.5);
  nrpn->SetValue(0.96);
  dispatcher->OnEvent(&up);
  EXPECT_DOUBLE_EQ(nrpn->GetValue(), 1.0);
  CEvent unknown(CEvent::kNrpn, 16, 2);
  dispatcher->OnEvent(&unknown);
  EXPECT_DOUBLE_EQ(nrpn->GetValue(), 1.0);

  CMidiInConnection* toggle = Input(MSG_CONTROLLER, 20, 3);
  toggle->SetValue(0.0);
  toggle->SetValueMode(VALUEMODE_TOGGLE);
  toggle->SetToggleValue(127);
  dispatcher->OnMessage(Short(0xB0, 20, 0));
  EXPECT_DOUBLE_EQ(toggle->GetValue(), 0.0);
  dispatcher->OnMessage(Short(0xB0, 20, 127));
  EXPECT_DOUBLE_EQ(toggle->GetValue(), 1.0);
  dispatcher->OnMessage(Short(0xB0, 20, 127));
  EXPECT_DOUBLE_EQ(toggle->GetValue(), 0.0);

  CMidiInConnection* factor = Input(MSG_CONTROLLER, 21, 4);
  factor->SetValueMode(VALUEMODE_FACTOR);
  factor->AddFactor(2, 1.5f);
  factor->SetValue(0.5);
  dispatcher->OnMessage(Short(0xB0, 21, 2));
  EXPECT_DOUBLE_EQ(factor->GetValue(), 0.75);
  dispatcher->OnMessage(Short(0xB0, 21, 2));
  EXPECT_DOUBLE_EQ(factor->GetValue(), 1.0);

  CMidiInConnection* margin = Input(MSG_CONTROLLER, 22, 5);
  margin->SetMargin(0.1);
  dispatcher->OnMessage(Short(0xB0, 22, 13));
  EXPECT_NEAR(margin->GetValue(), (13.0 / 127.0 - 0.1) / 0.8, 1e-12);
  EXPECT_NEAR(margin->GetValue(), 0.003, 0.0005);
  for (int v = 0; v <= 12; ++v) {
    dispatcher->OnMessage(Short(0xB0, 22, v));
    EXPECT_EQ(margin->GetValue(), 0.0) << v;
  }
  dispatcher->OnMessage(Short(0xB0, 22, 127));
  EXPECT_EQ(margin->GetValue(), 1.0);
}

TEST_F(MidiConnectionTest, SystemExclusiveInputMatchesLengthAndPrefix) {
  CMidiInConnection* c = Input(MSG_SYSX_BYTE, 0, 1, false);
  const BYTE prefix[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x30};
  const BYTE suffix[] = {0xF7};
  c->SetSysxPrefix(prefix, 7);
  c->SetSysxSuffix(suffix, 1);
  ASSERT_EQ(c->Attach(), S_OK);
  EXPECT_EQ(dispatcher->Lookup(CMidiInConnectionMgr::kSysx7, 0xF0 ^ 0x43 ^ 0x10 ^ 0x4C ^ 0x30, 0), c);
  const BYTE right[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x30, 0x40, 0xF7};
  const BYTE longer[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x30, 0x10, 0x00, 0xF7};
  const BYTE otherSuffix[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x30, 0x7F, 0x00};
  const BYTE otherPrefix[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x01, 0x30, 0x10, 0xF7};
  dispatcher->OnSysx(right, sizeof right);
  EXPECT_DOUBLE_EQ(c->GetValue(), 64.0 / 127.0);
  dispatcher->OnSysx(longer, sizeof longer);
  EXPECT_DOUBLE_EQ(c->GetValue(), 64.0 / 127.0);
  CEvent e(CEvent::kSysxData, otherSuffix, sizeof otherSuffix);
  dispatcher->OnEvent(&e);
  EXPECT_DOUBLE_EQ(c->GetValue(), 1.0);
  CEvent wrong(CEvent::kSysxData, otherPrefix, sizeof otherPrefix);
  dispatcher->OnEvent(&wrong);
  EXPECT_DOUBLE_EQ(c->GetValue(), 1.0);

  // Fourteen bits, high byte first, through a short prefix and the input taper.
  CMidiInConnection* wide = Input(MSG_SYSX_MSB_FIRST, 0, 2, false);
  const BYTE shortPrefix[] = {0xF0, 0x41};
  wide->SetSysxPrefix(shortPrefix, 2);
  wide->SetSysxSuffix(suffix, 1);
  ASSERT_EQ(wide->Attach(), S_OK);
  const BYTE wideMessage[] = {0xF0, 0x41, 0x40, 0x00, 0xF7};
  dispatcher->OnSysx(wideMessage, sizeof wideMessage);
  EXPECT_DOUBLE_EQ(wide->GetValue(), 8192.0 / 16383.0);

  // A prefix under two bytes has no manufacturer byte to be keyed by.
  CMidiInConnection* bad = Input(MSG_SYSX_BYTE, 0, 3, false);
  const BYTE one[] = {0xF0};
  bad->SetSysxPrefix(one, 1);
  EXPECT_EQ(bad->Attach(), E_INVALIDARG);
  EXPECT_FALSE(bad->IsAttached());
}

TEST_F(MidiConnectionTest, LearningFindsPrefixSuffixAndWidth) {
  dispatcher->SetLearning(TRUE, 0);
  const BYTE m1[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x30, 0x0A, 0xF7};
  const BYTE m2[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x30, 0x0B, 0xF7};
  const BYTE m3[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x30, 0x0C, 0xF7};
  dispatcher->OnSysx(m1, sizeof m1);
  EXPECT_EQ(dispatcher->GetLearnStep(), 0);
  dispatcher->OnSysx(m1, sizeof m1);  // the same message teaches nothing
  EXPECT_EQ(dispatcher->GetLearnStep(), 0);
  dispatcher->OnSysx(m2, sizeof m2);
  EXPECT_EQ(dispatcher->GetLearnedPrefix(), Bytes(m1, m1 + 7));
  EXPECT_EQ(dispatcher->GetLearnedSuffix(), Bytes{0xF7});
  EXPECT_EQ(dispatcher->GetLearnStep(), 1);
  dispatcher->OnSysx(m3, sizeof m3);
  EXPECT_EQ(dispatcher->GetLearnedType(), static_cast<DWORD>(MSG_SYSX_BYTE));

  // Two value bytes: rising low bytes read high byte first.
  dispatcher->SetLearning(TRUE, 0);
  const BYTE w1[] = {0xF0, 0x41, 0x10, 0x00, 0x01, 0xF7};
  const BYTE w2[] = {0xF0, 0x41, 0x10, 0x01, 0x02, 0xF7};
  const BYTE w3[] = {0xF0, 0x41, 0x10, 0x01, 0x05, 0xF7};
  dispatcher->OnSysx(w1, sizeof w1);
  dispatcher->OnSysx(w2, sizeof w2);
  EXPECT_EQ(dispatcher->GetLearnStep(), 2);
  EXPECT_EQ(dispatcher->GetLearnedPrefix(), (Bytes{0xF0, 0x41, 0x10}));
  dispatcher->OnSysx(w3, sizeof w3);
  EXPECT_EQ(dispatcher->GetLearnStep(), 3);
  dispatcher->OnSysx(w3, sizeof w3);
  EXPECT_EQ(dispatcher->GetLearnedType(), static_cast<DWORD>(MSG_SYSX_MSB_FIRST));

  // Channel messages are recorded for learning.
  dispatcher->OnMessage(Short(0xB5, 74, 3));
  EXPECT_EQ(dispatcher->GetLearnedType(), static_cast<DWORD>(MSG_CONTROLLER));
  EXPECT_EQ(dispatcher->GetLearnedController(), 74);
  EXPECT_EQ(dispatcher->GetLearnedChannel(), 5);
}

// The model reaches the connections' automation side through casts that hold without the
// engine's factory: a list lets go of its connections also while the engine is closed.
TEST_F(MidiConnectionTest, TheRemoteControlListLetsGoOfItsConnectionsWhileNoFactoryIsInstalled) {
  CRemoteControlMgr list;
  CMidiInConnection* c = Input();
  IParamConnection* param = c;
  EXPECT_EQ(AsParamConnection(c), param);
  EXPECT_EQ(AsParamConnection(static_cast<CMidiInConnection*>(nullptr)), nullptr);
  ASSERT_EQ(list.Add(c), S_OK);
  const ULONG withList = param->AddRef() - 1;
  param->Release();

  kv::midi::RemoveMidiConnectionFactory();
  EXPECT_EQ(list.RemoveAt(0), S_OK);
  kv::midi::InstallMidiConnectionFactory();
  // The list's reference and its group's are gone.
  EXPECT_EQ(param->AddRef() - 1, withList - 2);
  param->Release();
  kv::ComPtr<IParamConnectionGroup> group;
  param->GetConnectionGroup(&group);
  EXPECT_FALSE(group);

  // The track output connection holds its automation side beside its decimator.
  CTrackMidiOutConnection* output = nullptr;
  ASSERT_EQ(CTrackMidiOutConnection::Create(&output, doc.Get(), 0), S_OK);
  made.push_back(output);
  EXPECT_EQ(AsParamConnection(output), static_cast<IParamConnection*>(output));
}

TEST_F(MidiConnectionTest, RemoteControlListStoresItsConnectionsAndRestoresThemAttached) {
  CRemoteControlMgr* list = host->GetRemoteControlMgr();
  CMidiInConnection* c = Input(MSG_CONTROLLER, 74, 1);
  list->Add(c);
  CMemFile file;
  int status = 21;
  ASSERT_EQ(list->Save(&file, nullptr, &status), S_OK);
  c->Detach();
  CRemoteControlMgr loaded;
  file.SeekToBegin();
  loaded.Load(&file, seq, &status, nullptr);
  EXPECT_EQ(status, 21);
  ASSERT_EQ(loaded.GetCount(), 1);
  CMidiInConnection* back = nullptr;
  ASSERT_EQ(loaded.GetAt(0, &back), S_OK);
  EXPECT_TRUE(back->IsAttached());
  EXPECT_TRUE(back->GetFollowNotifyMode());
  EXPECT_FALSE(back->IsInactive());
  kvtest::Listener* listener = Listen(1);
  dispatcher->OnMessage(Short(0xB0, 74, 127));
  EXPECT_DOUBLE_EQ(listener->values.back(), 1.0);
  back->Detach();
}

}  // namespace
