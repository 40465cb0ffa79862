// The audio and MIDI track strips against the installed automation server: the factories'
// controls and connections, the sends and their values from older files, the input meter's saved
// record (read back by an independent decoder, cut and damaged), the layouts by detail level and
// the switch of the meter between output and record input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "audio/mix/fxbus.h"
#include "audio/mix/ivumeter.h"
#include "audio/mix/trackparams.h"
#include "base/ui/uiservices.h"
#include "core/fadertaper.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/xtime.h"
#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"
#include "platform/mfc/memfile.h"
#include "core/audiobus.h"
#include "platform/ui/menu.h"
#include "platform/ui/recorder.h"
#include "audio/base/audseqdoc.h"
#include "audio/base/audtrack.h"
#include "testing/auddocservices_stub.h"
#include "testing/fxbus_fake.h"
#include "testing/tempdir.h"
#include "testing/vumeter_fake.h"
#include "views/trackview/strips/tvaudiotrackstrip.h"
#include "views/trackview/strips/tvmiditrackstrip.h"
#include "views/trackview/tvbaseview.h"
#include "views/trackview/tvstate.h"
#include "control_fixture.h"

namespace controltest {
namespace {

double ParameterValue(CTVControl* control) {
  double value = -1.0;
  if (control->GetConnection() != nullptr) control->GetConnection()->GetCurrentValue(&value);
  return value;
}

// A pane that only answers the frame's detail level.
class LevelPane : public CTVBaseView {
 public:
  LevelPane() : CTVBaseView(0) {}
  CTVStateManager* GetStateManager() const override { return const_cast<CTVStateManager*>(&states); }
  int GetDetailLevel() const override { return level; }
  CTVStateManager states;
  int level = 1;
};

kvtest::VUMeterFake g_output, g_input;
int g_lastLocation = -1;
LONG TestMeters(CAudDocument*, int location, int, IVUMeter** out) {
  g_lastLocation = location;
  kvtest::VUMeterFake* meter = location == 3 ? &g_input : &g_output;
  meter->AddRef();
  *out = meter;
  return S_OK;
}

class TrackStripTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    kv::app::InstallUiServices();
    buses.factory.aux = 0;
    kv::audio::SetFxBusServices(&buses);
    CTVControl::SetFontMetricsForTesting(13, 6);
    CTrack::Create(seq, 0, -1);  // audio
    CTrack::Create(seq, 1, 0);   // MIDI
    CTrack::Create(seq, 2, -1);  // audio
  }
  void TearDown() override {
    audio.reset();
    midi.reset();
    CTVAudioTrackStrip::SetMeterSourceForTesting(nullptr);
    kv::audio::SetFxBusServices(nullptr);
    ControlTest::TearDown();
  }
  static void Resize(CTVStripBase* strip, int width, int height) {
    const SIZE size{width, height};
    strip->SetSize(&size, kSizeUser);
    strip->SetStripRect(width, height);
  }
  CTVAudioTrackStrip* Audio(int index = 0, int width = 600) {
    audio = std::make_unique<CTVAudioTrackStrip>(&pane, seq->GetTrack(index), index, doc.get());
    Resize(audio.get(), width, 200);
    audio->BuildControls(width);
    return audio.get();
  }
  CTVMidiTrackStrip* Midi(int width = 600) {
    midi = std::make_unique<CTVMidiTrackStrip>(&pane, seq->GetTrack(1), 1, doc.get());
    Resize(midi.get(), width, 200);
    midi->BuildControls(width);
    return midi.get();
  }
  std::vector<BYTE> Saved(CTVStripBase* strip) {
    CMemFile file;
    strip->SaveState(&file);
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
  }
  // Loads bytes into the strip; the position afterwards.
  static ULONGLONG Load(CTVStripBase* strip, std::vector<BYTE> bytes) {
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
    strip->LoadState(&file);
    const ULONGLONG at = file.GetPosition();
    file.Detach();
    return at;
  }

  kvtest::AuxBuses buses;
  LevelPane pane;
  std::unique_ptr<CTVAudioTrackStrip> audio;
  std::unique_ptr<CTVMidiTrackStrip> midi;
};

// ---- the factories ----

TEST_F(TrackStripTest, TheAudioFactoryMakesEachKindWithItsMaskIdentityAndConnection) {
  CTVAudioTrackStrip* strip = Audio(2);
  struct Row {
    const GUID* kind;
    int index;
    DWORD mask;
    const GUID* controlGuid;
    bool connected;  // a value connection (the placeholders are not automatable)
    bool bound;      // any connection
    double neutralValue;  // the parameter's value before anyone moved it
  };
  const Row rows[] = {
      {&GUID_ParamGain, 0, 1, &GUID_TVVolumeControl, true, true, 101.0 / 127.0},
      {&GUID_ParamPan, 0, 1, &GUID_TVPanControl, true, true, 0.5},
      {&GUID_ParamAuxSendPan, 1, 2, nullptr, true, true, 0.5},
      {&GUID_TVTrimKind, 0, 1, &GUID_TVTrimControl, false, false, -1},
      // No engine track: not in phase.
      {&GUID_TVPhaseKind, 0, 1, nullptr, false, true, 0.0},
      {&GUID_ParamAuxSendGain, 1, 2, nullptr, true, true, 0.0},
      {&GUID_TVSendEnableKind, 1, 2, nullptr, false, true, 0.0},
      {&GUID_TVSendPrePostKind, 1, 2, nullptr, false, true, 0.0},
      {&GUID_TVInterleaveKind, 0, 2, nullptr, false, true, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(GetNamedGuidName(row.kind).GetString());
    std::unique_ptr<CTVControl> control(strip->CreateControl(row.kind, strip, row.index));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetLevelMask(), row.mask);
    EXPECT_TRUE(control->GetControlGuid() == (row.controlGuid != nullptr ? *row.controlGuid : GUID_NULL));
    EXPECT_TRUE(control->IsParameterType(row.kind));
    EXPECT_EQ(control->GetParameterNumber(), static_cast<DWORD>(row.index));
    EXPECT_EQ(control->IsConnected() ? true : false, row.connected);
    EXPECT_EQ(control->GetConnection() != nullptr, row.bound);
    if (!row.bound) continue;
    EXPECT_EQ(NameOf(control.get()), "Konsole-Spurmodul 2");
    GUID container{};
    INT number = 0;
    ASSERT_EQ(control->GetConnection()->GetContainerAttributes(&container, &number, nullptr), S_OK);
    EXPECT_TRUE(container == CONTAINER_TRACK);
    EXPECT_EQ(number, 2);
    EXPECT_NEAR(ParameterValue(control.get()), row.neutralValue, 1e-6);
  }
  const GUID unknown{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const size_t before = strip->GetControls().size();
  EXPECT_EQ(strip->CreateControl(&unknown, strip, 0), nullptr);
  EXPECT_EQ(strip->GetControls().size(), before) << "nothing added";
}

// A project whose only setting of a parameter is an envelope rising from `from` at tick 0: the
// envelope stream of track `index` (*made), bound to its group as a loaded project has it.
void RisingEnvelope(CSeq* seq, int index, const GUID& parameter, ULONG number, double from, CStream** made) {
  CStream* stream = CStream::Create(seq->GetTrack(index), 1, CStream::kClipStream);
  *made = stream;
  ITimeConvert* converter = seq->GetTimeConverter();
  stream->SetLength(CXTime(converter, TIME{7680}));
  CShapeEvent* shape = CShapeEvent::Create(converter);
  shape->SetStart(CXTime(converter, TIME{0}));
  shape->SetDuration(CXTime(converter, TIME{3840}));
  shape->SetStartValue(from);
  shape->SetEndValue(1.0);
  shape->SetCurve(kCurveLinear);
  CEvent event(*shape);
  CShapeEvent::Destroy(shape);
  ASSERT_TRUE(stream->InsertEventAt(0, &event));
  GUID type = parameter;
  ASSERT_EQ(stream->SetEnvelopeTarget(&CONTAINER_TRACK, index, &GUID_NULL, &type, number, &CATEGORY_MIXER,
                                      &GUID_NULL, FALSE),
            S_OK);
  ASSERT_EQ(stream->GetEnvelopeConnection()->BindToConnectionGroup(), S_OK);
}

// The control's value within its range, 0..1.
double Normalised(CTVControl* control) {
  float low = 0.0f, high = 1.0f;
  control->GetRange(&low, &high);
  return (control->GetValue() - low) / (high - low);
}

// Stopped at tick 0: a control whose parameter has only an envelope opens at the envelope's value
// there; a value set after the envelope was bound is the parameter's own and stays.
TEST_F(TrackStripTest, StripsOverAnEnvelopeOpenAtTheEnvelopesValueUnlessAValueWasSet) {
  CTrack::Create(seq, 3, -1);
  CTrack::Create(seq, 4, -1);
  struct Row {
    int track;  // 1: the MIDI track
    const GUID* kind;
    ULONG number;
    double from;
    double set;  // negative: nothing set
  };
  const Row rows[] = {{0, &GUID_ParamGain, 0, 0.2, -1},
                      {2, &GUID_ParamGain, 0, 0.9, -1},
                      {3, &GUID_ParamPan, 0, 0.1, -1},
                      {4, &GUID_ParamGain, 0, 0.2, 0.65},
                      {1, &GUID_ConnTypeMidiController, 7, 0.3, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.track);
    CStream* stream = nullptr;
    RisingEnvelope(seq, row.track, *row.kind, row.number, row.from, &stream);
    if (HasFatalFailure()) return;
    if (row.set >= 0) {
      kv::ComPtr<IParamConnectionGroup> group;
      ASSERT_EQ(stream->GetEnvelopeConnection()->GetConnectionGroup(&group), S_OK);
      ASSERT_EQ(group->Notify(nullptr, row.set), S_OK);
    }
    CTVControl* control = nullptr;
    if (row.track == 1) {
      control = Midi()->GetVolumeControl();
    } else {
      CTVAudioTrackStrip* strip = Audio(row.track);
      control = *row.kind == GUID_ParamGain ? static_cast<CTVControl*>(strip->GetVolumeControl())
                                            : static_cast<CTVControl*>(strip->GetPanControl());
    }
    ASSERT_NE(control, nullptr);
    EXPECT_NEAR(Normalised(control), row.set >= 0 ? row.set : row.from, 1e-6);
  }
}

TEST_F(TrackStripTest, TheMidiFactoryMakesTheFourControllersAndNothingForOthers) {
  CTVMidiTrackStrip* strip = Midi();
  struct Row {
    int controller;
    DWORD mask;
    const char* parameter;
    double value;
  };
  const Row rows[] = {{7, 1, "Lautstärkeregler", 101.0 / 127.0},
                      {10, 1, "Pan-Knopf", 0.5},
                      {93, 2, "MIDI-Chorus-Regler", 0.0},
                      {91, 2, "MIDI-Hall-Regler", 0.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.controller);
    std::unique_ptr<CTVControl> control(strip->CreateControl(&GUID_ConnTypeMidiController, strip, row.controller));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetLevelMask(), row.mask);
    EXPECT_TRUE(control->IsConnected());
    EXPECT_EQ(control->GetParameterNumber(), static_cast<DWORD>(row.controller));
    EXPECT_EQ(NameOf(control.get()), "Konsole-Spurmodul 1");
    LPWSTR name = nullptr;
    ASSERT_EQ(control->GetConnection()->GetParameterName(&name), S_OK);
    EXPECT_EQ(kv::Utf16ToUtf8(name), row.parameter);
    CoTaskMemFree(name);
    EXPECT_NEAR(ParameterValue(control.get()), row.value, 1e-6);
  }
  EXPECT_EQ(strip->CreateControl(&GUID_ConnTypeMidiController, strip, 64), nullptr);
  // The built strip: labels of chorus and reverb, the unconnected fields.
  CString label;
  strip->GetChorusControl()->GetLabel(label);
  EXPECT_STREQ(label, "Chr");
  strip->GetReverbControl()->GetLabel(label);
  EXPECT_STREQ(label, "Hall");
  EXPECT_EQ(strip->GetBankControl()->GetConnection(), nullptr);
  EXPECT_EQ(strip->GetKeyBox()->GetLevelMask(), 2u);
  EXPECT_EQ(strip->GetPortControl().GetLevelMask(), 1u);
}

// ---- sends ----

TEST_F(TrackStripTest, SendsComeInFoursPerAuxBusAndOlderFilesFillTheirValues) {
  EXPECT_TRUE(Audio()->GetSendControls().empty()) << "no aux buses, no sends";

  buses.factory.aux = 17;
  seq->SetFileVersion("9.0.0.1");
  CXStrip& mixer = seq->GetTrack(0)->GetStrip();
  mixer.m_aAuxSendLevel[0] = 127;
  mixer.m_aAuxSendPan[0] = 64;
  mixer.m_aAuxSendLevel[1] = 200;
  mixer.m_aAuxSendPan[1] = 300;  // outside the stored range: clamped
  CTVAudioTrackStrip* strip = Audio();
  const auto& sends = strip->GetSendControls();
  ASSERT_EQ(sends.size(), 68u);
  EXPECT_NE(dynamic_cast<CTVAuxEnableButton*>(sends[0]), nullptr);
  EXPECT_NE(dynamic_cast<CTVAuxControl*>(sends[1]), nullptr);
  EXPECT_NE(dynamic_cast<CTVAuxPanControl*>(sends[2]), nullptr);
  EXPECT_NE(dynamic_cast<CTVAuxPrePostButton*>(sends[3]), nullptr);
  EXPECT_NEAR(ParameterValue(sends[1]), 101.0 / 127.0, 1e-6);
  EXPECT_NEAR(ParameterValue(sends[2]), 0.5, 1e-6);
  EXPECT_NEAR(ParameterValue(sends[5]), 101.0 / 127.0, 1e-6) << "a level of 200 gives unity";
  EXPECT_NEAR(ParameterValue(sends[6]), 1.0, 1e-6);
  // Aux bus 16 has no stored settings: its send keeps its neutral values.
  EXPECT_NEAR(ParameterValue(sends[64 + 1]), 0.0, 1e-6);
  EXPECT_NEAR(ParameterValue(sends[64 + 2]), 0.5, 1e-6);

  // A strip made again (the pane rebuilds its strips) leaves what the user set since; another
  // member (the engine's side) keeps the parameter's group meanwhile.
  Observe(GUID_ParamAuxSendGain, 0, 0);
  ASSERT_EQ(sends[1]->NotifyConnection(0.25), S_OK);
  CTVAudioTrackStrip* again = Audio();
  EXPECT_NEAR(ParameterValue(again->GetSendControls()[1]), 0.25, 1e-6);
}

TEST_F(TrackStripTest, ANewerProjectImportsNoSendValues) {
  buses.factory.aux = 1;
  seq->SetFileVersion("10.0.0.0");
  seq->GetTrack(0)->GetStrip().m_aAuxSendLevel[0] = 127;
  seq->GetTrack(0)->GetStrip().m_aAuxSendPan[0] = 0;
  CTVAudioTrackStrip* strip = Audio();
  ASSERT_EQ(strip->GetSendControls().size(), 4u);
  EXPECT_NEAR(ParameterValue(strip->GetSendControls()[1]), 0.0, 1e-6);
  EXPECT_NEAR(ParameterValue(strip->GetSendControls()[2]), 0.5, 1e-6);
}

// ---- layouts ----

TEST_F(TrackStripTest, TheAudioLayoutShowsTheMainControlsAtLevelZeroAndKeepsSendGroupsTogether) {
  buses.factory.aux = 2;
  pane.level = 0;
  CTVAudioTrackStrip* strip = Audio(0, 420);
  strip->LayoutControls();
  EXPECT_TRUE(strip->GetVolumeControl()->IsVisible());
  EXPECT_TRUE(strip->GetPanControl()->IsVisible());
  EXPECT_TRUE(strip->GetEffectBin().IsVisible());
  EXPECT_FALSE(strip->GetTrimControl()->IsVisible());
  EXPECT_FALSE(strip->GetInputControl().IsVisible());
  EXPECT_FALSE(strip->GetPhaseButton()->IsVisible());
  for (CTVControl* send : strip->GetSendControls()) EXPECT_FALSE(send->IsVisible());

  pane.level = 1;
  for (int width : {420, 300, 700}) {
    SCOPED_TRACE(width);
    Resize(strip, width, 400);
    strip->LayoutControls();
    const auto& sends = strip->GetSendControls();
    ASSERT_EQ(sends.size(), 8u);
    for (size_t group = 0; group < 2; ++group) {
      const int top = sends[group * 4]->GetRect().top;
      for (size_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(sends[group * 4 + i]->IsVisible());
        EXPECT_EQ(sends[group * 4 + i]->GetRect().top, top) << "a group on one row";
        EXPECT_EQ(sends[group * 4 + i]->GetRect().left, sends[group * 4 + i - 1]->GetRect().right)
            << "no gap inside a group";
      }
    }
    SIZE bin{};
    strip->GetEffectBin().GetSize(&bin);
    EXPECT_EQ(bin.cx, 5 * CTVStripBase::kGapX + 6 * CTVControl::GetEightCharWidth()) << "six cells wide";
  }
}

TEST_F(TrackStripTest, TheMidiLayoutOrdersItsRowsByDetailLevel) {
  pane.level = 0;
  CTVMidiTrackStrip* strip = Midi(900);
  strip->LayoutControls();
  const auto& order = strip->GetLayoutMgr().GetLayoutList();
  auto placed = [&](CTVControl* c) { return std::find(order.begin(), order.end(), c) != order.end(); };
  for (CTVControl* c : {static_cast<CTVControl*>(strip->GetVolumeControl()),
                        static_cast<CTVControl*>(strip->GetPanControl()),
                        static_cast<CTVControl*>(&strip->GetPortControl())})
    EXPECT_TRUE(c->IsVisible() && placed(c));
  for (CTVControl* c : {static_cast<CTVControl*>(strip->GetVelocityControl()),
                        static_cast<CTVControl*>(strip->GetChannelControl()),
                        static_cast<CTVControl*>(strip->GetBankControl()),
                        static_cast<CTVControl*>(&strip->GetInputControl()),
                        static_cast<CTVControl*>(&strip->GetEffectBin()),
                        static_cast<CTVControl*>(strip->GetChorusControl())})
    EXPECT_FALSE(c->IsVisible());
  auto at = [&](CTVControl* c) { return std::find(order.begin(), order.end(), c) - order.begin(); };
  // Reading order: the port comes last, after the volume and pan.
  EXPECT_EQ(at(&strip->GetPortControl()), static_cast<long>(order.size()) - 1);

  pane.level = 1;
  strip->LayoutControls();
  EXPECT_LT(at(&strip->GetPortControl()), at(strip->GetVolumeControl())) << "routing first";
  EXPECT_LT(at(&strip->GetInputControl()), at(&strip->GetPortControl()));
  EXPECT_LT(at(&strip->GetPortControl()), at(strip->GetChannelControl()));
  EXPECT_LT(at(strip->GetChannelControl()), at(strip->GetBankControl())) << "channel, bank, patch";
  EXPECT_LT(at(strip->GetBankControl()), at(strip->GetPatchControl()));
  EXPECT_LT(at(strip->GetPatchControl()), at(strip->GetVolumeControl()));
  EXPECT_LT(at(&strip->GetEffectBin()), at(strip->GetChorusControl()));
  SIZE bin{};
  strip->GetEffectBin().GetSize(&bin);
  const int w = CTVControl::GetEightCharWidth();
  EXPECT_EQ(bin.cx, 5 * CTVStripBase::kGapX + 6 * w) << "never wider than six cells";
  Resize(strip, 120, 400);
  strip->LayoutControls();
  strip->GetEffectBin().GetSize(&bin);
  EXPECT_EQ(bin.cx, 4 * CTVStripBase::kGapX + 5 * w) << "never narrower than five";
}

// ---- the input meter's record ----

TEST_F(TrackStripTest, TheRecordIsReadByAnIndependentDecoderAndAheadOfTheStripBlock) {
  CTVAudioTrackStrip* strip = Audio();
  strip->SetInputMeterRange(42);
  strip->SetInputMeterEnable(3);
  strip->SetInputMeterOptions(2);
  strip->SetInputMeterShown(FALSE, FALSE);
  const std::vector<BYTE> bytes = Saved(strip);
  ASSERT_EQ(bytes.size(), 44u + 64u);
  kvtest::TempDir dir;
  const std::string data = dir.File("strip.bin");
  std::ofstream(data, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 44 + 64);
  const std::string script = dir.File("decode.py");
  std::ofstream(script) << "import struct, sys, uuid\n"
                           "b = open(sys.argv[1], 'rb').read()\n"
                           "tag = uuid.UUID(bytes_le=b[:16])\n"
                           "v, n, o, l, r, e, s = struct.unpack('<iIiiiii', b[16:44])\n"
                           "nxt = uuid.UUID(bytes_le=b[44:60])\n"
                           "print(str(tag).upper(), v, n, o, l, r, e, s, str(nxt).upper(), len(b) - 44)\n";
  std::string out;
  ASSERT_TRUE(RunPython(script, data, &out)) << out;
  EXPECT_EQ(out, "04D97F37-FF80-4B25-9C24-1C3A620D275B 3 20 2 3 42 3 0 B45CF1C0-7CB2-11D4-9CD2-0050DAC9CAC1 64\n");

  CTVAudioTrackStrip* again = Audio();
  EXPECT_EQ(Load(again, bytes), bytes.size());
  EXPECT_EQ(again->GetInputMeterRange(), 42);
  EXPECT_EQ(again->GetInputMeterMode(), 3);
  EXPECT_EQ(again->GetInputMeterStyle(), 2);
  EXPECT_FALSE(again->IsInputMeterShown());
}

TEST_F(TrackStripTest, OlderShorterAndForeignRecordsApplyOnlyWhatTheyHold) {
  CTVAudioTrackStrip* strip = Audio();
  strip->SetInputMeterRange(24);
  strip->SetInputMeterShown(FALSE, FALSE);
  const std::vector<BYTE> saved = Saved(strip);
  auto with = [&](std::int32_t version, std::uint32_t size) {
    std::vector<BYTE> b = saved;
    std::memcpy(&b[16], &version, 4);
    std::memcpy(&b[20], &size, 4);
    return b;
  };
  // Version 2: the four settings, the shown flag kept; the skipped byte lands on the strip block.
  CTVAudioTrackStrip* fresh = Audio();
  EXPECT_EQ(Load(fresh, with(2, 20)), saved.size());
  EXPECT_EQ(fresh->GetInputMeterRange(), 24);
  EXPECT_TRUE(fresh->IsInputMeterShown());
  // Version 1: skipped by its size.
  fresh = Audio();
  EXPECT_EQ(Load(fresh, with(1, 20)), saved.size());
  EXPECT_EQ(fresh->GetInputMeterRange(), 60);
  // A smaller size: only the whole fields inside it (options and location of 12 bytes... 2).
  std::vector<BYTE> shorter = with(3, 9);
  fresh = Audio();
  fresh->SetInputMeterRange(78);
  const ULONGLONG at = Load(fresh, shorter);
  EXPECT_EQ(fresh->GetInputMeterRange(), 78) << "the range lies outside the payload";
  EXPECT_LT(at, saved.size()) << "the strip block is not where a size of 9 points";
  // A size reaching past the data: refused, the position restored, nothing applied.
  fresh = Audio();
  EXPECT_EQ(Load(fresh, with(3, 1000)), 0u);
  EXPECT_EQ(fresh->GetInputMeterRange(), 60);
  // Another tag: the position stays, the strip block reader finds its own tag there.
  std::vector<BYTE> foreign(saved.begin() + 44, saved.end());
  fresh = Audio();
  EXPECT_EQ(Load(fresh, foreign), foreign.size());
  EXPECT_EQ(fresh->GetInputMeterRange(), 60);
}

TEST_F(TrackStripTest, CutAndDamagedRecordsNeverReadPastTheData) {
  CTVAudioTrackStrip* strip = Audio();
  const std::vector<BYTE> saved = Saved(strip);
  for (size_t cut = 0; cut < saved.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::vector<BYTE> part(saved.begin(), saved.begin() + static_cast<long>(cut));
    EXPECT_LE(Load(strip, part), cut);
  }
  std::mt19937 random(112);
  for (int round = 0; round < 300; ++round) {
    std::vector<BYTE> damaged = saved;
    for (int k = 0; k < 3; ++k) damaged[random() % 28] = static_cast<BYTE>(random());
    EXPECT_LE(Load(strip, damaged), damaged.size());
  }
}

// ---- meters ----

TEST_F(TrackStripTest, ArmingSwitchesToTheInputMeterAndDisarmingBack) {
  CTVAudioTrackStrip::SetMeterSourceForTesting(&TestMeters);
  CTrack* track = seq->GetTrack(0);
  track->GetStrip().SetInput(0);
  CTVAudioTrackStrip* strip = Audio();
  strip->SetMeterLocation(2);
  ASSERT_EQ(strip->GetMeterSource(), &g_output);
  EXPECT_EQ(g_lastLocation, 2);
  strip->SetInputMeterEnable(7);

  track->GetStrip().SetArm(1);
  strip->SetArmed(TRUE, TRUE);
  EXPECT_EQ(g_lastLocation, 3) << "the record input's metering point";
  EXPECT_EQ(strip->GetInputMeter(), &g_input);
  EXPECT_EQ(g_input.modes, 7u);
  IVUMeter* shown = strip->GetVUMeter();
  EXPECT_EQ(shown, &g_input);
  if (shown != nullptr) shown->Release();

  track->GetStrip().SetArm(0);
  strip->SetArmed(FALSE, TRUE);
  shown = strip->GetVUMeter();
  EXPECT_EQ(shown, &g_output);
  if (shown != nullptr) shown->Release();
  // The record meter is let go when it is hidden.
  track->GetStrip().SetArm(1);
  strip->SetArmed(TRUE, TRUE);
  strip->SetInputMeterShown(FALSE, FALSE);
  EXPECT_EQ(strip->GetInputMeter(), nullptr);
  EXPECT_EQ(g_input.modes, 0u);
  audio.reset();
  EXPECT_EQ(g_input.refs, 1) << "every reference given back";
  EXPECT_EQ(g_output.refs, 1);
}

TEST_F(TrackStripTest, TheMidiMenuGreysTheMeterCommandsAndTheAudioMenuChecksItsOwn) {
  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_STRING, CTVAudioTrackStrip::kCmdShowRecordMeter, "Au&fnahmepegel zeigen");
  menu.AppendMenu(MF_STRING, CTVAudioTrackStrip::kCmdShowPlaybackMeter, "&Wiedergabepegel zeigen");
  Midi()->PrepareStripMenu(&menu, 0, 0);
  for (UINT id : {CTVAudioTrackStrip::kCmdShowRecordMeter, CTVAudioTrackStrip::kCmdShowPlaybackMeter})
    EXPECT_NE(menu.GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED, 0u) << id;
  CMenu other;
  ASSERT_TRUE(other.CreatePopupMenu());
  other.AppendMenu(MF_STRING, CTVAudioTrackStrip::kCmdShowRecordMeter, "Au&fnahmepegel zeigen");
  CTVAudioTrackStrip* strip = Audio();
  strip->PrepareStripMenu(&other, 0, 0);
  EXPECT_NE(other.GetMenuState(CTVAudioTrackStrip::kCmdShowRecordMeter, MF_BYCOMMAND) & MF_CHECKED, 0u);
}


TEST_F(TrackStripTest, TheEngineRebuildReleasesBothMetersAndTheEndTakesTheShownOneAgain) {
  CTVAudioTrackStrip::SetMeterSourceForTesting(&TestMeters);
  CTrack* track = seq->GetTrack(0);
  track->GetStrip().SetInput(0);
  CTVAudioTrackStrip* strip = Audio();
  strip->ConnectMeter();
  ASSERT_EQ(strip->GetMeterSource(), &g_output);
  strip->OnUpdate(28);
  EXPECT_EQ(strip->GetMeterSource(), nullptr);
  EXPECT_EQ(g_output.refs, 1) << "given back while the graph is rebuilt";
  strip->OnUpdate(29);
  EXPECT_EQ(strip->GetMeterSource(), &g_output);

  track->GetStrip().SetArm(1);
  strip->SetArmed(TRUE, TRUE);
  ASSERT_EQ(strip->GetInputMeter(), &g_input);
  strip->OnUpdate(28);
  EXPECT_EQ(strip->GetInputMeter(), nullptr);
  EXPECT_EQ(strip->GetMeterSource(), nullptr);
  strip->OnUpdate(29);
  EXPECT_EQ(strip->GetInputMeter(), &g_input) << "armed: the record input's meter again";
  EXPECT_EQ(strip->GetMeterSource(), nullptr) << "and no output meter while armed";
}

TEST_F(TrackStripTest, OutputChangesAndTheHeaderIcon) {
  CTrack* track = seq->GetTrack(0);
  CTVAudioTrackStrip* strip = Audio();
  EXPECT_EQ(strip->GetOutputBus(), PortToAudioBus(track->GetPort()));
  track->GetStrip().SetPort(-2);
  strip->OnUpdate(7);
  EXPECT_EQ(strip->GetOutputBus(), 1) << "hint 7 reads the output bus again";

  kv::ui::CRecordingDC dc(600, 18);
  strip->EnableDragHandle(TRUE);
  strip->DrawHeaderExtras(&dc);
  EXPECT_EQ(strip->GetDrawnIcon(), 0) << "a track without engine track plays in stereo";
  // An engine track that plays one channel, and then two.
  struct EngineTrack : CAudTrack {
    int interleave = 1;
    int GetPlaybackInterleave() override { return interleave; }
    int SetUserInterleaveMode(int, int) override { return 0; }
    void SetPostFaderSend(int, int) override {}
    int GetPostFaderSend(int) override { return 0; }
  } engine;
  struct Services : kvtest::AudDocumentServicesStub {
    CAudTrack* track = nullptr;
    CAudTrack* GetTrack(CAudDocument*, int, int) override { return track; }
  } services;
  services.track = &engine;
  // The sequence only has to look as if an engine held it: stand-in addresses, taken back
  // before anything else reads them.
  alignas(16) static unsigned char standIn[256];
  CSeqAudBridge* const bridge = seq->m_pAudBridge;
  CAudDocument* const document = seq->m_pAudDoc;
  seq->m_pAudBridge = reinterpret_cast<CSeqAudBridge*>(standIn);
  seq->m_pAudDoc = reinterpret_cast<CAudDocument*>(standIn + 128);
  kv::audio::IAudDocumentServices* const previous = kv::audio::AudDocumentServices();
  kv::audio::SetAudDocumentServices(&services);
  strip->DrawHeaderExtras(&dc);
  const int mono = strip->GetDrawnIcon();
  engine.interleave = 2;
  strip->DrawHeaderExtras(&dc);
  const int stereo = strip->GetDrawnIcon();
  kv::audio::SetAudDocumentServices(previous);
  seq->m_pAudBridge = bridge;
  seq->m_pAudDoc = document;
  EXPECT_EQ(mono, 1) << "a mono engine track draws the mono icon";
  EXPECT_EQ(stereo, 0);
  strip->EnableDragHandle(FALSE);
  strip->DrawHeaderExtras(&dc);
  EXPECT_EQ(strip->GetDrawnIcon(), -1) << "no icon without the drag handle";
}

}  // namespace
}  // namespace controltest
