// Widget actions: events built from compiled field texts, definition results, incoming events
// matched and applied, and the kinds that reach the host.
#include "actions_fixture.h"
#include "core/strip_services.h"
#include "core/transport_services.h"

namespace {

using kvtest::ActionsTest;

std::string Describe(const CEvent& e) {
  char buf[64];
  switch (e.GetKind()) {
    case CEvent::kNote:
      std::snprintf(buf, sizeof buf, "%02X %d %d", e.GetKindByte(), e.GetDataByte(0), e.GetNoteVel());
      break;
    case CEvent::kKeyAftertouch:
      std::snprintf(buf, sizeof buf, "%02X %d %d", e.GetKindByte(), e.GetDataByte(0), e.GetVelocity());
      break;
    case CEvent::kController:
    case CEvent::kRpn:
    case CEvent::kNrpn:
      std::snprintf(buf, sizeof buf, "%02X %d %d", e.GetKindByte(), e.GetCtrlNum(), e.GetCtrlVal());
      break;
    case CEvent::kPatch:
      std::snprintf(buf, sizeof buf, "%02X %d %d", e.GetKindByte(), e.GetDataWord2(), e.GetDataByte(0));
      break;
    case CEvent::kChannelAftertouch:
      std::snprintf(buf, sizeof buf, "%02X %d", e.GetKindByte(), e.GetVelocity());
      break;
    case CEvent::kWheel:
      std::snprintf(buf, sizeof buf, "%02X %d", e.GetKindByte(), e.GetWheel());
      break;
    case CEvent::kSysxBank:
      std::snprintf(buf, sizeof buf, "%02X %d", e.GetKindByte(), e.GetValue16());
      break;
    default:
      std::snprintf(buf, sizeof buf, "%02X", e.GetKindByte());
  }
  return buf;
}

TEST_F(ActionsTest, EventsAreBuiltFromTheFieldsWithChannelsAndRangesClamped) {
  constexpr int kNoTrack = -2;
  struct Case {
    int kind;
    const char* channel;
    const char* data1;
    const char* data2;
    int trackChannel;
    const char* expected;
  } cases[] = {
      {0xB0, "0", "7", "100", kNoTrack, "B0 7 100"},
      {0xB0, "17", "7", "100", kNoTrack, "BF 7 100"},
      {0xB0, "", "7", "100", 9, "B9 7 100"},
      {0xB0, nullptr, "7", "100", kNoTrack, "B0 7 100"},
      {0xB0, nullptr, "7", "100", -1, "B0 7 100"},
      {0xB0, "4", "200", "-5", 9, "B3 127 0"},
      {0xB0, "2*2", "3+4", "$40", kNoTrack, "B3 7 64"},
      {0xE0, "1", "0", nullptr, kNoTrack, "E0 8192"},
      {0xE0, "1", "-8192", nullptr, kNoTrack, "E0 0"},
      {0xE0, "1", "9000", nullptr, kNoTrack, "E0 16383"},
      {0xE0, "1", "2147483647", nullptr, kNoTrack, "E0 16383"},
      {0xC0, "1", "20000", "5", kNoTrack, "C0 16383 5"},
      {0xC0, "1", "129", "300", kNoTrack, "C0 129 127"},
      {0xF0, nullptr, "9000", nullptr, kNoTrack, "F0 8192"},
      {0xF0, nullptr, "8191", nullptr, kNoTrack, "F0 8191"},
      {0x90, "2", "60", "90", kNoTrack, "91 60 90"},
      {0xA0, "16", "61", "33", kNoTrack, "AF 61 33"},
      {0xD0, "1", "64", nullptr, kNoTrack, "D0 64"},
      {0x60, "1", "300", "16000", kNoTrack, "60 300 16000"},
      {0x70, "3", "99999", "-1", kNoTrack, "72 16383 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    int track = 0;
    if (c.trackChannel != kNoTrack) {
      ASSERT_NE(Track(0, c.trackChannel), nullptr);
      track = 1;
    }
    int defined = -1;
    CWidget* w = Widget(nullptr, c.kind, c.channel, c.data1, c.data2, track, -1, &defined);
    EXPECT_EQ(defined, 0);
    CEvent e;
    std::int32_t cursor = 5;
    ASSERT_TRUE(w->BuildEvent(&e, &cursor));
    EXPECT_EQ(cursor, 0);
    EXPECT_EQ(Describe(e), c.expected);
    widgets.clear();
    if (CTrack* t = seq->GetTrack(0)) CTrack::Destroy(t);
  }
}

TEST_F(ActionsTest, DefineAnswersWhichTextFailedAndKeepsTheFieldsBeforeIt) {
  struct Case {
    int kind;
    const char* channel;
    const char* data1;
    const char* data2;
    int result;
    bool channelSet, data1Set;
  } cases[] = {
      {0xB0, "1", "7", "x", 0, true, true},
      {0xB0, "(", "7", "x", 2, false, false},
      {0xB0, "1", "7 +", "x", 3, true, false},
      {0xB0, "1", "7", "(x", 4, true, true},
      {0xD0, "1", "x *", nullptr, 4, true, false},
      {0xF0, nullptr, "(", nullptr, 4, false, false},
      {0xE0, "1", "x -", nullptr, 3, true, false},
      {0xC0, "1", "2", "3 +", 4, true, true},
      {0x104, nullptr, nullptr, "x +", 4, false, false},
      {8, nullptr, "$F0 x + 1 $F7", nullptr, 4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    SCOPED_TRACE(c.result);
    CAction action(panel.get(), nullptr);
    EXPECT_EQ(action.Define(c.kind, c.channel, c.data1, c.data2, 0, 0), c.result);
    EXPECT_EQ(action.GetActionKind(), c.kind);
    EXPECT_EQ(action.GetChannelNode() != nullptr, c.channelSet);
    EXPECT_EQ(action.GetData1Node() != nullptr, c.data1Set);
    if (c.result != 0) EXPECT_TRUE(GetExprError());
  }
}

TEST_F(ActionsTest, AnUnknownKindIsStoredAndPerformsNothing) {
  ASSERT_NE(Track(0, 0), nullptr);
  int defined = -1;
  CWidget* w = Widget("v", 0x55, "1", "7", "v", 1, -1, &defined);
  EXPECT_EQ(defined, 1);
  EXPECT_EQ(w->GetPrimaryAction()->GetActionKind(), 0x55);
  CEvent e;
  std::int32_t cursor = 0;
  EXPECT_FALSE(w->BuildEvent(&e, &cursor));
  EXPECT_EQ(w->SetValue(10, 1, nullptr, 0), 1);
  EXPECT_TRUE(out.sent.empty());
  EXPECT_TRUE(host.commands.empty());
}

TEST_F(ActionsTest, IncomingControllersSetTheVariableAndSendNothingBack) {
  CWidget* w = Widget("vol", 0xB0, nullptr, "7", "vol", 0);
  CVariable* vol = Var("vol");
  panel->RouteMidiEvent(CEvent(0xB0, 7, 55));
  EXPECT_EQ(vol->GetValue(), 55);
  EXPECT_EQ(w->GetValue(), 55);
  EXPECT_TRUE(out.sent.empty());
  // Another controller number, or another channel without any channel given: no match.
  panel->RouteMidiEvent(CEvent(0xB0, 8, 20));
  CEvent other(0xB0, 7, 21);
  other.SetChannel(1);
  panel->RouteMidiEvent(other);
  EXPECT_EQ(vol->GetValue(), 55);
  // The option to follow input is off: nothing.
  panel->SetUpdateFromInput(0);
  panel->RouteMidiEvent(CEvent(0xB0, 7, 22));
  EXPECT_EQ(vol->GetValue(), 55);
  EXPECT_TRUE(out.sent.empty());
}

TEST_F(ActionsTest, ChannelsMatchTheChannelTextTheTrackChannelOrIndexZero) {
  ASSERT_NE(Track(0, 5), nullptr);
  CAction* fromTrack = Widget("a", 0xB0, nullptr, "7", "a", 1)->GetPrimaryAction();
  CAction* none = Widget("b", 0xB0, nullptr, "7", "b", 0)->GetPrimaryAction();
  CAction* given = Widget("c", 0xB0, "3", "7", "c", 1)->GetPrimaryAction();
  CAction* anyChannel = Widget("d", 0xB0, "ch", "7", "d", 1)->GetPrimaryAction();
  for (int channel = 0; channel < 16; ++channel) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(fromTrack->ChannelMatches(channel), channel == 5 || channel == 0);
    EXPECT_EQ(none->ChannelMatches(channel), channel == 0);
    EXPECT_EQ(given->ChannelMatches(channel), channel == 2);
    EXPECT_TRUE(anyChannel->ChannelMatches(channel));
  }
  // A channel variable takes the channel of what came in, one-based.
  CEvent e(0xB0, 7, 9);
  e.SetChannel(11);
  panel->RouteMidiEvent(e);
  EXPECT_EQ(Var("ch")->GetValue(), 12);
  EXPECT_EQ(Var("d")->GetValue(), 9);
  EXPECT_EQ(Var("a")->GetValue(), 0);
}

TEST_F(ActionsTest, IncomingEventsOfEachKindMatchTheirConstantsAndFillTheirVariables) {
  struct Case {
    int kind;
    const char* data1;
    const char* data2;
    CEvent in;
    bool matches;
    int first, second;  // the variables k and v afterwards
  } cases[] = {
      {0x90, "k", "v", CEvent(0x90, 1, 1), true, 0, 0},
      {0xA0, "60", "v", CEvent(0xA0, 60, 70), true, 0, 70},
      {0xA0, "61", "v", CEvent(0xA0, 60, 70), false, 0, 0},
      {0xC0, "k", "v", CEvent(0xC0, 300, 9), true, 300, 9},
      {0xD0, "k", nullptr, CEvent(0xD0, 44), true, 44, 0},
      {0xE0, "k", nullptr, CEvent(0xE0, 0), true, -8192, 0},
      {0xE0, "100", nullptr, CEvent(0xE0, 8292), true, 0, 0},
      {0xE0, "100", nullptr, CEvent(0xE0, 8291), false, 0, 0},
      {0xE0, "2147483647", nullptr, CEvent(0xE0, 16383), false, 0, 0},
      {0xF0, "k", nullptr, CEvent(0xF0, 12), true, 12, 0},
      {0x60, "k", "v", CEvent(0x60, 1000, 2000), true, 1000, 2000},
      {0x70, "k", "v", CEvent(0x60, 1000, 2000), false, 0, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(Describe(c.in));
    CWidget* w = Widget("w", c.kind, nullptr, c.data1, c.data2, 0);
    if (c.kind == 0x90) c.in.SetNoteVel(77), c.in.SetDataByte(0, 64), c.first = 64, c.second = 77;
    CAction* action = w->GetPrimaryAction();
    EXPECT_EQ(action->Matches(c.in, -1), c.matches);
    panel->RouteMidiEvent(c.in);
    CVariable* k = panel->FindVariable("k");
    CVariable* v = panel->FindVariable("v");
    EXPECT_EQ(k ? k->GetValue() : 0, c.first);
    EXPECT_EQ(v ? v->GetValue() : 0, c.second);
    widgets.clear();
  }
  EXPECT_TRUE(out.sent.empty());
}

TEST_F(ActionsTest, RoutingFollowsARedefinedOrMovedAction) {
  CWidget* w = Widget("v", 0xB0, "2*2", "7", "v", 0);
  CEvent seven(0xB0, 7, 11), eight(0xB0, 8, 12);
  seven.SetChannel(3);
  eight.SetChannel(3);
  panel->RouteMidiEvent(seven);
  EXPECT_EQ(Var("v")->GetValue(), 11);
  ASSERT_EQ(w->GetPrimaryAction()->Define(0xB0, "4", "n", "v", 0, 0), 0);
  panel->RouteMidiEvent(eight);
  EXPECT_EQ(Var("v")->GetValue(), 12);
  EXPECT_EQ(Var("n")->GetValue(), 8);
  ASSERT_EQ(w->GetPrimaryAction()->Define(0xB0, "4", "9", "v", 0, 0), 0);
  panel->RouteMidiEvent(seven);
  EXPECT_EQ(Var("v")->GetValue(), 12);
  // Moved to another panel: routed there only.
  CPanel other(seq, &host);
  w->GetPrimaryAction()->SetOwner(&other, w);
  CEvent nine(0xB0, 9, 13);
  nine.SetChannel(3);
  panel->RouteMidiEvent(nine);
  EXPECT_EQ(Var("v")->GetValue(), 12);
  other.RouteMidiEvent(nine);
  EXPECT_EQ(Var("v")->GetValue(), 13);
  w->GetPrimaryAction()->SetOwner(panel.get(), w);
  EXPECT_EQ(other.GetActionCount(), 0);
}

TEST_F(ActionsTest, AValueChangeSendsToTheTrackOrThePortOnlyWhileThePanelIsLive) {
  ASSERT_NE(Track(0, 0), nullptr);
  CWidget* onTrack = Widget("vol", 0xB0, "1", "7", "vol", 1);
  CWidget* onPort = Widget("pan", 0xB0, "2", "10", "pan", 0, 3);
  CWidget* missing = Widget("mod", 0xB0, "1", "1", "mod", 5);
  EXPECT_EQ(onTrack->SetValue(100, 1, nullptr, 0), 1);
  EXPECT_EQ(onPort->SetValue(64, 1, nullptr, 0), 1);
  EXPECT_EQ(missing->SetValue(5, 1, nullptr, 0), 1);
  EXPECT_EQ(out.sent, (std::vector<std::string>{"track 0: B0 07 64", "port 3: B1 0A 40"}));
  // The same value again sends nothing, unless forced.
  EXPECT_EQ(onTrack->SetValue(100, 1, nullptr, 0), 0);
  EXPECT_EQ(out.sent.size(), 2u);
  EXPECT_EQ(onTrack->SetValue(100, 1, nullptr, 1), 1);
  EXPECT_EQ(out.sent.size(), 3u);
  // Moving the variable sends too; with the live flag off nothing performs.
  Var("vol")->SetValue(90, 1, nullptr, 0);
  EXPECT_EQ(out.sent.back(), "track 0: B0 07 5A");
  out.sent.clear();
  panel->EnableOutput(0);
  Var("vol")->SetValue(91, 1, nullptr, 0);
  onPort->SetValue(65, 1, nullptr, 0);
  EXPECT_TRUE(out.sent.empty());
  EXPECT_EQ(onTrack->GetValue(), 91);
}

TEST_F(ActionsTest, TheMinimumActionSendsAtTheLowerEndOfTheRange) {
  ASSERT_NE(Track(0, 0), nullptr);
  CWidget* w = Widget("b", 0xB0, "1", "64", "127", 1);
  ASSERT_EQ(w->GetMinimumAction()->Define(0xB0, "1", "64", "0", 0, 0), 0);
  w->GetControl()->SetRange(0, 1);
  w->SetValue(1, 1, nullptr, 0);
  w->SetValue(0, 1, nullptr, 0);
  EXPECT_EQ(out.sent, (std::vector<std::string>{"track 0: B0 40 7F", "track 0: B0 40 00"}));
}

TEST_F(ActionsTest, ScriptsCommandsAndSurfaceCommandsGoToTheHost) {
  CWidget* script = Widget("x", CAction::Script, nullptr, "x = x * 2", nullptr, 0);
  CWidget* follower = Widget("x", 0, nullptr, nullptr, nullptr, 0);
  host.scriptSets = true;
  host.scriptValue = 42;
  script->SetValue(5, 1, nullptr, 0);
  EXPECT_EQ(host.scripts, (std::vector<std::string>{"x = x * 2|x|5"}));
  // The script changed the variable: set afterwards with notification, so widgets follow.
  EXPECT_EQ(Var("x")->GetValue(), 42);
  EXPECT_EQ(follower->GetValue(), 42);
  // Moved from elsewhere, the variable runs the script again and the script's widget follows.
  host.scriptValue = 7;
  Var("x")->SetValue(6, 1, nullptr, 0);
  EXPECT_EQ(host.scripts.back(), "x = x * 2|x|6");
  EXPECT_EQ(script->GetValue(), 7);
  EXPECT_EQ(follower->GetValue(), 7);

  CWidget* command = Widget(nullptr, 0, nullptr, nullptr, nullptr, 0);
  command->GetPrimaryAction()->Define(CAction::Command, nullptr, nullptr, nullptr, 33015, 0);
  command->SetValue(1, 1, nullptr, 0);
  EXPECT_EQ(host.commands, (std::vector<std::int32_t>{33015}));

  CWidget* surface = Widget("s", CAction::SurfaceCommand, nullptr, "NextMeas", nullptr, 0);
  surface->SetValue(3, 1, nullptr, 0);
  host.allow = FALSE;
  surface->SetValue(4, 1, nullptr, 0);
  EXPECT_EQ(host.surface, (std::vector<std::string>{"NextMeas 3"}));
  EXPECT_EQ(host.asked, (std::vector<int>{CAction::SurfaceCommand, CAction::SurfaceCommand}));
}

TEST_F(ActionsTest, CopyFromDefinesTheSameActionAndRoutedKindsAreKnown) {
  CWidget* w = Widget("v", 0xB0, "2", "7", "v", 0);
  CAction copy(panel.get(), nullptr);
  copy.CopyFrom(w->GetPrimaryAction(), nullptr);
  EXPECT_EQ(copy.GetWidget(), w);
  EXPECT_EQ(copy.GetActionKind(), 0xB0);
  EXPECT_STREQ(copy.GetData1Text(), "7");
  char buffer[32];
  copy.CopyData2Text(buffer);
  EXPECT_STREQ(buffer, "v");
  copy.CopyFrom(nullptr, nullptr);
  EXPECT_EQ(copy.GetActionKind(), 0);
  copy.CopyData1Text(buffer);
  EXPECT_STREQ(buffer, "");

  for (int kind : {1, 2, 8, 0x60, 0x70, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x104})
    EXPECT_TRUE(CAction::IsRoutedKind(kind)) << kind;
  for (int kind : {0, 3, 0x101, 0x102, 0x103, 0x105, 0x106, 0x55}) EXPECT_FALSE(CAction::IsRoutedKind(kind)) << kind;

  EXPECT_TRUE(copy.ValidateText("", false));
  EXPECT_FALSE(copy.ValidateText("  ", true));
  EXPECT_TRUE(copy.ValidateText("a = b + 1", true));
  EXPECT_TRUE(copy.ValidateText("b + 1", true));
  EXPECT_FALSE(copy.ValidateText("b +", true));
  CAction detached(nullptr, nullptr);
  EXPECT_FALSE(detached.ValidateText("1", false));
  ResetExprError();
}

TEST_F(ActionsTest, ABlankTrackTextIsRefusedWhileAnActionIsRouted) {
  CWidget* routed = Widget(nullptr, 0xB0, "1", "7", "1", 0);
  EXPECT_EQ(routed->SetTrackText(" "), 0);
  EXPECT_EQ(routed->GetTrackIndex(), -1);
  CWidget* plain = Widget(nullptr, CAction::Script, nullptr, "x", nullptr, 0);
  EXPECT_EQ(plain->SetTrackText(" "), 1);
  ResetExprError();
  EXPECT_EQ(plain->SetTrackText("300"), 1);
  EXPECT_EQ(plain->GetTrackIndex(), 299);
  EXPECT_EQ(plain->GetTrackNumber(), 300);
  // Past the visible tracks the text names none (and does not wrap onto another track).
  EXPECT_EQ(plain->SetTrackText("3000"), 1);
  EXPECT_EQ(plain->GetTrackIndex(), -1);
  EXPECT_EQ(plain->GetTrackNumber(), -1);
  plain->SetTrackNumber(0);
  EXPECT_EQ(plain->GetTrackIndex(), 0);
  EXPECT_EQ(plain->GetTrackNumber(), 1);
}

}  // namespace

namespace {

// The transport with the test's sequence active, and the strip's live messages recorded.
class ActiveTransport final : public kv::midi::ITransportServices {
 public:
  bool IsRunning() const override { return false; }
  bool IsRecording() const override { return false; }
  CSeq* GetActiveSeq() const override { return seq; }
  std::int32_t GetMidiPlayTick() const override { return 0; }
  void SetCoreTempo(std::int32_t) override {}
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}
  CSeq* seq = nullptr;
};

class LiveLog final : public kv::midi::detail::NoMidiPorts {
 public:
  void Add(const char* what, int track, int a, int b, int c = -99) {
    log.push_back(std::string(what) + " " + std::to_string(track) + " " + std::to_string(a) + " " + std::to_string(b) +
                  (c == -99 ? "" : " " + std::to_string(c)));
  }
  void SendLiveNote(int t, int a, int b, int c) override { Add("note", t, a, b, c); }
  void SendLiveKeyAftertouch(int t, int a, int b, int c) override { Add("keyat", t, a, b, c); }
  void SendLiveController(int t, int a, int b, int c) override { Add("cc", t, a, b, c); }
  void SendLiveRpn(int t, int a, int b, int c) override { Add("rpn", t, a, b, c); }
  void SendLiveNrpn(int t, int a, int b, int c) override { Add("nrpn", t, a, b, c); }
  void SendLiveWheel(int t, int a, int b) override { Add("wheel", t, a, b); }
  void SendLiveChannelAftertouch(int t, int a, int b) override { Add("chat", t, a, b); }
  std::vector<std::string> log;
};

TEST_F(ActionsTest, RegisterTargetTellsTheTrackWhatTheActionRecords) {
  ActiveTransport transport;
  transport.seq = seq;
  LiveLog live;
  kv::midi::SetTransportServices(&transport);
  kv::midi::SetStripMidiServices(&live);
  CTrack* track = Track(2, 0);
  ASSERT_NE(track, nullptr);
  struct Case {
    int kind;
    const char* channel;
    const char* data1;
    int add;
    const char* expected;  // empty: nothing called
  } cases[] = {
      {0x90, "3", "60", 1, "note 2 1 2 60"},
      {0xA0, "x", "61", 0, "keyat 2 0 -1 61"},
      {0xB0, nullptr, "7", 1, "cc 2 1 -1 7"},
      {0xB0, "20", "7", 1, "cc 2 1 19 7"},
      {0x60, "1", "300", 1, "rpn 2 1 0 300"},
      {0x70, "1", "301", 0, "nrpn 2 0 0 301"},
      {0xD0, "2", "1", 1, "chat 2 1 1"},
      {0xE0, "2", "1", 0, "wheel 2 0 1"},
      {0xB0, "1", "", 1, ""},
      {0xC0, "1", "1", 1, ""},
      {CAction::Script, nullptr, "x", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    live.log.clear();
    CAction action(panel.get(), nullptr);
    action.Define(c.kind, c.channel, c.data1, "1", 0, 0);
    action.RegisterTarget(track, c.add);
    EXPECT_EQ(live.log, *c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{});
  }
  kv::midi::SetStripMidiServices(nullptr);
  kv::midi::SetTransportServices(nullptr);
}

}  // namespace
