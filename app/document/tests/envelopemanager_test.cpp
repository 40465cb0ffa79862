// The envelope manager over the real automation server: the catalogue of a track's parameters,
// their names and order, the menus and their ids, new envelopes with their first shape and undo,
// visibility filters, orphans and the kind tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/document/tests/plugin_fakes.h"
#include "app/document/tests/server_doc.h"
#include "app/selection/envelopemanager.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/valuehelpers.h"
#include "app/undo/composite.h"
#include "app/undo/undohistory.h"
#include "audio/engine/fxfactory.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/fxinsert.h"
#include "audio/mix/paramconnection.h"
#include "core/seqaudbridge.h"
#include "platform/com/olestr.h"
#include "platform/media/mediaparams.h"
#include "testing/fxchain_fake.h"
#include "core/event.h"
#include "core/shape.h"
#include "midi/widgetconnection.h"
#include "platform/ui/menu.h"

namespace {

using namespace kv::param;

CEvent NoteAt(TIME tick, int duration) {
  CEvent note(CEvent::kNote);
  note.SetXTime(tick);
  note.SetDataByte(0, 60);
  note.SetVelocity(100);
  note.SetDuration(duration);
  return note;
}

class EnvelopeManagerTest : public kvtest::EnvelopeDocTest {
 protected:
  void TearDown() override {
    for (CWidgetParamConnection* c : connections) {
      c->UnadviseGroup(FALSE);
      c->Release();
    }
    menu.DestroyMenu();
    doc.reset();
  }
  CTrack* Track(int index, int port) {
    CTrack* track = CTrack::Create(seq, index, 0);
    track->SetPort(port);
    return track;
  }
  // A bound connection of the parameter, as the engine or a strip registers one.
  void Connect(const GUID& type, const GUID& container, INT number, const GUID& parameter, ULONG parameterNumber,
               const GUID& category = CATEGORY_MIXER, const GUID& containerGuid = GUID_NULL,
               const GUID& clsid = GUID_NULL, const char* name = nullptr) {
    CWidgetParamConnection* c = nullptr;
    ASSERT_EQ(CWidgetParamConnection::Create(&c, audio->raw), S_OK);
    c->Lock(TRUE);
    ASSERT_EQ(DescribeConnection(c, {type, container, number, containerGuid, category, clsid, parameter,
                                     parameterNumber, name}),
              S_OK);
    c->Lock(FALSE);
    if (name != nullptr) {
      std::u16string own = kv::Utf8ToUtf16(name);
      ASSERT_EQ(c->SetName(own.data()), S_OK);
    }
    ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
    connections.push_back(c);
  }
  // A track envelope of the parameter with one shape, bound to its group.
  CStream* Envelope(CTrack* track, const GUID& parameter, ULONG number, const GUID& container = CONTAINER_TRACK) {
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    EXPECT_EQ(stream->SetEnvelopeTarget(&container, track->GetId(), &GUID_NULL, &parameter, number, &CATEGORY_MIXER,
                                        &GUID_NULL, TRUE),
              S_OK);
    CUndoComposite steps(18314);
    EXPECT_TRUE(manager->InsertInitialShape(stream, &steps));
    return stream;
  }
  // An envelope of a bus parameter on the bus-automation track, with one shape.
  CStream* BusEnvelope(const GUID& container, INT bus, const GUID& parameter) {
    CStream* stream = CStream::Create(doc->GetMainsTrack(), 1, CStream::kClipStream);
    EXPECT_EQ(stream->SetEnvelopeTarget(&container, bus, &GUID_NULL, &parameter, 0, &CATEGORY_MIXER, &GUID_NULL, TRUE),
              S_OK);
    CUndoComposite steps(18314);
    EXPECT_TRUE(manager->InsertInitialShape(stream, &steps));
    return stream;
  }
  // The names of the reassign submenu's items and their check marks.
  std::vector<std::string> ReassignItems(std::vector<bool>* checked = nullptr) {
    std::vector<std::string> out;
    CMenu& sub = manager->GetReassignMenu();
    for (UINT i = 0; i < sub.GetMenuItemCount(); ++i) {
      const UINT id = ::GetMenuItemID(sub.GetSafeHmenu(), static_cast<int>(i));
      CEnvelopeInfo info;
      if (!manager->GetEnvelopeInfo(id, &info)) continue;
      out.push_back(info.strName + (info.pEnvelope != nullptr ? " *" : ""));
      if (checked != nullptr) checked->push_back((::GetMenuState(sub.GetSafeHmenu(), id, MF_BYCOMMAND) & MF_CHECKED) != 0);
    }
    return out;
  }
  // The buses pane's envelope menu of a main bus: each item's text, " +" when it is checked.
  std::vector<std::string> BusMenu(CTrack* mains, int bus) {
    manager->DetachMenus();
    menu.DestroyMenu();
    EXPECT_TRUE(menu.CreatePopupMenu());
    const int count = manager->BuildBusMenu(mains, bus, false, menu.GetSafeHmenu(), CEnvelopeManager::kFirstMenuId);
    EXPECT_EQ(count, static_cast<int>(menu.GetMenuItemCount()));
    std::vector<std::string> items;
    for (UINT i = 0; i < menu.GetMenuItemCount(); ++i) {
      CString text;
      menu.GetMenuString(i, text, MF_BYPOSITION);
      items.push_back(std::string(text.GetString()) + ((menu.GetMenuState(i, MF_BYPOSITION) & MF_CHECKED) ? " +" : ""));
    }
    return items;
  }
  void BuildReassign(CStream* stream) {
    manager->DetachMenus();
    menu.DestroyMenu();
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 33609, "Hüllkurve &zuordnen");
    manager->BuildReassignMenu(stream, &menu, CEnvelopeManager::kFirstReassignId);
  }
  // A MIDI clip of four beats at beat 1.
  CStream* Clip(CTrack* track) {
    CStream* stream = CStream::Create(track, 1, 0);
    CEvent note = NoteAt(0, 3840);
    stream->SetStart(CXTime(seq->GetTimeConverter(), TIME{960}));
    stream->InsertEventAt(0, &note);
    stream->SetLength(CXTime(seq->GetTimeConverter(), TIME{3840}));
    EXPECT_EQ(stream->DetachToNewClip(), S_OK);
    return stream;
  }
  // A new clip of the track with its strength envelope, made by the manager.
  CStream* StrengthEnvelope(CTrack* track) {
    CStream* clip = Clip(track);
    CEnvelopeInfo info;
    info.guidContainerID = CONTAINER_CLIP;
    info.nContainerNum = track->GetId();
    clip->GetClipId(&info.guidContainerGUID);
    info.guidCategoryID = CATEGORY_MIXER;
    info.guidParameterType = kSignedOffset;
    CUndoComposite composite(18314);
    return manager->CreateEnvelope(track, &composite, &info);
  }
  void Build(CTrack* track, const GUID& clip = GUID_NULL, UINT firstId = CEnvelopeManager::kFirstMenuId) {
    manager->DetachMenus();
    menu.DestroyMenu();
    ASSERT_TRUE(menu.CreatePopupMenu());
    manager->BuildTrackMenus(track, FALSE, clip, &menu, firstId);
  }
  static std::string NameOf(CEnvelopeManager* m, const GUID& container, const GUID& type, ULONG number) {
    CEnvelopeInfo info;
    info.guidContainerID = container;
    info.guidParameterType = type;
    info.dwParameterNum = number;
    return m->GetParameterName(&info, nullptr, nullptr);
  }

  std::vector<CWidgetParamConnection*> connections;
};

TEST_F(EnvelopeManagerTest, NamesParametersByKindChannelAndContainer) {
  struct Row {
    const GUID* container;
    const GUID* type;
    ULONG number;
    const char* name;
  };
  const Row rows[] = {
      {&CONTAINER_TRACK, &kMidiController, 7, "Lautstärke"},
      {&CONTAINER_TRACK, &kMidiController, 10, "Pan"},
      {&CONTAINER_TRACK, &kMidiController, 7 + (1u << 24), "Controller 7 - Kan. 2"},
      {&CONTAINER_TRACK, &kFourteenBitA, 5 + (1u << 24), "RPN 5 - Kan. 2"},
      {&CONTAINER_TRACK, &kFourteenBitB, 99, "NRPN 99 - Kan. 1"},
      {&CONTAINER_TRACK, &kPitchWheel, 3u << 24, "Wheel - Kan. 4"},
      {&CONTAINER_TRACK, &kSevenBitB, 0, "Aftertouch - Kan. 1"},
      {&CONTAINER_TRACK, &kGainA, 0xFFFFFFFF, "Lautstärke"},
      {&CONTAINER_MAIN, &kGainA, 0xFFFFFFFF, "Gesamtlautstärke"},
      {&CONTAINER_MAIN, &kSwitchA, 0xFFFFFFFF, ""},
      {&CONTAINER_AUX, &kPanB, 0xFFFFFFFF, "Aux Send Master Balance"},
      {&CONTAINER_TRACK, &kGainC, 0, "Aux-Bus 1 Send-Pegel"},
      {&CONTAINER_TRACK, &kPanC, 9, "Aux-Bus 10  Send-Pan"},
      {&CONTAINER_CLIP, &kSignedOffset, 0xFFFFFFFF, "Tonstärke"},
  };
  for (const Row& row : rows) EXPECT_EQ(NameOf(manager, *row.container, *row.type, row.number), row.name);
}

TEST_F(EnvelopeManagerTest, PluginParametersAreNamedByEffectInstanceAndLabel) {
  const CLSID delay{0xD1, 1, 1, {1}}, gain{0xD2, 1, 1, {1}};
  const GUID first{0x101, 0, 0, {0}}, second{0x102, 0, 0, {0}}, other{0x103, 0, 0, {0}};
  kvtest::LabelledEffect delayEffect({u"Time", u"Feedback"});
  kvtest::LabelledEffect gainEffect({u"Gain"});
  kvtest::NamedChain chain;
  chain.slots = {{delay, first, "Delay", delayEffect.Unknown()},
                 {gain, other, "Gain", gainEffect.Unknown()},
                 {delay, second, "Delay", delayEffect.Unknown()}};
  struct Row {
    GUID instance;
    ULONG number;
    const char* name;
    int ordinal;
  };
  for (const Row& row : {Row{second, 0, "Delay:2 Time", 2}, Row{first, 1, "Delay:1 Feedback", 1},
                         Row{first, 7, "Delay:1", 1},  // no such parameter: no label
                         Row{GUID{0x999, 0, 0, {0}}, 0, "", -1}}) {
    CEnvelopeInfo info;
    info.guidContainerID = CONTAINER_TRACK;
    info.guidCategoryID = CATEGORY_UNKNOWN;
    info.guidCategoryClsid = delay;
    info.guidContainerGUID = row.instance;
    info.guidParameterType = PARAMTYPE_PLUGIN;
    info.dwParameterNum = row.number;
    EXPECT_EQ(manager->GetParameterName(&info, nullptr, &chain), row.name);
    EXPECT_EQ(info.nPluginOrdinal, row.ordinal);
    EXPECT_EQ(manager->GetParameterName(&info, nullptr, nullptr), "");  // no chain
  }
}

// Unchecking two parameters with envelopes removes them in two steps; checking one without makes
// it in one; Cancel changes nothing. Each step undoes and redoes.
TEST_F(EnvelopeManagerTest, ThePluginPickerRemovesAndCreatesEachEnvelopeAsOneStep) {
  const CLSID delay{0xD1, 1, 1, {1}};
  const GUID instance{0x101, 0, 0, {0}};
  CTrack* track = Track(1, -1);
  for (ULONG number : {0u, 1u, 2u})
    Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), PARAMTYPE_PLUGIN, number, CATEGORY_UNKNOWN, instance, delay);
  auto pluginEnvelope = [&](ULONG number) {
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    EXPECT_EQ(stream->SetEnvelopeTarget(&CONTAINER_TRACK, track->GetId(), &instance, &PARAMTYPE_PLUGIN, number,
                                        &CATEGORY_UNKNOWN, &delay, TRUE),
              S_OK);
    CUndoComposite steps(18314);
    EXPECT_TRUE(manager->InsertInitialShape(stream, &steps));
    stream->SetColor(0x112233);
    return stream;
  };
  pluginEnvelope(0);
  pluginEnvelope(1);
  Build(track);
  CPluginMenuInfo info;
  info.guidContainerID = CONTAINER_TRACK;
  info.nContainerNum = track->GetId();
  info.clsid = delay;
  info.instance = instance;
  info.strName = "Delay 1";
  std::vector<BOOL> offered;
  std::string caption;
  bool ok = false;
  CEnvelopeManager::InstallEnvelopePicker([&](const std::string& title, std::vector<CEnvelopeManager::PickerRow>& rows) {
    caption = title;
    offered.clear();
    for (CEnvelopeManager::PickerRow& row : rows) {
      offered.push_back(row.hasEnvelope);
      row.hasEnvelope = !row.hasEnvelope;
      row.color = 0x445566;
    }
    return ok ? TRUE : FALSE;
  });
  EXPECT_TRUE(manager->ChoosePluginEnvelopes(info, track));
  EXPECT_EQ(caption, "Delay 1");
  EXPECT_EQ(offered, (std::vector<BOOL>{TRUE, TRUE, FALSE}));
  EXPECT_EQ(track->GetStreams()->GetCount(), 2);  // cancelled
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);

  ok = true;
  EXPECT_TRUE(manager->ChoosePluginEnvelopes(info, track));
  CEnvelopeManager::InstallEnvelopePicker(nullptr);
  std::vector<std::string> steps;
  for (int i = 0; i < doc->GetUndoHistory().GetCount(); ++i) steps.push_back(doc->GetUndoHistory().GetAt(i)->GetName());
  EXPECT_EQ(steps, (std::vector<std::string>{"Hüllkurve entfernen", "Hüllkurve entfernen", "Hüllkurve erzeugen"}));
  ASSERT_EQ(track->GetStreams()->GetCount(), 1);
  CStream* made = track->GetStreams()->GetItem(0);
  EXPECT_EQ(made->GetColor(), 0x445566);
  EXPECT_EQ(made->GetShown(), 1);
  ULONG number = 0;
  GUID type{};
  made->GetEnvelopeConnection()->GetParameterAttributes(&type, &number);
  EXPECT_EQ(number, 2u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(track->GetStreams()->GetCount(), 2);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(track->GetStreams()->GetCount(), 1);
}

// A shape event at ticks [start, start + length) with its two values.
CEvent ShapeAt(CSeq* seq, TIME start, TIME length, double v0, double v1) {
  CShapeEvent* shape = CShapeEvent::Create(seq->GetTimeConverter());
  shape->SetStart(CXTime(seq->GetTimeConverter(), start));
  shape->SetDuration(CXTime(seq->GetTimeConverter(), length));
  shape->SetCurve(2);
  shape->SetStartValue(v0);
  shape->SetEndValue(v1);
  CEvent event(*shape);
  CShapeEvent::Destroy(shape);
  return event;
}

std::vector<std::string> ShapesOf(CStream* stream) {
  std::vector<std::string> out;
  for (int i = 0; stream != nullptr && i < stream->GetEventCount(); ++i) {
    const CEvent e = stream->GetEventCopy(i);
    const CShapeEvent* shape = e.GetShape();
    char text[96];
    std::snprintf(text, sizeof text, "%lld+%lld %.2f-%.2f", static_cast<long long>(e.GetTimeUTicks() >> 16),
                  static_cast<long long>(shape->GetDuration().GetUTicks() >> 16), shape->GetStartValue(),
                  shape->GetEndValue());
    out.push_back(text);
  }
  return out;
}

// Reassigning moves the shapes to the other parameter as one step and takes the source away;
// into an existing envelope they replace only what lies within their span.
TEST_F(EnvelopeManagerTest, AssigningAnEnvelopeMovesItsShapesAsOneStep) {
  CTrack* track = Track(1, 0);
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), kMidiController, 7);
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), kMidiController, 10);
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), kMidiController, 11);
  ASSERT_EQ(connections[2]->NotifyValue(0.25, TRUE), S_OK);
  auto shaped = [&](ULONG number, std::vector<CEvent> events) {
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    EXPECT_EQ(stream->SetEnvelopeTarget(&CONTAINER_TRACK, track->GetId(), &GUID_NULL, &kMidiController, number,
                                        &CATEGORY_MIXER, &GUID_NULL, TRUE),
              S_OK);
    for (CEvent& e : events) stream->InsertEventAt(stream->GetEventCount(), &e);
    return stream;
  };
  CStream* volume = shaped(7, {ShapeAt(seq, 960, 960, 0.2, 0.4)});
  CStream* pan = shaped(10, {ShapeAt(seq, 0, 3840, 0.0, 1.0)});
  auto idOf = [&](ULONG number) {
    for (UINT id = CEnvelopeManager::kFirstMenuId; id < manager->GetNextFreeId(); ++id) {
      CEnvelopeInfo info;
      if (manager->GetEnvelopeInfo(id, &info) && info.dwParameterNum == number) return id;
    }
    return 0u;
  };
  auto envelopeOf = [&](ULONG number) {
    return CKorvantaDoc::FindEnvelopeStream(track, &kMidiController, static_cast<LONG>(number), nullptr, nullptr, nullptr);
  };
  Build(track);
  // To its own parameter: nothing is recorded.
  EXPECT_TRUE(manager->AssignEnvelope(idOf(7), volume));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  EXPECT_FALSE(manager->AssignEnvelope(CEnvelopeManager::kMidiItemId, volume));
  // Into the pan envelope: its shapes outside 960..1920 stay, cut at the span's ends.
  EXPECT_TRUE(manager->AssignEnvelope(idOf(10), volume));
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), "Hüllkurve zuordnen");
  EXPECT_EQ(envelopeOf(7), nullptr);
  EXPECT_EQ(ShapesOf(envelopeOf(10)),
            (std::vector<std::string>{"0+960 0.00-0.25", "960+960 0.20-0.40", "1920+1920 0.50-1.00"}));
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(ShapesOf(envelopeOf(7)), (std::vector<std::string>{"960+960 0.20-0.40"}));
  EXPECT_EQ(ShapesOf(envelopeOf(10)), (std::vector<std::string>{"0+3840 0.00-1.00"}));
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(envelopeOf(7), nullptr);
  EXPECT_EQ(ShapesOf(envelopeOf(10)).size(), 3u);
  // To a parameter without envelope: a new one on the track, from a jump at 0 holding the
  // parameter's value.
  Build(track);
  EXPECT_TRUE(manager->AssignEnvelope(idOf(11), envelopeOf(10)));
  EXPECT_EQ(envelopeOf(10), nullptr);
  ASSERT_NE(envelopeOf(11), nullptr);
  EXPECT_EQ(envelopeOf(11)->GetTrack(), track);
  EXPECT_EQ(ShapesOf(envelopeOf(11)),
            (std::vector<std::string>{"0+960 0.00-0.25", "960+960 0.20-0.40", "1920+1920 0.50-1.00"}))
      << "the jump at 0 gave way to the moved shapes";
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(envelopeOf(11), nullptr);
  EXPECT_EQ(ShapesOf(envelopeOf(10)).size(), 3u);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(envelopeOf(10), nullptr);
  EXPECT_EQ(ShapesOf(envelopeOf(11)).size(), 3u);
  // A shorter source keeps the new envelope's first jump, at the parameter's value.
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), kMidiController, 13);
  ASSERT_EQ(connections.back()->NotifyValue(0.75, TRUE), S_OK);
  CStream* brief = shaped(12, {ShapeAt(seq, 960, 960, 0.2, 0.4)});
  Build(track);
  EXPECT_TRUE(manager->AssignEnvelope(idOf(13), brief));
  EXPECT_EQ(ShapesOf(envelopeOf(13)), (std::vector<std::string>{"0+0 0.75-0.75", "960+960 0.20-0.40"}));
  (void)pan;
}

TEST_F(EnvelopeManagerTest, TheReassignMenuTakesThePlaceOfItsItemAndMarksEnvelopes) {
  CTrack* track = Track(1, 0);
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), kMidiController, 7);
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), kMidiController, 10);
  CStream* volume = Envelope(track, kMidiController, 7);
  Envelope(track, kMidiController, 12);  // an orphan: no item, no id
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_STRING, 33609, "Hüllkurve &zuordnen");
  manager->BuildReassignMenu(volume, &menu, CEnvelopeManager::kFirstReassignId);
  ASSERT_EQ(::GetSubMenu(menu.GetSafeHmenu(), 0), manager->GetReassignMenu().GetSafeHmenu());
  CString text;
  menu.GetMenuString(0, text, MF_BYPOSITION);
  EXPECT_STREQ(text.GetString(), "Hüllkurve &zuordnen");
  std::vector<std::string> items;
  std::vector<UINT> states;
  for (UINT i = 0; i < manager->GetReassignMenu().GetMenuItemCount(); ++i) {
    const UINT id = ::GetMenuItemID(manager->GetReassignMenu().GetSafeHmenu(), static_cast<int>(i));
    EXPECT_EQ(id, CEnvelopeManager::kFirstReassignId + i);
    CEnvelopeInfo info;
    ASSERT_TRUE(manager->GetEnvelopeInfo(id, &info));
    items.push_back(info.strName + (info.pEnvelope != nullptr ? " *" : ""));
    states.push_back(::GetMenuState(manager->GetReassignMenu().GetSafeHmenu(), id, MF_BYCOMMAND) & MF_CHECKED);
  }
  EXPECT_EQ(items, (std::vector<std::string>{"Lautstärke *", "Pan"}));
  EXPECT_EQ(states, (std::vector<UINT>{MF_CHECKED, 0u}));
  EXPECT_EQ(manager->GetNextFreeId(), CEnvelopeManager::kFirstReassignId + 2);
  manager->DetachMenus();
  menu.DestroyMenu();
  // A clip envelope cannot move: the item goes.
  CStream* clipEnvelope = StrengthEnvelope(track);
  ASSERT_NE(clipEnvelope, nullptr);
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_STRING, 33609, "Hüllkurve &zuordnen");
  manager->BuildReassignMenu(clipEnvelope, &menu, CEnvelopeManager::kFirstReassignId);
  EXPECT_EQ(menu.GetMenuItemCount(), 0u);
}

TEST_F(EnvelopeManagerTest, AuxSendsSortBySendNumberEverythingElseByName) {
  auto entry = [&](const GUID& type, ULONG number) {
    CEnvelopeInfo info;
    info.guidContainerID = CONTAINER_TRACK;
    info.guidParameterType = type;
    info.dwParameterNum = number;
    info.strName = manager->GetParameterName(&info, nullptr, nullptr);
    return info;
  };
  EXPECT_TRUE(entry(kGainC, 8) < entry(kGainC, 9));  // aux 9 before aux 10
  EXPECT_FALSE(entry(kGainC, 9) < entry(kGainC, 8));
  EXPECT_TRUE(entry(kPanC, 0) < entry(kGainC, 0));   // two blanks sort first
  EXPECT_TRUE(entry(kGainC, 0) < entry(kPanC, 1));
  EXPECT_TRUE(entry(kPanA, 0) < entry(kGainA, 0) == (std::string("pan") < std::string("lautstärke")));
}

TEST_F(EnvelopeManagerTest, AudioTrackMenusOfferItsParametersAndTheClipsGainAndPan) {
  CTrack* track = Track(1, -1);
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), kGainA, 0xFFFFFFFF);
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), kPanA, 0xFFFFFFFF);
  // A controller is a MIDI track's parameter; a console switch never gets an envelope.
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), kMidiController, 7);
  Connect(CONNTYPE_NORECORD, CONTAINER_TRACK, track->GetId(), kSwitchA, 0xFFFFFFFF);
  CStream* clip = Clip(track);
  GUID clipId{};
  clip->GetClipId(&clipId);
  Build(track, clipId);
  EXPECT_EQ(Items(manager->GetCreateMenu()), (std::vector<std::string>{"Lautstärke", "Pan"}));
  EXPECT_TRUE(Items(manager->GetShowMenu()).empty());
  // Their names are the server's names of the parameter types (not registered for this program).
  EXPECT_EQ(Items(manager->GetClipMenu()).size(), 2u);
  EXPECT_EQ(Items(menu).size(), 4u);  // show, create, separator, clip
  // Ids from the first in catalogue order; the same again on a second build.
  std::vector<std::string> first;
  for (UINT id = CEnvelopeManager::kFirstMenuId; id < manager->GetNextFreeId(); ++id) {
    CEnvelopeInfo info;
    ASSERT_TRUE(manager->GetEnvelopeInfo(id, &info));
    first.push_back(info.strName + "/" + std::to_string(info.guidContainerID == CONTAINER_CLIP));
  }
  EXPECT_EQ(first.size(), 4u);
  const UINT clipItem = ::GetMenuItemID(manager->GetClipMenu().GetSafeHmenu(), 0);
  EXPECT_EQ(manager->GetMenuPrompt(clipItem), "Clip-Hüllkurve zeigen/verstecken");
  EXPECT_EQ(manager->GetMenuPrompt(::GetMenuItemID(manager->GetCreateMenu().GetSafeHmenu(), 0)), "Hüllkurve erzeugen");
  Build(track, clipId);
  for (UINT id = CEnvelopeManager::kFirstMenuId; id < manager->GetNextFreeId(); ++id) {
    CEnvelopeInfo info;
    ASSERT_TRUE(manager->GetEnvelopeInfo(id, &info));
    EXPECT_EQ(info.strName + "/" + std::to_string(info.guidContainerID == CONTAINER_CLIP),
              first[id - CEnvelopeManager::kFirstMenuId]);
  }
  EXPECT_FALSE(manager->GetEnvelopeInfo(manager->GetNextFreeId(), nullptr));
  EXPECT_EQ(manager->GetMenuPrompt(manager->GetNextFreeId()), "");
}

TEST_F(EnvelopeManagerTest, MidiClipOffersStrengthAndAnOrphanIsShownNeverCreated) {
  CTrack* track = Track(2, 0);
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), kMidiController, 7);
  // The envelope of a parameter whose owner went: its group holds the envelope only.
  CStream* orphan = Envelope(track, kMidiController, 11);
  CStream* clip = Clip(track);
  GUID clipId{};
  clip->GetClipId(&clipId);
  Build(track, clipId);
  EXPECT_EQ(Items(manager->GetClipMenu()).size(), 1u);
  CEnvelopeInfo strength;
  ASSERT_TRUE(manager->GetEnvelopeInfo(::GetMenuItemID(manager->GetClipMenu().GetSafeHmenu(), 0), &strength));
  EXPECT_EQ(strength.guidParameterType, kSignedOffset);
  EXPECT_EQ(Items(manager->GetShowMenu()), (std::vector<std::string>{"Verwaist"}));
  EXPECT_EQ(Items(manager->GetCreateMenu()), (std::vector<std::string>{"Lautstärke"}));
  CEnvelopeInfo info;
  ASSERT_TRUE(manager->FindEnvelopeInfoByStream(orphan, &info));
  EXPECT_TRUE(info.bOrphan);
  EXPECT_TRUE(manager->IsOrphanEnvelope(orphan));
  std::vector<std::string> prompts;
  for (UINT id = CEnvelopeManager::kFirstMenuId; id < manager->GetNextFreeId(); ++id)
    prompts.push_back(manager->GetMenuPrompt(id));
  // In name order: the clip's (unnamed here), "Lautstärke", "Verwaist".
  EXPECT_EQ(prompts, (std::vector<std::string>{"Clip-Hüllkurve zeigen/verstecken", "Hüllkurve erzeugen",
                                               "Hüllkurve zeigen/verstecken"}));
  // Without events the orphan is neither shown nor offered (the separator stands before the
  // plug-in items it might have had).
  orphan->RemoveAll();
  Build(track, GUID_NULL);
  EXPECT_TRUE(Items(manager->GetShowMenu()).empty());
  EXPECT_EQ(Items(manager->GetCreateMenu()), (std::vector<std::string>{"Lautstärke", ""}));
}

TEST_F(EnvelopeManagerTest, IdsBeyondTheMenuRangeGetNoItem) {
  CTrack* track = Track(1, -1);
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), kGainA, 0xFFFFFFFF);
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), kPanA, 0xFFFFFFFF);
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), kGainB, 0xFFFFFFFF);
  Build(track, GUID_NULL, CEnvelopeManager::kLastMenuId - 1);
  EXPECT_EQ(Items(manager->GetCreateMenu()).size(), 2u);
  EXPECT_EQ(manager->GetNextFreeId(), CEnvelopeManager::kLastMenuId + 2);
  EXPECT_FALSE(manager->GetEnvelopeInfo(CEnvelopeManager::kLastMenuId + 1, nullptr));
  // The reassign ids stop where the envelope menus begin.
  Build(track, GUID_NULL, CEnvelopeManager::kFirstMenuId - 1);
  EXPECT_EQ(Items(manager->GetCreateMenu()).size(), 1u);
}

TEST_F(EnvelopeManagerTest, NewClipEnvelopesLieOverExactlyTheirClipAndUndo) {
  CTrack* track = Track(1, -1);
  CStream* clip = Clip(track);
  GUID clipId{};
  clip->GetClipId(&clipId);
  struct Row {
    const GUID* type;
    double value;
  };
  for (const Row& row : {Row{&kGainA, 0.7952755905511811}, Row{&kPanA, 0.5}}) {
    CEnvelopeInfo info;
    info.guidContainerID = CONTAINER_CLIP;
    info.nContainerNum = track->GetId();
    info.guidContainerGUID = clipId;
    info.guidCategoryID = CATEGORY_MIXER;
    info.guidParameterType = *row.type;
    auto* composite = new CUndoComposite(18314);
    CStream* stream = manager->CreateEnvelope(track, composite, &info);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(info.pEnvelope, stream);
    EXPECT_EQ(stream->GetClipPtr(), clip->GetClipPtr());
    ASSERT_EQ(stream->GetEventCount(), 1);
    const CEvent event = stream->GetEventCopy(0);
    const CShapeEvent* shape = event.GetShape();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetStartValue(), row.value);
    EXPECT_EQ(shape->GetEndValue(), row.value);
    EXPECT_EQ(shape->GetCurve(), 2);
    EXPECT_EQ(event.GetTimeUTicks(), clip->GetOffsetStartAs(1).GetUTicks());  // events read absolute
    EXPECT_EQ(shape->GetDuration().GetUTicks(), LONGLONG{3840} << 16);
    if (*row.type == kGainA) {
      double neutral = 0;
      stream->GetEnvelopeConnection()->GetNeutralValue(&neutral);
      EXPECT_EQ(neutral, row.value);
    }
    ASSERT_TRUE(doc->GetUndoHistory().Add(composite));
    const int streams = track->GetStreams()->GetCount();
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(track->GetStreams()->GetCount(), streams - 1);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(track->GetStreams()->GetCount(), streams);
    EXPECT_EQ(stream->GetEventCount(), 1);
  }
}

TEST_F(EnvelopeManagerTest, AClipEnvelopeWithoutItsClipMakesNothing) {
  CTrack* track = Track(1, -1);
  CEnvelopeInfo info;
  info.guidContainerID = CONTAINER_CLIP;
  info.guidContainerGUID.Data1 = 0x1234;
  info.guidParameterType = kGainA;
  CUndoComposite composite(18314);
  EXPECT_EQ(manager->CreateEnvelope(track, &composite, &info), nullptr);
  EXPECT_EQ(composite.GetCount(), 0);
  EXPECT_EQ(track->GetStreams()->GetCount(), 0);
}

TEST_F(EnvelopeManagerTest, TrackEnvelopesJumpOrRunLinearlyToTheEndByTheDocumentsOption) {
  CTrack* track = Track(1, 0);
  CStream* notes = CStream::Create(track, 1, 0);
  CEvent note = NoteAt(0, 7680);
  notes->InsertEventAt(0, &note);
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), kMidiController, 7);
  ASSERT_EQ(connections.back()->NotifyValue(0.25, TRUE), S_OK);
  EXPECT_TRUE(doc->GetLinearTrackEnvelopes());  // a new document's setting
  for (BOOL linear : {TRUE, FALSE}) {
    doc->SetLinearTrackEnvelopes(linear);
    CEnvelopeInfo info;
    info.guidContainerID = CONTAINER_TRACK;
    info.nContainerNum = track->GetId();
    info.guidCategoryID = CATEGORY_MIXER;
    info.guidParameterType = kMidiController;
    info.dwParameterNum = 7;
    CUndoComposite composite(18314);
    CStream* stream = manager->CreateEnvelope(track, &composite, &info);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->GetEventCount(), 1);
    const CEvent event = stream->GetEventCopy(0);
    const CShapeEvent* shape = event.GetShape();
    ASSERT_NE(shape, nullptr);
    EXPECT_DOUBLE_EQ(shape->GetStartValue(), 0.25) << linear;
    EXPECT_EQ(shape->GetCurve(), linear ? 2 : 1);
    EXPECT_EQ(shape->GetDuration().GetUTicks(), linear ? seq->GetEndTime(0).GetUTicks() : 0);
    EXPECT_NE(composite.GetCount(), 0);
    composite.Undo();
    EXPECT_EQ(track->GetStreams()->GetCount(), 1);
  }
}

TEST_F(EnvelopeManagerTest, OrphansAndKindTests) {
  CTrack* track = Track(1, 0);
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), kMidiController, 7);
  CStream* owned = Envelope(track, kMidiController, 7);
  CStream* orphan = Envelope(track, kMidiController, 12);
  CStream* strength = StrengthEnvelope(track);
  ASSERT_NE(strength, nullptr);
  EXPECT_FALSE(CEnvelopeManager::IsOrphanEnvelope(owned));
  EXPECT_TRUE(CEnvelopeManager::IsOrphanEnvelope(orphan));
  EXPECT_FALSE(CEnvelopeManager::IsOrphanEnvelope(strength));
  EXPECT_FALSE(CEnvelopeManager::IsOrphanEnvelope(nullptr));
  struct Row {
    const GUID* type;
    ULONG number;
    int kind;
  };
  const Row rows[] = {{&kGainA, 0xFFFFFFFF, 0}, {&kGainC, 1, 0},         {&kPanB, 0xFFFFFFFF, 1},
                      {&kMidiController, 10 + (2u << 24), 1},            {&kMidiController, 7, 3},
                      {&kSevenBitB, 0, 3},    {&kFourteenBitB, 4, 4},     {&kPitchWheel, 0, 5},
                      {&kSwitchB, 0xFFFFFFFF, 2}};
  CTrack* other = Track(3, 0);  // one envelope per parameter and track
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << " number " << row.number);
    CStream* stream = Envelope(other, *row.type, row.number);
    EXPECT_EQ(CEnvelopeManager::GetNodeValueKind(stream), row.kind) << row.number;
  }
  EXPECT_EQ(CEnvelopeManager::IsGainParameter(nullptr), S_FALSE);
}

TEST_F(EnvelopeManagerTest, VisibilityFiltersMatchGivenFieldsAndWildcards) {
  CTrack* audioTrack = Track(1, -1);
  CTrack* midiTrack = Track(2, 0);
  CStream* gain = Envelope(audioTrack, kGainA, 0xFFFFFFFF);
  CStream* pan = Envelope(audioTrack, kPanA, 0xFFFFFFFF);
  CStream* volume = Envelope(midiTrack, kMidiController, 7);
  CStream* notes = CStream::Create(midiTrack, 1, 0);
  const ULONG any = 0xFFFFFFFF, seven = 7;
  manager->SetVisibilityOnAllTracks(FALSE, &kGainA, &any, nullptr, nullptr, nullptr, nullptr);
  manager->SetVisibilityOnAllTracks(FALSE, &kMidiController, &seven, &CONTAINER_TRACK, nullptr, nullptr, nullptr);
  EXPECT_EQ(gain->GetShown(), 0);
  EXPECT_EQ(pan->GetShown(), 1);
  EXPECT_EQ(volume->GetShown(), 0);
  EXPECT_EQ(notes->GetShown(), 1);
  EXPECT_FALSE(CEnvelopeManager::StreamMatchesFilter(notes, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  const INT otherTrack = 5, wildcard = static_cast<INT>(0x80000000);
  EXPECT_FALSE(CEnvelopeManager::StreamMatchesFilter(pan, nullptr, nullptr, nullptr, &otherTrack, nullptr, nullptr));
  EXPECT_TRUE(CEnvelopeManager::StreamMatchesFilter(pan, &GUID_NULL, nullptr, nullptr, &wildcard, nullptr, &GUID_NULL));
  EXPECT_FALSE(CEnvelopeManager::StreamMatchesFilter(pan, nullptr, nullptr, nullptr, nullptr, nullptr, &CATEGORY_UNKNOWN));
  CEnvelopeManager::SetVisibilityOnTrack(TRUE, audioTrack, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(gain->GetShown(), 1);
  EXPECT_EQ(volume->GetShown(), 0);
  CStream* found = nullptr;
  EXPECT_FALSE(manager->IsEnvelopeVisible(midiTrack, kMidiController, 7, nullptr, nullptr, nullptr, &found));
  EXPECT_EQ(found, volume);
  manager->SetEnvelopeVisible(midiTrack, kMidiController, 7, TRUE, nullptr, nullptr, nullptr);
  EXPECT_TRUE(manager->IsEnvelopeVisible(midiTrack, kMidiController, 7, nullptr, nullptr, nullptr, nullptr));
}

// A bus's menus list that bus's parameters only: an envelope of the same parameter on another
// bus neither checks an item nor keeps one out of the create menu; a console connection's
// group and an orphan are never offered for creation. A new bus envelope is one undo step.
TEST_F(EnvelopeManagerTest, BusMenusListOneBusAndCreateItsEnvelopes) {
  CKorvantaDoc::CreateMainsTrack(seq);
  CTrack* mains = doc->GetMainsTrack();
  ASSERT_NE(mains, nullptr);
  Connect(CONNTYPE_FILTER, CONTAINER_MAIN, 0, kGainA, 0);
  Connect(CONNTYPE_FILTER, CONTAINER_MAIN, 0, kPanA, 0);
  Connect(CONNTYPE_NORECORD, CONTAINER_MAIN, 0, kSwitchA, 0);
  Connect(CONNTYPE_FILTER, CONTAINER_MAIN, 1, kGainA, 0);
  Connect(CONNTYPE_FILTER, CONTAINER_AUX, 0, kGainA, 0);
  CStream* other = BusEnvelope(CONTAINER_MAIN, 1, kGainA);
  BusEnvelope(CONTAINER_MAIN, 2, kPanA);  // only its envelope connection is left: an orphan
  auto build = [&](int bus, BOOL aux) {
    manager->DetachMenus();
    menu.DestroyMenu();
    ASSERT_TRUE(menu.CreatePopupMenu());
    manager->BuildBusMenus(mains, bus, aux, &menu, CEnvelopeManager::kFirstMenuId);
  };
  build(0, FALSE);
  ASSERT_EQ(menu.GetMenuItemCount(), 2u);  // no clip submenu for a bus
  EXPECT_EQ(Items(menu), (std::vector<std::string>{"&Spur-Hüllkurven anzeigen", "&Erzeugen"}));
  EXPECT_TRUE(Items(manager->GetShowMenu()).empty());
  EXPECT_EQ(Items(manager->GetCreateMenu()), (std::vector<std::string>{"Gesamt-Balance", "Gesamtlautstärke"}));
  const UINT gainId = ::GetMenuItemID(manager->GetCreateMenu().GetSafeHmenu(), 1);
  EXPECT_EQ(manager->GetMenuPrompt(gainId), "Hüllkurve erzeugen");
  CEnvelopeInfo gain;
  ASSERT_TRUE(manager->GetEnvelopeInfo(gainId, &gain));
  EXPECT_EQ(gain.guidContainerID, CONTAINER_MAIN);
  EXPECT_EQ(gain.nContainerNum, 0);

  CUndoComposite* composite = new CUndoComposite(18314);
  CStream* made = manager->CreateBusEnvelope(mains, composite, &gain);
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(doc->GetUndoHistory().Add(composite));
  EXPECT_EQ(gain.pEnvelope, made);
  EXPECT_EQ(made->GetShown(), 1);
  EXPECT_EQ(made->GetEventCount(), 1);
  GUID kind{}, id{};
  INT number = -1;
  ASSERT_EQ(made->GetEnvelopeConnection()->GetContainerAttributes(&kind, &number, &id), S_OK);
  EXPECT_EQ(kind, CONTAINER_MAIN);
  EXPECT_EQ(number, 0);
  build(0, FALSE);
  EXPECT_EQ(Items(manager->GetShowMenu()), (std::vector<std::string>{"Gesamtlautstärke"}));
  EXPECT_EQ(Items(manager->GetCreateMenu()), (std::vector<std::string>{"Gesamt-Balance"}));
  const UINT shownId = ::GetMenuItemID(manager->GetShowMenu().GetSafeHmenu(), 0);
  EXPECT_TRUE(::GetMenuState(manager->GetShowMenu().GetSafeHmenu(), shownId, MF_BYCOMMAND) & MF_CHECKED);
  CEnvelopeInfo shown;
  ASSERT_TRUE(manager->GetEnvelopeInfo(shownId, &shown));
  EXPECT_EQ(shown.pEnvelope, made);

  // The other bus shows its own envelope; the aux bus names its return; the orphan is shown only.
  build(1, FALSE);
  ASSERT_TRUE(manager->GetEnvelopeInfo(::GetMenuItemID(manager->GetShowMenu().GetSafeHmenu(), 0), &shown));
  EXPECT_EQ(shown.pEnvelope, other);
  EXPECT_TRUE(Items(manager->GetCreateMenu()).empty());
  build(0, TRUE);
  EXPECT_EQ(Items(manager->GetCreateMenu()), (std::vector<std::string>{"Aux-Return Master"}));
  build(2, FALSE);
  EXPECT_EQ(Items(manager->GetShowMenu()), (std::vector<std::string>{"Verwaist"}));
  EXPECT_TRUE(Items(manager->GetCreateMenu()).empty());

  // Undo takes the new envelope away, redo brings it back; a clip's parameter makes nothing.
  const int streams = mains->GetStreams()->GetCount();
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(mains->GetStreams()->GetCount(), streams - 1);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(mains->GetStreams()->GetCount(), streams);
  CEnvelopeInfo clip = gain;
  clip.guidContainerID = CONTAINER_CLIP;
  CUndoComposite none(18314);
  EXPECT_EQ(manager->CreateBusEnvelope(mains, &none, &clip), nullptr);
  EXPECT_EQ(none.GetCount(), 0);
}

// The reassign menu of a bus envelope offers its bus's parameters and marks only that bus's
// envelopes; choosing one moves the envelope there as one undo step.
TEST_F(EnvelopeManagerTest, ABusEnvelopeIsReassignedAmongItsBussParameters) {
  CKorvantaDoc::CreateMainsTrack(seq);
  CTrack* mains = doc->GetMainsTrack();
  ASSERT_NE(mains, nullptr);
  Connect(CONNTYPE_FILTER, CONTAINER_MAIN, 0, kGainA, 0);
  Connect(CONNTYPE_FILTER, CONTAINER_MAIN, 0, kPanA, 0);
  Connect(CONNTYPE_FILTER, CONTAINER_MAIN, 1, kGainA, 0);
  Connect(CONNTYPE_FILTER, CONTAINER_MAIN, 1, kPanA, 0);
  // Made first, so a lookup by parameter alone would find it for bus 0.
  CStream* otherPan = BusEnvelope(CONTAINER_MAIN, 1, kPanA);
  CStream* gain = BusEnvelope(CONTAINER_MAIN, 0, kGainA);
  BuildReassign(gain);
  std::vector<bool> checked;
  EXPECT_EQ(ReassignItems(&checked), (std::vector<std::string>{"Gesamt-Balance", "Gesamtlautstärke *"}));
  EXPECT_EQ(checked, (std::vector<bool>{false, true}));
  const UINT panId = ::GetMenuItemID(manager->GetReassignMenu().GetSafeHmenu(), 0);
  EXPECT_EQ(panId, CEnvelopeManager::kFirstReassignId);
  ASSERT_TRUE(manager->AssignEnvelope(panId, gain));
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), "Hüllkurve zuordnen");
  const INT zero = 0, one = 1;
  CStream* moved = CKorvantaDoc::FindEnvelopeStream(mains, &kPanA, -1, &CONTAINER_MAIN, nullptr, &zero);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, otherPan);
  EXPECT_EQ(CKorvantaDoc::FindEnvelopeStream(mains, &kGainA, -1, &CONTAINER_MAIN, nullptr, &zero), nullptr);
  EXPECT_EQ(CKorvantaDoc::FindEnvelopeStream(mains, &kPanA, -1, &CONTAINER_MAIN, nullptr, &one), otherPan);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(CKorvantaDoc::FindEnvelopeStream(mains, &kPanA, -1, &CONTAINER_MAIN, nullptr, &zero), nullptr);
  EXPECT_NE(CKorvantaDoc::FindEnvelopeStream(mains, &kGainA, -1, &CONTAINER_MAIN, nullptr, &zero), nullptr);
}

// The buses pane's menu and the envelope tool's reassign menu over the parameters as the engine's
// bus mixer registers them (no parameter number): the pane's envelope lies in the filter's group,
// and after a reassignment the pane finds the moved envelope instead of offering a second one.
TEST_F(EnvelopeManagerTest, TheBusMenuFindsEnvelopesAsTheEnginesBusParametersNumberThem) {
  CKorvantaDoc::CreateMainsTrack(seq);
  CTrack* mains = doc->GetMainsTrack();
  ASSERT_NE(mains, nullptr);
  Connect(CONNTYPE_FILTER, CONTAINER_MAIN, 0, kGainA, kAnyParameter);
  Connect(CONNTYPE_FILTER, CONTAINER_MAIN, 0, kPanA, kAnyParameter);
  auto busMenu = [&] { return BusMenu(mains, 0); };
  ASSERT_EQ(busMenu(), (std::vector<std::string>{"Gesamtlautstärke", "Gesamt-Balance"}));
  BusEnvelopeItem volume;
  ASSERT_TRUE(manager->LookupEnvelopeItem(CEnvelopeManager::kFirstMenuId, &volume));
  CUndoComposite steps(18314);
  CStream* made = manager->CreateEnvelope(mains, &steps, volume);
  ASSERT_NE(made, nullptr);
  kv::ComPtr<IParamConnectionGroup> filterGroup, envelopeGroup;
  ASSERT_EQ(connections[0]->GetConnectionGroup(&filterGroup), S_OK);
  ASSERT_EQ(made->GetEnvelopeConnection()->GetConnectionGroup(&envelopeGroup), S_OK);
  EXPECT_EQ(filterGroup.Get(), envelopeGroup.Get());
  GUID type{};
  ULONG number = 0;
  made->GetEnvelopeConnection()->GetParameterAttributes(&type, &number);
  EXPECT_EQ(number, kAnyParameter);
  EXPECT_EQ(busMenu(), (std::vector<std::string>{"Gesamtlautstärke +", "Gesamt-Balance"}));

  BuildReassign(made);
  std::vector<bool> checked;
  ASSERT_EQ(ReassignItems(&checked), (std::vector<std::string>{"Gesamt-Balance", "Gesamtlautstärke *"}));
  EXPECT_EQ(checked, (std::vector<bool>{false, true}));
  ASSERT_TRUE(manager->AssignEnvelope(CEnvelopeManager::kFirstReassignId, made));
  EXPECT_EQ(busMenu(), (std::vector<std::string>{"Gesamtlautstärke", "Gesamt-Balance +"}));
  BusEnvelopeItem pan;
  ASSERT_TRUE(manager->LookupEnvelopeItem(CEnvelopeManager::kFirstMenuId + 1, &pan));
  CStream* moved = CEnvelopeManager::FindBusEnvelope(mains, pan);
  ASSERT_NE(moved, nullptr);
  // Hiding goes by the same parameter.
  manager->ShowEnvelopes(FALSE, mains, pan);
  EXPECT_EQ(moved->GetShown(), 0);
}

// A main bus with a delay in its chain: the buses pane's menu lists the delay's parameters after
// volume and pan; one of them makes its envelope as one undo step, a second choice hides it
// without a step, and undo takes it away.
TEST_F(EnvelopeManagerTest, TheBusMenuListsItsEffectsParametersAndMakesTheirEnvelopes) {
  const CLSID delay{0xD1, 1, 1, {1}};
  const GUID instance{0x101, 0, 0, {0}};
  kvtest::LabelledEffect effect({u"Time", u"Feedback"});
  kvtest::NamedChain chain;
  chain.slots = {{delay, instance, "Delay", effect.Unknown()}};
  kvtest::MasterChainBridge bridge(seq, &chain);
  CKorvantaDoc::CreateMainsTrack(seq);
  CTrack* mains = doc->GetMainsTrack();
  ASSERT_NE(mains, nullptr);
  Connect(CONNTYPE_FILTER, CONTAINER_MAIN, 0, kGainA, kAnyParameter);
  const char* labels[] = {"Time", "Feedback"};
  for (ULONG number : {0u, 1u})
    Connect(CONNTYPE_FILTER, CONTAINER_MAIN, 0, PARAMTYPE_PLUGIN, number, CATEGORY_UNKNOWN, instance, delay,
            labels[number]);
  auto build = [&](int bus) { return BusMenu(mains, bus); };
  ASSERT_EQ(build(0), (std::vector<std::string>{"Gesamtlautstärke", "Gesamt-Balance", "Delay:1 Feedback", "Delay:1 Time"}));
  const UINT time = CEnvelopeManager::kFirstMenuId + 3;
  EXPECT_FALSE(manager->LookupPluginItem(CEnvelopeManager::kFirstMenuId + 1, nullptr));
  EXPECT_FALSE(manager->LookupPluginItem(time + 1, nullptr));
  CEnvelopeInfo entry;
  ASSERT_TRUE(manager->LookupPluginItem(time, &entry));
  EXPECT_EQ(entry.guidContainerGUID, instance);
  EXPECT_EQ(entry.dwParameterNum, 0u);

  const int streams = mains->GetStreams()->GetCount();
  ASSERT_TRUE(manager->RunPluginItem(entry, mains));
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), "Hüllkurve erzeugen");
  ASSERT_EQ(mains->GetStreams()->GetCount(), streams + 1);
  CStream* made = mains->GetStreams()->GetItem(streams);
  EXPECT_EQ(made->GetEventCount(), 1);
  EXPECT_EQ(made->GetShown(), 1);
  GUID kind{}, guid{}, type{}, category{}, clsid{};
  INT bus = -1;
  ULONG number = 9;
  made->GetEnvelopeConnection()->GetContainerAttributes(&kind, &bus, &guid);
  made->GetEnvelopeConnection()->GetParameterAttributes(&type, &number);
  made->GetEnvelopeConnection()->GetCategoryAttributes(&category, &clsid);
  EXPECT_EQ(std::make_tuple(kind, bus, guid, type, number, category, clsid),
            std::make_tuple(CONTAINER_MAIN, 0, instance, PARAMTYPE_PLUGIN, 0ul, CATEGORY_UNKNOWN, delay));
  EXPECT_EQ(build(0).back(), "Delay:1 Time +");
  // Another bus has no effects.
  EXPECT_EQ(build(1).size(), 2u);

  build(0);
  ASSERT_TRUE(manager->LookupPluginItem(time, &entry));
  ASSERT_TRUE(manager->RunPluginItem(entry, mains));
  EXPECT_EQ(made->GetShown(), 0);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(build(0).back(), "Delay:1 Time");
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(mains->GetStreams()->GetCount(), streams);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(mains->GetStreams()->GetCount(), streams + 1);
  EXPECT_FALSE(manager->RunPluginItem(entry, nullptr));
}

// Moving an envelope to another parameter of its plug-in: the dialog lists the plug-in's
// parameters by their own names, marking those with envelopes; the one chosen gets the shapes in
// one step; no choice, or the envelope's own parameter, records nothing.
TEST_F(EnvelopeManagerTest, APluginEnvelopeIsReassignedToTheParameterChosen) {
  const CLSID delay{0xD1, 1, 1, {1}};
  const GUID instance{0x101, 0, 0, {0}};
  CTrack* track = Track(1, -1);
  const char* names[] = {"Time", "Feedback", "Mix"};
  for (ULONG number : {0u, 1u, 2u})
    Connect(CONNTYPE_FILTER, CONTAINER_TRACK, track->GetId(), PARAMTYPE_PLUGIN, number, CATEGORY_UNKNOWN, instance,
            delay, names[number]);
  CStream* time = CStream::Create(track, 1, CStream::kClipStream);
  ASSERT_EQ(time->SetEnvelopeTarget(&CONTAINER_TRACK, track->GetId(), &instance, &PARAMTYPE_PLUGIN, 0,
                                    &CATEGORY_UNKNOWN, &delay, TRUE),
            S_OK);
  CEvent shape = ShapeAt(seq, 960, 960, 0.2, 0.4);
  ASSERT_TRUE(time->InsertEventAt(0, &shape));
  BuildReassign(time);
  CPluginMenuInfo info;
  info.guidContainerID = CONTAINER_TRACK;
  info.nContainerNum = track->GetId();
  info.clsid = delay;
  info.instance = instance;
  info.strName = "Delay 1";
  std::string caption, prompt;
  std::vector<std::string> offered;
  int answer = -1;
  CEnvelopeManager::InstallPluginParamChooser(
      [&](const std::string& c, const std::string& p, const std::vector<std::string>& list) {
        caption = c;
        prompt = p;
        offered = list;
        return answer;
      });
  auto parameterOf = [](CStream* stream) {
    GUID type{};
    ULONG number = 99;
    stream->GetEnvelopeConnection()->GetParameterAttributes(&type, &number);
    return number;
  };
  for (int choice : {-1, 0, 7}) {
    answer = choice;
    EXPECT_TRUE(manager->ReassignPluginEnvelope(info, time));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0) << choice;
  }
  EXPECT_EQ(caption.rfind("Neu zuordnen: ", 0), 0u) << caption;
  EXPECT_EQ(prompt, "An: Delay 1 Parameter...");
  EXPECT_EQ(offered, (std::vector<std::string>{"Time *", "Feedback", "Mix"}));
  answer = 2;
  EXPECT_TRUE(manager->ReassignPluginEnvelope(info, time));
  CEnvelopeManager::InstallPluginParamChooser(nullptr);
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), "Hüllkurve zuordnen");
  ASSERT_EQ(track->GetStreams()->GetCount(), 1);
  CStream* mix = track->GetStreams()->GetItem(0);
  EXPECT_EQ(parameterOf(mix), 2u);
  EXPECT_EQ(ShapesOf(mix).back(), "960+960 0.20-0.40");
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  ASSERT_EQ(track->GetStreams()->GetCount(), 1);
  EXPECT_EQ(parameterOf(track->GetStreams()->GetItem(0)), 0u);
  EXPECT_FALSE(manager->ReassignPluginEnvelope(info, nullptr));
}

// The selection takes a track's own envelopes along with a clip, never a clip's envelopes.
TEST_F(EnvelopeManagerTest, TheTrackEnvelopesAreTheTracksOwnNotItsClips) {
  CTrack* track = Track(1, 0);
  CStream* volume = Envelope(track, kMidiController, 7);
  CStream* strength = StrengthEnvelope(track);
  ASSERT_NE(strength, nullptr);
  CStream* pan = Envelope(track, kMidiController, 10);
  EXPECT_EQ(manager->GetTrackEnvelopes(track), (std::vector<CStream*>{volume, pan}));
  EXPECT_TRUE(manager->GetTrackEnvelopes(nullptr).empty());
}

}  // namespace

namespace {

// The kinds (parameter, number) of the track's envelopes, with their shown flags.
std::vector<std::tuple<GUID, ULONG, int>> TrackEnvelopes(CTrack* track) {
  std::vector<std::tuple<GUID, ULONG, int>> out;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CParamConnectionEnvelope* envelope = streams->GetItem(i)->GetEnvelopeConnection();
    GUID type{};
    ULONG number = 0;
    if (envelope == nullptr || FAILED(envelope->GetParameterAttributes(&type, &number))) continue;
    out.emplace_back(type, number, streams->GetItem(i)->GetShown());
  }
  return out;
}

}  // namespace

TEST_F(EnvelopeManagerTest, LevelEnvelopesOfTheCurrentAndSelectedTracksAreOneStepAndOneWithEventsIsOnlyShown) {
  CTrack* midi = Track(0, 0);
  CTrack* other = Track(1, 0);
  CTrack* audio = Track(2, -1);
  ASSERT_TRUE(audio->IsAudio());
  doc->RebuildTrackMap();
  for (CTrack* t : {midi, other}) {
    Connect(CONNTYPE_FILTER, CONTAINER_TRACK, t->GetId(), kMidiController, 7);
    Connect(CONNTYPE_FILTER, CONTAINER_TRACK, t->GetId(), kMidiController, 10);
  }
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, audio->GetId(), kv::param::kGainA, 0xFFFFFFFF);
  Connect(CONNTYPE_FILTER, CONTAINER_TRACK, audio->GetId(), kv::param::kPanA, 0xFFFFFFFF);
  doc->SetCurrentTrack(0, FALSE);
  doc->GetDocSelection()->GetSelection()->SelectTrack(2, TRUE);
  CUndoHistory& history = doc->GetUndoHistory();
  int shown = 0;
  ASSERT_EQ(manager->CreateLevelEnvelopes(TRUE, &shown), 2);
  EXPECT_EQ(shown, -1);
  ASSERT_EQ(history.GetCount(), 1);
  using Kinds = std::vector<std::tuple<GUID, ULONG, int>>;
  EXPECT_EQ(TrackEnvelopes(midi), (Kinds{{kMidiController, 7, 1}}));
  EXPECT_EQ(TrackEnvelopes(audio), (Kinds{{kv::param::kGainA, 0xFFFFFFFF, 1}}));
  EXPECT_TRUE(TrackEnvelopes(other).empty()) << "neither current nor selected";
  ASSERT_TRUE(history.Undo());
  EXPECT_TRUE(TrackEnvelopes(midi).empty());
  EXPECT_TRUE(TrackEnvelopes(audio).empty());

  // The first handled track has a hidden pan envelope with events: shown, nothing made or
  // recorded for the later track.
  CStream* pan = Envelope(midi, kMidiController, 10);
  pan->SetShown(0);
  const int steps = history.GetCount();
  EXPECT_EQ(manager->CreateLevelEnvelopes(FALSE, &shown), 0);
  EXPECT_EQ(shown, 0);
  EXPECT_NE(pan->GetShown(), 0);
  EXPECT_EQ(history.GetCount(), steps);
  EXPECT_TRUE(TrackEnvelopes(audio).empty());

  // Made for an earlier track before one with events is met: taken back, not left without undo.
  doc->SetCurrentTrack(2, FALSE);
  doc->GetDocSelection()->GetSelection()->SelectTrack(0, TRUE);
  doc->GetDocSelection()->GetSelection()->SelectTrack(2, FALSE);
  CStream* audioPan = Envelope(audio, kv::param::kPanA, 0xFFFFFFFF);
  audioPan->SetShown(0);
  CStream::Destroy(pan);
  ASSERT_EQ(manager->CreateLevelEnvelopes(FALSE, &shown), 0);
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(TrackEnvelopes(midi).empty());
  EXPECT_EQ(history.GetCount(), steps);
}
