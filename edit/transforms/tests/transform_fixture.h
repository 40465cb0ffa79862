// The transforms on a 4/4 sequence with a document selection: helpers that select clips and
// events, run a command and take the sequence's state apart for undo comparisons.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/document/docfile.h"
#include "app/selection/tests/selection_fixture.h"
#include "app/undo/command.h"
#include "audio/base/audseqdoc.h"
#include "audio/base/audtrack.h"
#include "core/tests/audio_fakes.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/script/kal.h"
#include "testing/auddocservices_stub.h"

namespace kvtest {

// An engine track that keeps its placements.
class ListTrack final : public CAudTrack {
 public:
  int Add(LONG sample, CAudEvent* event, IClip*, int*, int) override {
    placements.emplace_back(sample, event);
    return 1;
  }
  void RemoveAll() override { placements.clear(); }
  int GetLength() override { return static_cast<int>(placements.size()); }
  void GetAt(int index, LONG* sample, CAudEvent** event) override {
    *sample = placements[index].first;
    *event = placements[index].second;
  }
  int SetUserInterleaveMode(int, int) override { return 1; }
  void SetPostFaderSend(int, int) override {}
  int GetPostFaderSend(int) override { return 0; }
  std::vector<std::pair<LONG, CAudEvent*>> placements;
};

// The engine as far as the commands ask it: working copies share the project's automation
// document (so envelopes keep their connections), and temporary tracks with their binding.
class TestEngine final : public kvtest::AudDocumentServicesStub {
 public:
  CAudDocument* CreateDocument(IAudFilterGraph*, IAutomationDoc* automation, LONG, int) override {
    return automation != nullptr ? new AutomationAudDocument(automation) : nullptr;
  }
  CAudTrack* CreateTrack() override {
    ++created;
    return new ListTrack();
  }
  void BindTrack(CAudTrack*, CAudDocument* document) override { bindings.push_back(document); }
  int created = 0;
  std::vector<CAudDocument*> bindings;
};

class TransformTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    kv::audio::SetAudDocumentServices(&engine);
  }
  void TearDown() override {
    kv::audio::SetAudDocumentServices(nullptr);
    doc->holder = nullptr;
    holder.reset();
    SelectionTest::TearDown();
  }
  CTrkEvtSelection& Sel() { return *holder->GetSelection(); }

  // Selects every event of the stream and sets the range.
  void SelectAll(CStream* stream, TIME from, TIME thru) {
    for (int i = 0; i < stream->GetEventCount(); ++i) ASSERT_TRUE(Sel().SelectEvent(stream, i));
    SetRangeTicks(Sel(), from, thru);
  }

  // Every event's stored record and each clip's window, in track and clip order.
  std::string State() {
    std::string out;
    char line[160];
    for (int t = 0; t < seq->GetChildren()->GetCount(); ++t) {
      CTrack* on = seq->GetChildren()->GetItem(t);
      KVArray<CStream*>* streams = on->GetStreams();
      for (int s = 0; streams != nullptr && s < streams->GetCount(); ++s) {
        CStream* stream = streams->GetItem(s);
        std::snprintf(line, sizeof line, "t%d s%d %llx %llx %llx\n", t, s,
                      static_cast<unsigned long long>(stream->GetStart().GetValue().bits),
                      static_cast<unsigned long long>(stream->GetStartOffset().GetValue().bits),
                      static_cast<unsigned long long>(stream->GetLength().GetValue().bits));
        out += line;
        for (int i = 0; i < stream->GetEventCount(); ++i) {
          const CEvent* e = stream->GetChildAt(i);
          // Payload pointers differ between copies: their records are compared without them.
          const bool pointer = CEvent::KindHoldsPointer(e->GetKind());
          std::snprintf(line, sizeof line, " %02x %02x %llx %02x%02x%02x%02x %08x\n", e->GetKindByte(), e->GetFlags(),
                        static_cast<unsigned long long>(e->GetRawTime().bits), pointer ? 0 : e->GetDataByte(0),
                        pointer ? 0 : e->GetDataByte(1), pointer ? 0 : e->GetDataByte(2), pointer ? 0 : e->GetDataByte(3),
                        static_cast<unsigned>(e->GetSecondValue()));
          out += line;
        }
      }
    }
    return out;
  }

  // Executes, undoes and redoes: the state after undo is the state before, after redo the state
  // after execution. The state after execution.
  std::string ExecuteUndoRedo(CCommand& command) {
    const std::string before = State();
    const std::string bytesBefore = ProjectBytes();
    EXPECT_TRUE(command.Execute(&Sel()));
    const std::string after = State();
    const std::string bytesAfter = ProjectBytes();
    EXPECT_TRUE(command.Undo());
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(ProjectBytes() == bytesBefore) << "the file after undo";
    EXPECT_TRUE(command.Redo());
    EXPECT_EQ(State(), after);
    EXPECT_TRUE(ProjectBytes() == bytesAfter) << "the file after redo";
    return after;
  }

  // The sequence as a MIDI file stores it: the tempos, meters and markers with the events (the
  // clip windows are in State).
  std::string ProjectBytes() {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kvtransform_" + std::to_string(::getpid()))).string();
    EXPECT_EQ(kv::doc::WriteSeqFile(seq, path.c_str(), CSeq::kFormatMidi1), kv::doc::kFileOk);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
  }

  kv::undo::ScriptValue Script(CUndoAction& action, std::vector<kv::script::KalItem> items,
                               kv::script::KalContext* context) {
    return action.ExecuteScript(&Sel(), static_cast<int>(items.size()), items.data(), context);
  }

  // Absolute tick and duration of the stream's event.
  static TIME At(CStream* stream, int index) { return UTicksToTicks(stream->GetEventCopy(index).GetTimeUTicks()); }
  static int Length(CStream* stream, int index) { return stream->GetChildAt(index)->GetDuration(); }

  TestEngine engine;
  std::unique_ptr<CDocSelection> holder;
};

}  // namespace kvtest
