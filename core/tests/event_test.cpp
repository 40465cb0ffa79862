#include "core/event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "audio/base/audevent.h"
#include "core/shape.h"
#include "core/tempomap.h"
#include "core/tests/record_streams.h"
#include "core/timeserver.h"
#include "core/transport_services.h"

namespace {

using kvtest::Bytes;

struct Server {
  Server() : p(CreateTimeServer()) {}
  ~Server() { p->Release(); }
  operator CTimeServer*() const { return p; }
  CTimeServer* operator->() const { return p; }
  CTimeServer* p;
};

// ---- a small audio engine: clips with a duration that Delete shortens ----

class FakeClip final : public CAudEvent {
 public:
  explicit FakeClip(LONG duration = 0) : duration(duration) { ++live; }
  FakeClip(const FakeClip& other)
      : CAudEvent(other), duration(other.duration), anchor(other.anchor), stretch(other.stretch), utps(other.utps) {
    ++live;
  }
  ~FakeClip() override { --live; }
  CAudEvent* CreateClone() const override { return new FakeClip(*this); }
  LONG GetDuration() const override { return duration; }
  void SetAnchorPoint(LONG sample) override { anchor = sample; }
  int GetStretchable() const override { return stretch; }
  double GetUTicksPerSample() const override { return utps; }
  int Delete(LONG start, LONG end) override {
    if (start < 0 || start > end || end > duration) return 0;
    duration -= end - start;
    return 1;
  }

  LONG duration;
  LONG anchor = -1;
  int stretch = 0;
  double utps = 0.0;
  static inline int live = 0;
};

FakeClip* Fake(CAudEvent* clip) { return static_cast<FakeClip*>(clip); }

// Stores a clip as its duration (4 bytes) and the velocity (1 byte).
class FakeEngine final : public kv::audio::IAudClipServices {
 public:
  CAudEvent* CreateAudEvent() override { return new FakeClip(); }
  int WriteClip(CFile& file, const CAudEvent* clip) override {
    if (failWrite) return Fail(0);
    const LONG duration = clip->GetDuration();
    const BYTE velocity = 90;
    file.Write(&duration, 4);
    file.Write(&velocity, 1);
    return 1;
  }
  int ReadClip(CFile& file, CAudEvent** clip, int* velocity) override {
    LONG duration = 0;
    BYTE stored = 0;
    if (file.Read(&duration, 4) != 4 || file.Read(&stored, 1) != 1) return Fail(kAudFileUnreadable);
    auto* made = new FakeClip(duration);
    made->SetHotSpot(55);
    *clip = made;
    *velocity = stored;
    return 1;
  }
  AudStatus GetLastError(unsigned*, LONG*) override {
    const AudStatus s = status;
    status = kAudOk;
    return s;
  }

  int failWrite = 0;
  AudStatus status = kAudOk;

 private:
  int Fail(int s) {
    status = static_cast<AudStatus>(s);
    return 0;
  }
};

// ---- a sequence with a time server, active on the transport ----

class FakeSeqServices final : public ISeqTimeServices, public kv::midi::ITransportServices {
 public:
  explicit FakeSeqServices(CTimeServer* server) : server(server) {}
  CTimeServer* GetSeqTimeServer(CSeq* s) override { return s == seq ? server : nullptr; }
  int GetSeqClock(CSeq*) override { return 0; }
  void OnSeqTempoMapChanged(CSeq*) override {}
  bool IsRunning() const override { return false; }
  bool IsRecording() const override { return false; }
  CSeq* GetActiveSeq() const override { return seq; }
  std::int32_t GetMidiPlayTick() const override { return 0; }
  void SetCoreTempo(std::int32_t) override {}
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}

  int anchor = 0;
  CSeq* seq = reinterpret_cast<CSeq*>(&anchor);
  CTimeServer* server;
};

Bytes Store(CEvent& event) {
  KVComPtr<IStream> stream = kvtest::StreamOf({});
  CPersistArchive archive(stream, TRUE, TRUE);
  EXPECT_EQ(event.Persist(0, &archive), S_OK);
  return kvtest::ContentOf(stream);
}

HRESULT Load(CEvent& event, const Bytes& bytes) {
  KVComPtr<IStream> stream = kvtest::StreamOf(bytes);
  CPersistArchive archive(stream, FALSE, TRUE);
  return event.Persist(0, &archive);
}

std::string Hex(const Bytes& bytes) {
  std::string s;
  char buf[4];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

Bytes DataBytes(const CEvent& e) { return {e.GetDataByte(0), e.GetDataByte(1), e.GetDataByte(2), e.GetDataByte(3)}; }

// ---- construction ----

TEST(Event, GeneralConstructorGivesEachKindItsDefaults) {
  struct Row {
    int kind;
    Bytes data;
    DWORD second;
  };
  const Row rows[] = {
      {0x90, {60, 64, 0, 0}, 960}, {0x91, {0, 0, 0, 0}, 0},  // a channel nibble takes no defaults
      {0xA0, {60, 0, 0, 0}, 0},    {0xB0, {1, 0, 0, 0}, 0}, {0xC0, {0, 0, 0xFF, 0xFF}, 0}, {0xD0, {0, 0, 0, 0}, 0},
      {0xE0, {0, 0, 0, 0}, 0},     {0x60, {0, 0, 0, 0}, 0}, {0x70, {0, 0, 0, 0}, 0},       {0xF0, {0, 0, 0, 0}, 0},
      {9, {0, 0, 0, 0}, 0},        {6, {1, 0, 0, 0}, 960},  {0, {0, 0, 0, 0}, 0},
  };
  for (const Row& r : rows) {
    CEvent e(r.kind);
    EXPECT_EQ(e.GetKindByte(), r.kind);
    EXPECT_EQ(DataBytes(e), r.data) << std::hex << r.kind;
    EXPECT_EQ(e.GetSecondValue(), r.second) << std::hex << r.kind;
    EXPECT_EQ(e.GetFlags(), 0);
    EXPECT_EQ(e.GetTimeUTicks(), 0);
  }
  CEvent note(0x90);
  EXPECT_EQ(note.GetDataByte(0), 60);
  EXPECT_EQ(note.GetVelocity(), 64);
  EXPECT_EQ(note.GetDuration(), 960);
  for (int kind : {1, 2, 3, 5, 8}) {
    CEvent e(kind);
    EXPECT_STREQ(e.GetText(), "");
    EXPECT_EQ(e.GetSysxBytes(), nullptr);
  }
}

TEST(Event, ValueConstructorsFillTheirKinds) {
  struct Row {
    CEvent event;
    int kindByte;
    Bytes data;
  };
  const Row rows[] = {
      {CEvent(0xD0, 77), 0xD0, {77, 0, 0, 0}},          {CEvent(0xE0, 8192), 0xE0, {0, 64, 0, 0}},
      {CEvent(0xF0, 0x1234), 0xF0, {0x34, 0x12, 0, 0}}, {CEvent(9, 0xBEEF), 9, {0xEF, 0xBE, 0, 0}},
      {CEvent(0xB0, 7, 100), 0xB0, {7, 100, 0, 0}},     {CEvent(0x60, 300, 1000), 0x60, {2, 44, 7, 104}},
      {CEvent(0x70, 5, 6), 0x70, {0, 5, 0, 6}},         {CEvent(0xA0, 61, 90), 0xA0, {61, 90, 0, 0}},
      {CEvent(0xC0, 5, 10), 0xC0, {10, 0, 5, 0}},       // bank 5, patch 10, method 0
      {CEvent(0xC0, -1, 3), 0xC0, {3, 0, 0xFF, 0xFF}},  // no bank
      {CEvent(0x93, 1, 2), 0x93, {0, 0, 0, 0}},         // a nibble takes the general path
      {CEvent(0x90, 5), 0x90, {60, 64, 0, 0}},          // a kind without a value form
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.event.GetKindByte(), r.kindByte);
    EXPECT_EQ(DataBytes(r.event), r.data) << std::hex << r.kindByte;
  }
  EXPECT_EQ(CEvent(0xE0, 8192).GetWheel(), 8192);

  CEvent text(1, "hello");
  EXPECT_STREQ(text.GetText(), "hello");
  CEvent chord(7, "Am7");
  EXPECT_STREQ(chord.GetText(), "Am7");
  const BYTE sysx[] = {0xF0, 0x43, 0xF7};
  CEvent data(8, sysx, 3);
  ASSERT_EQ(data.GetSysxLength(), 3);
  EXPECT_EQ(std::memcmp(data.GetSysxBytes(), sysx, 3), 0);
}

// ---- kinds ----

TEST(Event, SetKindKeepsChannelAndBytesBetweenChannelKinds) {
  struct Row {
    int from;
    int velocity;
    int to;
    int kindByte;
    int byte1;
  };
  const Row rows[] = {
      {0x93, 100, 0xB0, 0xB3, 100},                                // bytes unchanged
      {0x95, 100, 0xC0, 0xC5, 0},                                  // a method byte of 4 or more becomes method 0
      {0x95, 3, 0xC0, 0xC5, 3},                                    // a valid method stays
      {0x93, 100, 0x90, 0x93, 100},                                // the kind it has already
      {0x93, 100, 0x97, 0x93, 100}, {0x9F, 100, 0x6A, 0x6F, 100},  // the old nibble is kept
  };
  for (const Row& r : rows) {
    CEvent e(r.from);
    e.SetDataByte(0, 61);
    e.SetVelocity(r.velocity);
    e.SetKind(r.to);
    EXPECT_EQ(e.GetKindByte(), r.kindByte) << std::hex << r.from << "->" << r.to;
    EXPECT_EQ(e.GetDataByte(0), 61);
    EXPECT_EQ(e.GetDataByte(1), r.byte1);
  }
}

TEST(Event, SetKindRebuildsAtTheSameTimeOtherwise) {
  CEvent text(1, "words");
  text.SetXTime(480);
  text.SetKind(0x90);  // the text is released (the sanitizer sees a leak otherwise)
  EXPECT_EQ(text.GetKindByte(), 0x90);
  EXPECT_EQ(DataBytes(text), (Bytes{60, 64, 0, 0}));
  EXPECT_EQ(text.GetTime(), 480);

  CEvent note(0x92);
  note.SetXTime(960);
  note.SetKind(2);
  EXPECT_EQ(note.GetKindByte(), 2);
  EXPECT_EQ(DataBytes(note), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(note.GetSecondValue(), 0u);
  EXPECT_EQ(note.GetTime(), 960);

  Server server;
  CEvent shape(0xB0);
  shape.SetKind(10, server);
  ASSERT_NE(shape.GetShape(), nullptr);
  EXPECT_EQ(shape.GetShape()->GetStart().GetConverter(), static_cast<ITimeConvert*>(server.p));
  shape.SetKind(0xB0);
  EXPECT_EQ(shape.GetShape(), nullptr);
  EXPECT_EQ(DataBytes(shape), (Bytes{1, 0, 0, 0}));
}

// ---- channel accessors ----

TEST(Event, ControllerNumbersAndValues) {
  CEvent rpn(0x60);
  rpn.SetCtrlNum(300);
  EXPECT_EQ(rpn.GetDataByte(0), 2);
  EXPECT_EQ(rpn.GetDataByte(1), 44);
  EXPECT_EQ(rpn.GetCtrlNum(), 300);
  rpn.SetCtrlVal(1000, 1);
  EXPECT_EQ(rpn.GetDataByte(2), 7 | 128);
  EXPECT_EQ(rpn.GetDataByte(3), 104);
  int flag = 0;
  EXPECT_EQ(rpn.GetCtrlVal(&flag), 1000);
  EXPECT_EQ(flag, 1);
  rpn.SetCtrlVal(1000, 0);
  EXPECT_EQ(rpn.GetCtrlVal(&flag), 1000);
  EXPECT_EQ(flag, 0);

  CEvent ctrl(0xB4);
  ctrl.SetCtrlNum(74);
  ctrl.SetCtrlVal(99);
  EXPECT_EQ(ctrl.GetCtrlNum(), 74);
  EXPECT_EQ(ctrl.GetCtrlVal(), 99);

  CEvent note(0x90);
  note.SetCtrlNum(5);
  EXPECT_EQ(note.GetCtrlNum(), 0);
  EXPECT_EQ(DataBytes(note), (Bytes{60, 64, 0, 0}));
}

TEST(Event, VelocitiesKeepTheSpellingBits) {
  CEvent note(0x90);
  note.SetDataByte(0, 61);
  note.SetVelocity(100);
  note.SetEnharmonicSpelling(2);
  EXPECT_EQ(note.GetDataByte(0), 189);
  EXPECT_EQ(note.GetDataByte(1), 100);
  EXPECT_EQ(note.GetEnharmonicSpelling(), 2);
  EXPECT_EQ(note.GetVelocity(), 100);
  note.SetEnharmonicSpelling(3);
  EXPECT_EQ(note.GetEnharmonicSpelling(), 3);
  note.SetVelocity(20);
  note.SetNoteVel(30);
  EXPECT_EQ(note.GetVelocity(), 30);
  EXPECT_EQ(note.GetEnharmonicSpelling(), 3);
  note.SetEnharmonicSpelling(0);
  EXPECT_EQ(DataBytes(note), (Bytes{61, 30, 0, 0}));

  CEvent pressure(0xD2);
  pressure.SetVelocity(70);
  EXPECT_EQ(pressure.GetDataByte(0), 70);
  EXPECT_EQ(pressure.GetVelocity(), 70);

  CEvent hairpin(6);
  hairpin.SetHairpinDirection(5);
  EXPECT_EQ(hairpin.GetHairpinDirection(), 1);
  hairpin.SetDuration(100);
  EXPECT_EQ(hairpin.GetDuration(), 100);
  CEvent ctrl(0xB0);
  ctrl.SetDuration(100);
  EXPECT_EQ(ctrl.GetSecondValue(), 0u);
}

// ---- copies and payloads ----

TEST(Event, CopiesStartWithoutFlagsAndOwnTheirPayload) {
  CEvent note(0x90);
  note.SetFlags(0x01);
  CEvent copy(note);
  EXPECT_EQ(copy.GetFlags(), 0);
  CEvent assigned(0xB0);
  assigned.SetFlags(0x04);
  assigned = note;
  EXPECT_EQ(assigned.GetFlags(), 0);
  EXPECT_EQ(DataBytes(assigned), DataBytes(note));

  CEvent text(1, "first");
  text.SetFlags(0x02);
  CEvent textCopy(text);
  EXPECT_EQ(textCopy.GetFlags(), 0);
  textCopy.SetText("second");
  EXPECT_STREQ(text.GetText(), "first");
  EXPECT_STREQ(textCopy.GetText(), "second");
  text = text;  // self-assignment keeps the payload
  EXPECT_STREQ(text.GetText(), "first");

  CEvent empty(2, "");
  EXPECT_EQ(empty.GetText()[0], '\0');
  CEvent emptyCopy(empty);
  EXPECT_STREQ(emptyCopy.GetText(), "");

  const BYTE sysx[] = {1, 2, 3};
  CEvent data(8, sysx, 3);
  CEvent dataCopy = data;
  ASSERT_NE(dataCopy.GetSysxBytes(), data.GetSysxBytes());
  EXPECT_EQ(std::memcmp(dataCopy.GetSysxBytes(), sysx, 3), 0);

  CEvent chord(7, "G");
  ASSERT_EQ(chord.SetChordStringCount(6), 1);
  chord.SetChordFret(2, 3);
  CEvent chordCopy(chord);
  chordCopy.SetChordFret(2, 5);
  EXPECT_EQ(chord.GetChordFret(2), 3);
  EXPECT_EQ(chordCopy.GetChordFret(2), 5);
  EXPECT_STREQ(chordCopy.GetText(), "G");

  CEvent moved(std::move(chordCopy));
  EXPECT_EQ(moved.GetChordFret(2), 5);
  EXPECT_EQ(chordCopy.GetKindByte(), 0);
}

TEST(Event, PayloadAccessorsAnswerOnlyForTheirKinds) {
  CEvent note(0x90);
  note.SetText("x");
  EXPECT_STREQ(note.GetText(), "");
  EXPECT_EQ(note.GetSysxLength(), 0);
  EXPECT_EQ(note.SetChordStringCount(3), 0);
  EXPECT_EQ(note.GetShape(), nullptr);

  // Writing data bytes into a payload kind would corrupt its pointer.
  CEvent text(1, "keep");
  text.SetDataByte(0, 0x55);
  text.SetVelocity(3);
  text.SetCtrlVal(9);
  EXPECT_STREQ(text.GetText(), "keep");
  const BYTE bytes[] = {1};
  text.SetSysxData(bytes, 1);
  EXPECT_STREQ(text.GetText(), "keep");

  CEvent chord(7);
  EXPECT_STREQ(chord.GetText(), "C");
  ASSERT_EQ(chord.SetChordStringCount(4), 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(chord.GetChordFinger(i), -1);
    EXPECT_EQ(chord.GetChordFret(i), -1);
  }
  chord.SetChordFinger(4, 1);  // beyond the strings: ignored
  EXPECT_EQ(chord.GetChordFinger(4), -1);
  ASSERT_EQ(chord.SetChordStringCount(0), 1);
  EXPECT_EQ(chord.GetChordStringCount(), 0);
}

TEST(Event, SysxDataHoldsAtMost255Bytes) {
  BYTE bytes[300];
  for (int i = 0; i < 300; ++i) bytes[i] = static_cast<BYTE>(i);
  CEvent e(8, bytes, 300);
  ASSERT_EQ(e.GetSysxLength(), 255);
  EXPECT_EQ(e.GetSysxBytes()[254], 254);
  e.SetSysxData(nullptr, 5);
  EXPECT_EQ(e.GetSysxLength(), 0);
  EXPECT_EQ(e.GetSysxBytes(), nullptr);
}

// ---- time ----

TEST(Event, TimeAccessors) {
  CEvent e(0x90);
  e.SetXTime(960);
  EXPECT_EQ(e.GetTimeUTicks(), 62914560);
  EXPECT_EQ(e.GetTime(), 960);
  e.SetTimeUTicks(-1);
  EXPECT_EQ(e.GetRawTime().bits, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(e.GetTime(), 0);  // -1 UTicks rounds to tick 0
  e.SetTimeUTicks(32768);
  EXPECT_EQ(e.GetTime(), 1);

  Server server;
  e.SetXTimeRaw(CXTime(server, XTimeValue::FromSeconds(0.6)));  // one quarter at 100 BPM
  EXPECT_TRUE(e.GetRawTime().IsSeconds());
  const CXTime origin(server, TIME{0});
  EXPECT_EQ(e.GetUTicks(origin), kUTicksPerQuarter);
  CXTime out;
  e.GetXTime(&out, server);
  EXPECT_EQ(out.GetConverter(), static_cast<ITimeConvert*>(server.p));
  EXPECT_EQ(out.GetTIME(), 960);

  CXTime length(server);
  e.ComputeDuration(&length, 0);
  EXPECT_EQ(length.GetUTicks(), 960 * kUTicksPerTick);
  e.SetDurationXTime(CXTime(server, TIME{480}));
  EXPECT_EQ(e.GetDuration(), 480);
  CEvent ctrl(0xB0);
  ctrl.GetDurationXTime(&length, server, 0);
  EXPECT_TRUE(length.IsZero());
}

TEST(Event, ShapeEventTimeIsItsSegmentStart) {
  Server server;
  std::unique_ptr<CShapeEvent, void (*)(CShapeEvent*)> segment(CShapeEvent::Create(server), CShapeEvent::Destroy);
  segment->SetStart(CXTime(server, TIME{240}));
  segment->SetCurve(kCurveLinear);
  segment->SetDuration(CXTime(server, TIME{960}));
  CEvent e(*segment);
  EXPECT_EQ(e.GetTime(), 240);
  e.SetXTime(480);
  EXPECT_EQ(e.GetShape()->GetStart().GetTIME(), 480);
  e.SetRawTime(XTimeValue::FromUTicks(720 * kUTicksPerTick));
  EXPECT_EQ(e.GetTime(), 720);
  EXPECT_EQ(e.GetShape()->GetStart().GetConverter(), static_cast<ITimeConvert*>(server.p));
  CXTime length(server);
  e.ComputeDuration(&length, 0);
  EXPECT_EQ(length.GetTIME(), 960);
}

TEST(Event, ConvertTimeFormChangesTheForm) {
  Server server;
  const CXTime seconds(server, XTimeValue::FromSeconds(0.0));
  CEvent e(0x90);
  e.SetXTime(960);
  ASSERT_EQ(e.ConvertTimeForm(&seconds, nullptr), S_OK);
  EXPECT_TRUE(e.GetRawTime().IsSeconds());
  EXPECT_NEAR(e.GetRawTime().Seconds(), 0.6, 1e-12);
  const CXTime uticks(server, TIME{0});
  ASSERT_EQ(e.ConvertTimeForm(&uticks, nullptr), S_OK);
  EXPECT_EQ(e.GetTime(), 960);
  e.SetFlags(1);
  EXPECT_EQ(e.ConvertTimeForm(&seconds, nullptr), E_FAIL);
  EXPECT_EQ(e.ConvertTimeForm(&seconds, &uticks), S_OK);
}

// ---- splitting ----

TEST(Event, SplittingAShapeCutsItsCurve) {
  Server server;
  std::unique_ptr<CShapeEvent, void (*)(CShapeEvent*)> segment(CShapeEvent::Create(server), CShapeEvent::Destroy);
  segment->SetCurve(kCurveLinear);
  segment->SetStartValue(0.0);
  segment->SetEndValue(1.0);
  segment->SetDuration(CXTime(server, TIME{960}));
  CEvent e(*segment);
  CEvent before;
  e.SplitAt(&before, CXTime(server, TIME{480}));

  const CShapeEvent* first = before.GetShape();
  const CShapeEvent* second = e.GetShape();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->GetStart().GetTIME(), 0);
  EXPECT_EQ(first->GetEndTime().GetTIME(), 480);
  EXPECT_NEAR(first->GetEndValueField(), 0.5, 1e-9);
  EXPECT_EQ(second->GetStart().GetTIME(), 480);
  EXPECT_TRUE(second->GetStart().IsUTicks());
  EXPECT_EQ(second->GetEndTime().GetTIME(), 960);
  EXPECT_NEAR(second->GetStartValue(), 0.5, 1e-9);
  EXPECT_EQ(second->GetEndValueField(), 1.0);
  EXPECT_EQ(e.GetTime(), 480);

  // At or before the start nothing goes before; at or after the end everything does.
  CEvent whole(*segment);
  whole.SplitAt(&before, CXTime(server, TIME{0}));
  EXPECT_EQ(before.GetKindByte(), 0);
  EXPECT_NE(whole.GetShape(), nullptr);
  whole.SplitAt(&before, CXTime(server, TIME{2000}));
  EXPECT_EQ(whole.GetKindByte(), 0);
  ASSERT_NE(before.GetShape(), nullptr);
  EXPECT_EQ(before.GetShape()->GetEndTime().GetTIME(), 960);
}

TEST(Event, SplittingAnyOtherKindCopiesIt) {
  CEvent note(0x90);
  note.SetXTime(100);
  CEvent before;
  note.SplitAt(&before, CXTime(nullptr, TIME{200}));
  EXPECT_EQ(before.GetKindByte(), 0x90);
  EXPECT_EQ(before.GetTime(), 100);
  EXPECT_EQ(note.GetDuration(), 960);
}

// ---- with an audio engine ----

class EventWithEngine : public ::testing::Test {
 protected:
  void SetUp() override { kv::audio::SetAudClipServices(&engine); }
  void TearDown() override {
    kv::audio::SetAudClipServices(nullptr);
    EXPECT_EQ(FakeClip::live, 0);
  }
  FakeEngine engine;
};

TEST_F(EventWithEngine, AudioEventsOwnAClip) {
  CEvent made(4);
  ASSERT_NE(made.GetAudEvent(), nullptr);
  FakeClip clip(1000);
  CEvent e(clip);
  ASSERT_NE(e.GetAudEvent(), nullptr);
  EXPECT_NE(e.GetAudEvent(), &clip);
  EXPECT_EQ(e.GetAudEvent()->GetDuration(), 1000);
  e.SetNoteVel(100);
  EXPECT_EQ(e.GetNoteVel(), 100);
  EXPECT_EQ(e.GetSecondValue() >> 24, 100u);
  CEvent copy(e);
  EXPECT_NE(copy.GetAudEvent(), e.GetAudEvent());

  e.GetAudEvent()->SetHotSpot(17);
  e.SetXTime(5);
  EXPECT_EQ(e.GetAudEvent()->GetHotSpot(), 17);  // only the raw setters move the clip
  e.SetXTimeRaw(CXTime(nullptr, TIME{6}));
  EXPECT_EQ(e.GetAudEvent()->GetHotSpot(), 0);
}

TEST_F(EventWithEngine, AudioDurationInSamplesOrMusicalTime) {
  Server server;
  FakeClip clip(44100);
  CEvent e(clip);
  CXTime length(server);
  e.ComputeDuration(&length, 1);
  EXPECT_TRUE(length.IsSeconds());
  EXPECT_DOUBLE_EQ(length.GetSeconds(), 1.0);
  Fake(e.GetAudEvent())->stretch = 1;
  Fake(e.GetAudEvent())->utps = 2.5;
  e.ComputeDuration(&length, 1);
  EXPECT_EQ(length.GetUTicks(), 110250);
  e.ComputeDuration(&length, 0);
  EXPECT_TRUE(length.IsSeconds());
}

TEST_F(EventWithEngine, SetTimeSamplesPlacesTheClipOnTheSequence) {
  Server server;
  FakeSeqServices seq(server);
  SetSeqTimeServices(&seq);
  FakeClip clip(10);
  CEvent e(clip);
  e.GetAudEvent()->SetHotSpot(4);
  e.SetTimeSamples(seq.seq, 22050);
  SetSeqTimeServices(nullptr);
  EXPECT_TRUE(e.GetRawTime().IsSeconds());
  EXPECT_DOUBLE_EQ(e.GetRawTime().Seconds(), 0.5);
  EXPECT_EQ(e.GetAudEvent()->GetHotSpot(), 0);
  EXPECT_EQ(Fake(e.GetAudEvent())->anchor, 0);
}

TEST_F(EventWithEngine, SplittingAClipDividesItsSamples) {
  Server server;
  FakeClip clip(1000);
  CEvent e(clip);
  e.SetXTimeRaw(CXTime(server, XTimeValue::FromSeconds(0.0)));
  CEvent before;
  const CXTime at(server, XTimeValue::FromSeconds(400.0 / 44100));
  e.SplitAt(&before, at);
  ASSERT_NE(before.GetAudEvent(), nullptr);
  EXPECT_EQ(before.GetAudEvent()->GetDuration(), 400);
  EXPECT_EQ(e.GetAudEvent()->GetDuration(), 600);
  EXPECT_EQ(e.GetRawTime().bits, at.GetValue().bits);

  CEvent tail(clip);
  tail.SetXTimeRaw(CXTime(server, XTimeValue::FromSeconds(1.0)));
  tail.SplitAt(&before, at);  // before the clip: nothing goes before
  EXPECT_EQ(before.GetKindByte(), 0);
  EXPECT_EQ(tail.GetAudEvent()->GetDuration(), 1000);
  tail.SplitAt(&before, CXTime(server, XTimeValue::FromSeconds(5.0)));  // after it: all goes before
  EXPECT_EQ(tail.GetKindByte(), 0);
  ASSERT_NE(before.GetAudEvent(), nullptr);
  EXPECT_EQ(before.GetAudEvent()->GetDuration(), 1000);
}

TEST_F(EventWithEngine, AudioEventsRoundTripThroughTheEngine) {
  FakeClip clip(777);
  CEvent e(clip);
  e.SetNoteVel(12);
  e.SetXTime(3);
  const Bytes bytes = Store(e);
  EXPECT_EQ(bytes.size(), 9u + 5u);
  CEvent loaded;
  ASSERT_EQ(Load(loaded, bytes), S_OK);
  ASSERT_NE(loaded.GetAudEvent(), nullptr);
  EXPECT_EQ(loaded.GetAudEvent()->GetDuration(), 777);
  EXPECT_EQ(loaded.GetAudEvent()->GetHotSpot(), 0);  // the engine's 55 is reset
  EXPECT_EQ(loaded.GetNoteVel(), 90);                // the velocity the engine read
  EXPECT_EQ(loaded.GetTime(), 3);
}

TEST_F(EventWithEngine, AudioFailuresAreReportedAsFailures) {
  FakeClip clip(1);
  CEvent e(clip);
  engine.failWrite = 1;  // fails and leaves no error behind
  {
    KVComPtr<IStream> stream = kvtest::StreamOf({});
    CPersistArchive archive(stream, TRUE, TRUE);
    EXPECT_TRUE(FAILED(e.Persist(0, &archive)));
  }
  engine.failWrite = 0;
  Bytes bytes = Store(e);
  bytes.resize(bytes.size() - 2);  // the clip record is cut short
  CEvent loaded;
  EXPECT_EQ(Load(loaded, bytes), MakeHresult(0x8CA20004));  // unreadable file
  EXPECT_EQ(loaded.GetAudEvent(), nullptr);

  CEvent noClip(4);
  noClip.SetAudEvent(nullptr);
  KVComPtr<IStream> stream = kvtest::StreamOf({});
  CPersistArchive archive(stream, TRUE, TRUE);
  EXPECT_EQ(noClip.Persist(0, &archive), E_FAIL);
}

TEST(EventWithoutEngine, AudioEventsHaveNoClip) {
  CEvent e(4);
  EXPECT_EQ(e.GetAudEvent(), nullptr);
  CEvent copy(e);
  EXPECT_EQ(copy.GetAudEvent(), nullptr);
  CXTime length;
  e.ComputeDuration(&length, 1);
  EXPECT_TRUE(length.IsZero());
}

// ---- shapes made on the active sequence ----

TEST(Event, ShapeEventsTakeTheActiveSequencesTimeServer) {
  EXPECT_EQ(CEvent(10).GetShape(), nullptr);  // no active sequence
  Server server;
  FakeSeqServices seq(server);
  SetSeqTimeServices(&seq);
  kv::midi::SetTransportServices(&seq);
  CEvent shape(10);
  kv::midi::SetTransportServices(nullptr);
  SetSeqTimeServices(nullptr);
  ASSERT_NE(shape.GetShape(), nullptr);
  EXPECT_EQ(shape.GetShape()->GetStart().GetConverter(), static_cast<ITimeConvert*>(server.p));
}

// ---- persistence ----

// One event of each stored kind, with non-default contents.
std::vector<CEvent> SampleEvents(ITimeConvert* converter) {
  std::vector<CEvent> events;
  auto add = [&](CEvent e, TIME tick) {
    e.SetXTime(tick);
    events.push_back(std::move(e));
  };
  CEvent note(0x93);
  note.SetDataByte(0, 61 | 128);
  note.SetVelocity(100);
  note.SetDuration(123456);
  note.SetDataWord2(0xABCD);
  add(std::move(note), 10);
  add(CEvent(0xA1, 62, 33), 11);
  add(CEvent(0xB2, 7, 99), 12);
  add(CEvent(0xC3, 300, 12), 13);
  add(CEvent(0xD4, 44), 14);
  add(CEvent(0xE5, 12345), 15);
  add(CEvent(0x66, 300, 1000), 16);
  CEvent nrpn(0x77, 16383, 9);
  nrpn.SetCtrlVal(9, 1);
  add(std::move(nrpn), 17);
  add(CEvent(0xF0, 513), 18);
  add(CEvent(9, 65535), 19);
  add(CEvent(1, "text"), 20);
  add(CEvent(2, "lyric"), 21);
  add(CEvent(3, ""), 22);
  add(CEvent(5, "dolce"), 23);
  CEvent hairpin(6);
  hairpin.SetHairpinDirection(0);
  hairpin.SetDuration(77);
  add(std::move(hairpin), 24);
  CEvent chord(7, "Dm");
  chord.SetChordStringCount(3);
  chord.SetChordFinger(0, 1);
  chord.SetChordFret(0, 5);
  chord.SetChordFret(2, 0);
  add(std::move(chord), 25);
  const BYTE sysx[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  add(CEvent(8, sysx, 6), 26);
  CEvent shape(0);
  shape.SetKind(10, converter);
  shape.GetShape()->SetCurve(kCurveSmooth);
  shape.GetShape()->SetEndValue(0.25);
  shape.GetShape()->SetDuration(CXTime(converter, TIME{480}));
  shape.GetShape()->SetTag(3);
  add(std::move(shape), 27);
  add(CEvent(0), 28);
  return events;
}

void ExpectSameEvent(const CEvent& a, const CEvent& b) {
  SCOPED_TRACE(testing::Message() << "kind " << std::hex << int(a.GetKindByte()));
  EXPECT_EQ(a.GetKindByte(), b.GetKindByte());
  EXPECT_EQ(a.GetRawTime().bits, b.GetRawTime().bits);
  EXPECT_EQ(a.GetSecondValue(), b.GetSecondValue());
  EXPECT_STREQ(a.GetText(), b.GetText());
  if (!a.HasPayload() || a.GetKind() == CEvent::kHairpin) {
    EXPECT_EQ(DataBytes(a), DataBytes(b));
  }
  ASSERT_EQ(a.GetSysxLength(), b.GetSysxLength());
  if (a.GetSysxLength() > 0) {
    EXPECT_EQ(std::memcmp(a.GetSysxBytes(), b.GetSysxBytes(), a.GetSysxLength()), 0);
  }
  ASSERT_EQ(a.GetChordStringCount(), b.GetChordStringCount());
  for (int i = 0; i < a.GetChordStringCount(); ++i) {
    EXPECT_EQ(a.GetChordFinger(i), b.GetChordFinger(i));
    EXPECT_EQ(a.GetChordFret(i), b.GetChordFret(i));
  }
  ASSERT_EQ(a.GetShape() == nullptr, b.GetShape() == nullptr);
  if (const CShapeEvent* s = a.GetShape()) {
    const CShapeEvent* t = b.GetShape();
    EXPECT_EQ(s->GetStoredDuration().GetValue().bits, t->GetStoredDuration().GetValue().bits);
    EXPECT_EQ(s->GetStartValue(), t->GetStartValue());
    EXPECT_EQ(s->GetEndValueField(), t->GetEndValueField());
    EXPECT_EQ(s->GetCurve(), t->GetCurve());
    EXPECT_EQ(s->GetTag(), t->GetTag());
  }
}

TEST(EventPersist, EveryKindRoundTrips) {
  Server server;
  for (CEvent& e : SampleEvents(server)) {
    const Bytes bytes = Store(e);
    CEvent loaded(1, "old contents");  // loading replaces whatever the record held
    ASSERT_EQ(Load(loaded, bytes), S_OK) << Hex(bytes);
    loaded.SetShapeConverter(server);
    ExpectSameEvent(e, loaded);
  }
}

TEST(EventPersist, StoredFormsKeepTheirFieldOrderAndWidths) {
  struct Row {
    CEvent event;
    Bytes afterKind;
  };
  CEvent note(0x91);
  note.SetDataByte(0, 60);
  note.SetVelocity(100);
  note.SetDuration(0x01020304);
  note.SetDataWord2(0x0506);
  const Row rows[] = {
      {std::move(note), {60, 100, 4, 3, 2, 1, 6, 5}},
      {CEvent(0xC0, 0x0102, 9), {2, 1, 9, 0}},  // bank word first
      {CEvent(0xD0, 44), {44}},
      {CEvent(0x60, 300, 1000), {2, 44, 7, 104}},
      {CEvent(0xF0, 0x0201), {1, 2}},
      {CEvent(1, "abc"), {4, 0, 0, 0, 'a', 'b', 'c', 0}},
      {CEvent(1, ""), {0, 0, 0, 0}},
      {CEvent(6), {1, 0xC0, 3, 0, 0}},
      {CEvent(0), {}},
  };
  for (const Row& r : rows) {
    CEvent e(r.event);
    e.SetXTime(1);
    Bytes expected;
    kvtest::Put(expected, XTimeValue::FromUTicks(kUTicksPerTick).bits, 8);
    expected.push_back(e.GetKindByte());
    expected.insert(expected.end(), r.afterKind.begin(), r.afterKind.end());
    EXPECT_EQ(Hex(Store(e)), Hex(expected));
  }
  const BYTE sysx[] = {0xF0, 0x01, 0xF7};
  CEvent data(8, sysx, 3);
  const Bytes stored = Store(data);
  EXPECT_EQ(Hex(Bytes(stored.begin() + 9, stored.end())), Hex({4, 0, 0, 0, 3, 0xF0, 0x01, 0xF7}));
}

TEST(EventPersist, SysxDataGetsItsEndByteOnLoad) {
  auto stored = [](std::uint32_t size, Bytes block) {
    Bytes bytes;
    kvtest::Put(bytes, 0, 8);
    bytes.push_back(8);
    kvtest::Put(bytes, size, 4);
    bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
  };
  CEvent e;
  ASSERT_EQ(Load(e, stored(5, {4, 0xF0, 0x7E, 0x7F, 0x09})), S_OK);
  ASSERT_EQ(e.GetSysxLength(), 4);
  EXPECT_EQ(Hex(Bytes(e.GetSysxBytes(), e.GetSysxBytes() + 5)), Hex({0xF0, 0x7E, 0x7F, 0x09, 0xF7}));

  ASSERT_EQ(Load(e, stored(4, {3, 0xF0, 0x01, 0xF7})), S_OK);
  EXPECT_EQ(e.GetSysxLength(), 3);
  EXPECT_EQ(Hex(Bytes(e.GetSysxBytes(), e.GetSysxBytes() + 3)), Hex({0xF0, 0x01, 0xF7}));

  for (std::uint32_t size : {0u, 1u}) {
    ASSERT_EQ(Load(e, stored(size, {})), S_OK);
    EXPECT_EQ(e.GetSysxBytes(), nullptr);
  }

  struct Bad {
    std::uint32_t size;
    Bytes block;
    HRESULT hr;
  };
  Bytes longBlock(300, 0);
  longBlock[0] = 255;
  const Bad bad[] = {
      {300, longBlock, PERSIST_E_BADCONTENT},      // above the length byte's reach
      {5, {7, 1, 2, 3, 4}, PERSIST_E_BADCONTENT},  // disagrees with its length byte
      {5, {4, 1, 2}, STG_E_READFAULT},             // more than what remains
      {0xFFFFFFFFu, {4, 1, 2, 3, 4}, PERSIST_E_BADCONTENT},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(Load(e, stored(b.size, b.block)), b.hr) << b.size;
    EXPECT_EQ(e.GetSysxBytes(), nullptr);
  }
}

TEST(EventPersist, TruncatedRecordsFailAtEverySplitPoint) {
  Server server;
  for (CEvent& e : SampleEvents(server)) {
    const Bytes bytes = Store(e);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      CEvent loaded(7, "x");
      EXPECT_TRUE(FAILED(Load(loaded, Bytes(bytes.begin(), bytes.begin() + cut))))
          << "kind " << std::hex << int(e.GetKindByte()) << " cut " << std::dec << cut;
      CEvent copy(loaded);  // whatever was read is a consistent record
    }
  }
}

TEST(EventPersist, DamagedChordsAreRefused) {
  Bytes bytes;
  kvtest::Put(bytes, 0, 8);
  bytes.push_back(7);
  kvtest::Put(bytes, 2, 4);
  kvtest::PutBytes(bytes, {'C', 0});
  Bytes negative = bytes;
  kvtest::Put(negative, 0xFFFFFFFFu, 4);
  Bytes huge = bytes;
  kvtest::Put(huge, 0x10000000u, 4);
  CEvent e;
  EXPECT_EQ(Load(e, negative), PERSIST_E_BADCONTENT);
  EXPECT_EQ(Load(e, huge), STG_E_READFAULT);
}

TEST(EventPersist, UnknownVersionsAndShapesWithoutSegments) {
  CEvent e(0x90);
  KVComPtr<IStream> stream = kvtest::StreamOf({});
  CPersistArchive archive(stream, TRUE, TRUE);
  EXPECT_EQ(e.Persist(1, &archive), PERSIST_E_UNKNOWNVERSION);

  CEvent shape(10);  // made with no active sequence: no segment
  ASSERT_EQ(shape.GetShape(), nullptr);
  const Bytes bytes = Store(shape);
  EXPECT_EQ(bytes.size(), 9u + 37u);  // a default segment keeps the record readable
  CEvent loaded;
  ASSERT_EQ(Load(loaded, bytes), S_OK);
  ASSERT_NE(loaded.GetShape(), nullptr);
  EXPECT_EQ(loaded.GetShape()->GetCurve(), kCurveJump);
  EXPECT_EQ(loaded.GetShape()->GetStart().GetConverter(), nullptr);
}

}  // namespace
