// Fixtures for the staff view tests: a private configuration root (registry and INI file), and
// a sequence with tracks and note streams at 960 ticks per quarter.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <vector>
#include <string>

#include "app/framework/baseapp.h"
#include "app/framework/tests/framework_fixture.h"
#include "core/event.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "app/framework/appregkey.h"
#include "views/staff/staffview.h"

namespace kvtest {

class StaffConfigTest : public ConfigRootTest {
 protected:
  void SetUp() override {
    ConfigRootTest::SetUp();
    app_ = std::make_unique<CBaseApp>();
    app_->SetIniFile("Korvanta.ini", "Settings");
  }
  void TearDown() override {
    app_.reset();
    ConfigRootTest::TearDown();
  }
  void SetIni(const char* key, const char* value) { ASSERT_TRUE(app_->WriteIniString(key, value)); }
  static void SetDword(const char* name, DWORD value) { CAppRegKey("Staff View", TRUE).SetDword(name, value); }
  static void SetString(const char* name, const char* value) { CAppRegKey("Staff View", TRUE).SetString(name, value); }

  std::unique_ptr<CBaseApp> app_;
};

// A note event at an absolute tick on a stream that starts at 0.
inline void AddNote(CStream* stream, TIME tick, int key, TIME duration, int channel = 0, int velocity = 100) {
  CEvent note(CEvent::kNote);
  note.SetChannel(channel);
  note.SetDataByte(0, static_cast<BYTE>(key));
  note.SetVelocity(velocity);
  note.SetXTime(tick);
  note.SetDuration(duration);
  int index = stream->GetEventCount();
  while (index > 0 && stream->GetChildAt(index - 1)->GetTime() > tick) --index;
  ASSERT_TRUE(stream->InsertEventAt(index, &note));
}

// A measure of a staff as text: "8" a quarter chord ("8x3" of three notes), "8r" a quarter
// rest, "4t" a triplet eighth, "~" tied on; voices apart by "|".
inline std::string Describe(const CStaffView& view, int staff, int slot) {
  std::string out;
  for (StaffVoice* voice = view.measures[slot].voices[staff]; voice != nullptr; voice = voice->next) {
    if (!out.empty()) out += " | ";
    std::string line;
    for (StaffColumn* c = voice->columns; c != nullptr; c = c->next) {
      if (!line.empty()) line += ' ';
      line += std::to_string(c->len32);
      if (c->grid == 48) line += 't';
      if (c->notes == nullptr) line += 'r';
      bool tied = false;
      int count = 0;
      for (StaffNote* n = c->notes; n != nullptr; n = n->next, ++count) tied = tied || (n->flags & kTiedToNext) != 0;
      if (count > 1) line += "x" + std::to_string(count);
      if (tied) line += '~';
    }
    out += line;
  }
  return out;
}

class StaffSeqTest : public StaffConfigTest {
 protected:
  void SetUp() override {
    StaffConfigTest::SetUp();
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    doc = std::make_unique<CStaffDoc>();
    view = std::make_unique<CStaffView>();
    view->seq = seq;
    view->staffDoc = doc.get();
    view->findOrCreateStream = [this](CSeq*, int number) -> CStream* {
      if (failStreamOf == number) return nullptr;
      CTrack* t = seq->GetTrack(number);
      if (t == nullptr) return nullptr;
      if (t->GetStreams()->GetCount() == 0) CStream::Create(t, 1, CStream::kClipStream);
      return t->GetStreams()->GetItem(0);
    };
    view->isDrumTrack = [this](CTrack* t) { return drumTracks.count(t->GetTrackIndex()) != 0; };
    view->showWarning = [this](int id, int value) { warnings.push_back({id, value}); };
    view->closeFrame = [this] { ++closeRequests; };
  }
  void TearDown() override {
    view.reset();
    CSeq::Destroy(seq);
    StaffConfigTest::TearDown();
  }
  CTrack* Track(int number) {
    CTrack* t = seq->GetTrack(number);
    if (t == nullptr) t = CTrack::Create(seq, number, 0);
    EXPECT_NE(t, nullptr);
    return t;
  }
  // The track's clip stream, 200 measures of 4/4 long.
  CStream* Stream(int number) {
    CTrack* t = Track(number);
    if (t->GetStreams()->GetCount() == 0) {
      CStream* stream = CStream::Create(t, 1, CStream::kClipStream);
      stream->SetLength(CXTime(seq->GetTimeServer(), 3840 * 200));
    }
    return t->GetStreams()->GetItem(0);
  }
  CStaffView::TrackSet* Set(std::initializer_list<int> numbers) {
    auto* set = new CStaffView::TrackSet(16, 0, FALSE);
    for (int n : numbers) set->SetAt(n, Track(n));
    return set;
  }

  CSeq* seq = nullptr;
  std::unique_ptr<CStaffDoc> doc;
  std::unique_ptr<CStaffView> view;
  std::set<int> drumTracks;
  int failStreamOf = -1;
  std::vector<std::pair<int, int>> warnings;
  int closeRequests = 0;
};

}  // namespace kvtest
