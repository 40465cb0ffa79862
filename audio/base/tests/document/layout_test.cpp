#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/clipimp.h"
#include "audio/base/tests/document/doc_fixture.h"
#include "audio/base/tests/extentclip.h"
#include "platform/com/taskmem.h"

namespace doctest {
namespace {

struct Node {
  int index;
  LONG from, to;
  bool operator==(const Node&) const = default;
};

std::vector<Node> Nodes(const CAudTrackImp::CFlatNodes& nodes) {
  std::vector<Node> out;
  for (int i = 0; i < nodes.GetCount(); ++i) out.push_back({nodes[i].index, nodes[i].from, nodes[i].to});
  return out;
}

std::ostream& operator<<(std::ostream& os, const Node& n) {
  return os << "(" << n.index << ", " << n.from << ", " << n.to << ")";
}

class LayoutTest : public DocTest {
 protected:
  void TearDown() override {
    for (CAudEvent* clip : clips) CAudEvent::Destroy(clip);
    CAudEngineTrack::SetImportStepForTesting(nullptr);
    DocTest::TearDown();
  }
  // A clip of silence of the length, destroyed by the fixture.
  CAudClip* Silence(LONG length) {
    CAudClip* clip = CAudClip::CreateClip();
    EXPECT_TRUE(clip->InsertSilence(0, length));
    clips.push_back(clip);
    return clip;
  }
  // A clip over a 16-bit mono ramp file.
  CAudClip* Ramp(const std::string& name, LONG frames) {
    std::vector<unsigned char> bytes;
    for (LONG i = 0; i < frames; ++i) {
      const auto v = static_cast<std::int16_t>(i * 3);
      bytes.push_back(static_cast<unsigned char>(v & 0xFF));
      bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    }
    const std::string path = data + "/" + name;
    EXPECT_TRUE(kvtest::MakeWave(path, kvtest::Pcm(1, 44100, 16), bytes));
    CAudClip* clip = CAudClip::CreateClip();
    CRegion region;
    EXPECT_TRUE(region.Init(docs.empty() ? nullptr : docs.front(), path.c_str()));
    EXPECT_TRUE(clip->GetImp()->PasteRegion(region, 0));
    clips.push_back(clip);
    return clip;
  }
  std::vector<CAudEvent*> clips;
};

TEST_F(LayoutTest, OneVoiceSwitchesBetweenOverlapsAndSeveralVoicesKeepThem) {
  CAudEngineDocument* doc = NewDoc();
  CAudEngineTrack* track = doc->GetTrack(1, TRUE);
  track->Add(0, Silence(100), nullptr, nullptr, FALSE);
  track->Add(20, Silence(30), nullptr, nullptr, FALSE);
  CAudTrackImp* imp = track->GetImp();

  ASSERT_TRUE(imp->SetPlayPosition(0));
  ASSERT_TRUE(imp->PrepareMonoPlay(0, 100));
  EXPECT_EQ(Nodes(imp->GetPlayNodes()), (std::vector<Node>{{0, 0, 20}, {1, 20, 50}, {0, 50, 100}}));
  ASSERT_TRUE(imp->SetPlayPosition(0));
  ASSERT_TRUE(imp->PreparePolyPlay(0, 100));
  EXPECT_EQ(Nodes(imp->GetPlayNodes()), (std::vector<Node>{{0, 0, 100}, {1, 20, 50}}));

  // Range by range gives the same pieces as the whole, each continuing from the stacks.
  ASSERT_TRUE(imp->SetPlayPosition(0));
  std::vector<Node> pieces;
  for (LONG at = 0; at < 100; at += 30) {
    ASSERT_TRUE(imp->PrepareMonoPlay(at, std::min<LONG>(at + 30, 100)));
    for (const Node& n : Nodes(imp->GetPlayNodes())) pieces.push_back(n);
  }
  EXPECT_EQ(pieces, (std::vector<Node>{{0, 0, 20}, {1, 20, 30}, {1, 30, 50}, {0, 50, 60}, {0, 60, 90}, {0, 90, 100}}));
  // Positioned in the middle of B, the stack holds A under it.
  ASSERT_TRUE(imp->SetPlayPosition(40));
  ASSERT_TRUE(imp->PrepareMonoPlay(40, 100));
  EXPECT_EQ(Nodes(imp->GetPlayNodes()), (std::vector<Node>{{1, 40, 50}, {0, 50, 100}}));

  AudFlatNode* flat = nullptr;
  int count = 0;
  ASSERT_TRUE(imp->SetPlayPosition(0));
  ASSERT_TRUE(track->Flatten(0, 100, &flat, &count, FALSE));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(flat[1].index, 1);
  EXPECT_EQ(flat[1].to, 50);
  CoTaskMemFree(flat);
  ASSERT_TRUE(imp->SetPlayPosition(200));
  ASSERT_TRUE(track->Flatten(200, 300, &flat, &count, TRUE));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(flat, nullptr);
}

TEST_F(LayoutTest, NodesMergeWhenTheyTouchAndStacksAnswerMinusOneBeyondTheirDepth) {
  CAudTrackImp::CFlatNodes nodes;
  nodes.Add(3, 100, 200);
  nodes.Add(3, 200, 300);
  nodes.Add(4, 150, 250);
  EXPECT_EQ(Nodes(nodes), (std::vector<Node>{{3, 100, 300}, {4, 150, 250}}));
  nodes.Flush();
  EXPECT_TRUE(nodes.IsEmpty());

  CAudTrackImp imp;
  CAudTrackImp::CEventStack stack(&imp);
  EXPECT_EQ(stack.GetTop(), -1);
  EXPECT_EQ(stack[0], -1);
  stack.Push(5);
  stack.Push(7);
  EXPECT_EQ(stack.GetTop(), 7);
  EXPECT_EQ(stack[1], 7);
  EXPECT_EQ(stack[2], -1);
  stack.Flush();
  EXPECT_EQ(stack[0], -1);
}

TEST_F(LayoutTest, PositionsOfEmptyAndSingleTracksAndTheReadLookAhead) {
  CAudEngineDocument* doc = NewDoc();
  CAudEngineTrack* track = doc->GetTrack(1, TRUE);
  CAudTrackImp* imp = track->GetImp();
  ASSERT_TRUE(imp->SetPlayPosition(0));
  EXPECT_EQ(imp->GetPlayIndex(), 1);
  track->Add(0, Silence(100), nullptr, nullptr, FALSE);
  imp->SetPlayPosition(99);
  EXPECT_EQ(imp->GetPlayIndex(), 0);
  imp->SetPlayPosition(100);
  EXPECT_EQ(imp->GetPlayIndex(), 1);

  track->Add(200, Silence(100), nullptr, nullptr, FALSE);
  ASSERT_TRUE(imp->SetReadPosition(0));
  ASSERT_TRUE(imp->PrepareRead(0, 250, 0));
  EXPECT_EQ(Nodes(imp->GetReadNodes()), (std::vector<Node>{{0, 0, 100}, {1, 200, 250}}));
  EXPECT_EQ(imp->GetReadIndex(), 1);  // moved on to the end
  ASSERT_TRUE(imp->SetReadPosition(0));
  ASSERT_TRUE(imp->PrepareRead(0, 250, 250));
  EXPECT_EQ(Nodes(imp->GetReadNodes()), (std::vector<Node>{{0, 0, 100}, {1, 200, 250}}));
  EXPECT_EQ(imp->GetReadIndex(), 0);  // kept
  EXPECT_FALSE(imp->PrepareRead(0, 250, 251));
  EXPECT_FALSE(imp->PrepareRead(0, 250, -1));
}

TEST_F(LayoutTest, PlacementOrderIsTheSameFromAddAndSort) {
  CAudEngineDocument* doc = NewDoc();
  CAudEngineTrack* track = doc->GetTrack(1, TRUE);
  // X starts at 0 but is cropped to 50; Y and Z start at 50, Z the longer.
  kvtest::ExtentClip crop(50, 200);
  CAudClip* x = Silence(100);
  CAudClip* y = Silence(30);
  CAudClip* z = Silence(80);
  track->Add(50, y, nullptr, nullptr, FALSE);
  track->Add(50, z, nullptr, nullptr, FALSE);
  int index = -1;
  track->Add(0, x, &crop, &index, FALSE);
  EXPECT_EQ(index, 0);
  auto order = [&] {
    std::vector<CAudEvent*> out;
    for (int i = 0; i < track->GetLength(); ++i) out.push_back(track->GetAt(i));
    return out;
  };
  EXPECT_EQ(order(), (std::vector<CAudEvent*>{x, z, y}));
  std::swap(track->GetImp()->List()[0], track->GetImp()->List()[2]);
  track->Sort();
  EXPECT_EQ(order(), (std::vector<CAudEvent*>{x, z, y}));
  EXPECT_EQ(track->GetDuration(), 130);
  EXPECT_EQ(track->IndexForSampleGE(50), 0);
  EXPECT_EQ(track->IndexForSampleGT(50), 3);

  EXPECT_FALSE(track->RemoveAt(track->GetLength(), 0));
  EXPECT_EQ(AudGetLastError(nullptr, nullptr), kAudBadArgument);
  EXPECT_FALSE(track->RemoveAt(1, 3));
  EXPECT_FALSE(track->RemoveAt(0, -1));
  EXPECT_TRUE(track->RemoveAt(0, 0));
  EXPECT_EQ(track->GetLength(), 3);
  EXPECT_TRUE(track->Remove(50, y, nullptr));
  EXPECT_FALSE(track->Remove(50, y, nullptr));
  EXPECT_FALSE(track->Remove(50, nullptr, nullptr));
  track->RemoveClip(&crop);
  EXPECT_EQ(order(), std::vector<CAudEvent*>{z});
  EXPECT_EQ(crop.refs, 0);
  CAudTrack* model = track;
  model->RemoveAll();
  EXPECT_EQ(track->GetLength(), 0);
}

TEST_F(LayoutTest, TrackSettings) {
  CAudEngineDocument* doc = NewDoc();
  CAudEngineTrack* track = doc->GetTrack(1, TRUE);
  track->SetTrimDB(-96.33f);
  EXPECT_EQ(track->GetTrim(), 0.0f);
  EXPECT_EQ(track->GetTrimDB(), -1.0e30f);
  track->SetTrimDB(-96.0f);
  EXPECT_NEAR(track->GetTrim(), std::pow(10.0, -4.8), 1e-9);
  CAudEngineTrack loose;
  loose.SetTrimDB(-200.0f);  // without a document the power always stands
  EXPECT_GT(loose.GetTrim(), 0.0f);

  EXPECT_TRUE(track->SetOutputChannel(5));
  EXPECT_EQ(track->GetOutputChannel(), 3);
  track->SetOutputChannel(-1);
  EXPECT_EQ(track->GetOutputChannel(), -1);
  EXPECT_TRUE(track->SetInputChannel(4));  // no device: nothing changes
  EXPECT_EQ(track->GetInputChannel(), -1);

  track->SetUseAuxBus(33, TRUE);
  EXPECT_TRUE(track->GetUseAuxBus(1));
  track->SetPostFaderSend(2, TRUE);
  EXPECT_TRUE(track->GetPostFaderSend(34));
  EXPECT_FALSE(track->GetPostFaderSend(1));
  track->SetEQAutoPatch(TRUE);
  track->SetName("Vox");
  track->SetOffset(12);
  CAudEngineTrack copy;
  track->CopyPropsTo(&copy, 0);
  EXPECT_STREQ(copy.GetName().GetString(), "Vox");
  EXPECT_TRUE(copy.GetPostFaderSend(2));
  EXPECT_EQ(copy.GetOffset(), 12);
  EXPECT_FALSE(copy.GetEQAutoPatch());  // not copied
  EXPECT_EQ(copy.GetDocument(), nullptr);
  EXPECT_FALSE(track->HasLoopRemix());
  EXPECT_EQ(track->GetMinInterleave(0, 100), 1u);
  EXPECT_EQ(track->GetPlaybackInterleave(), 1);
}

TEST_F(LayoutTest, InterleaveChangesOnlyWhenEveryStepSucceeds) {
  CAudEngineDocument* doc = NewDoc();
  CAudEngineTrack* track = doc->GetTrack(1, TRUE);
  CAudClip* clip = Ramp("ramp.wav", 1000);
  track->Add(0, clip, nullptr, nullptr, FALSE);
  ASSERT_EQ(clip->GetInterleave(), 1u);
  std::vector<char> before(2000);
  ASSERT_TRUE(clip->GetWaveData(0, 1000, before.data()));

  CAudEngineTrack::SetImportStepForTesting([](CAudClip*, CAudDocument*, const char*) { return 0; });
  EXPECT_FALSE(track->SetEventInterleave(0, 2));
  EXPECT_EQ(clip->GetInterleave(), 1u);
  EXPECT_EQ(clip->GetDuration(), 1000);
  std::vector<char> after(2000);
  ASSERT_TRUE(clip->GetWaveData(0, 1000, after.data()));
  EXPECT_EQ(after, before);

  CAudEngineTrack::SetImportStepForTesting(nullptr);
  EXPECT_FALSE(track->SetEventInterleave(0, 1));  // already mono
  ASSERT_TRUE(track->SetEventInterleave(0, 2));
  EXPECT_EQ(clip->GetInterleave(), 2u);
  ASSERT_EQ(clip->GetDuration(), 1000);
  std::vector<short> stereo(2000);
  ASSERT_TRUE(clip->GetWaveData(0, 1000, reinterpret_cast<char*>(stereo.data())));
  EXPECT_EQ(stereo[2 * 500], 1500);
  EXPECT_EQ(stereo[2 * 500 + 1], 1500);

  // Mixdown over an empty range changes nothing; a reversed one is refused.
  CAudClip* target = Silence(10);
  EXPECT_TRUE(track->Mixdown(target, 40, 40, 1));
  EXPECT_EQ(target->GetDuration(), 10);
  EXPECT_FALSE(track->Mixdown(target, 50, 40, 1));
  EXPECT_FALSE(track->Mixdown(nullptr, 0, 40, 1));

  // Without a place for the converted file nothing changes either.
  const std::string gone = dir.File("gone");
  ::mkdir(gone.c_str(), 0755);
  ASSERT_TRUE(doc->SetDataPath(CString(gone.c_str())));
  ::rmdir(gone.c_str());
  EXPECT_FALSE(track->SetEventInterleave(0, 1));
  EXPECT_EQ(clip->GetInterleave(), 2u);
  ASSERT_TRUE(doc->SetDataPath(CString(data.c_str())));

  CAudClip* piece = CAudClip::From(track->SplitEvent(0, 400));
  ASSERT_NE(piece, nullptr);
  clips.push_back(piece);
  EXPECT_EQ(piece->GetDuration(), 400);
  EXPECT_EQ(clip->GetDuration(), 600);
  EXPECT_EQ(track->GetStartSample(0), 400);
}

TEST_F(LayoutTest, ClonesRegionsAndStreamNeighbours) {
  CAudEngineDocument* doc = NewDoc();
  CAudEngineTrack* track = doc->GetTrack(1, TRUE);
  kvtest::ExtentClip first(0, 1000);
  track->Add(0, Ramp("a.wav", 300), &first, nullptr, TRUE);
  CAudClip* gap = Silence(50);
  ASSERT_TRUE(gap->InsertSilence(50, 0));
  track->Add(400, gap, nullptr, nullptr, TRUE);
  track->Add(600, Ramp("b.wav", 100), &first, nullptr, TRUE);
  // One sequencer clip: its second placement is 600 samples on.
  EXPECT_EQ(track->GetSamplesToNextInStream(0), 600);
  EXPECT_EQ(track->GetSamplesToNextInStream(2), 0);
  EXPECT_EQ(track->GetSamplesToNextInStream(7), 0);
  EXPECT_EQ(track->GetImp()->GetAt(0).GetSampsToNextEvtInStm(), 600);
  EXPECT_EQ(track->GetImp()->GetRegionCount(TRUE), 3);
  EXPECT_EQ(track->GetImp()->GetRegionCount(FALSE), 2);
  EXPECT_FALSE(track->HasAutomation());

  CAudEngineTrack* clone = track->Clone();
  ASSERT_NE(clone, nullptr);
  ASSERT_EQ(clone->GetLength(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(clone->GetAt(i), track->GetAt(i));
    EXPECT_EQ(clone->GetStartSample(i), track->GetStartSample(i));
    EXPECT_EQ(clone->GetAt(i)->GetDuration(), track->GetAt(i)->GetDuration());
  }
  EXPECT_EQ(first.refs, 4);
  CAudEngineTrack::DestroyClone(clone);
  EXPECT_EQ(first.refs, 2);
  track->RemoveAll();
}

TEST_F(LayoutTest, TheOpenEngineHandsTheModelItsDocumentsAndTracks) {
  kv::audio::IAudDocumentServices* services = kv::audio::AudDocumentServices();
  ASSERT_EQ(services, &kv::audio::EngineDocumentServices());
  CAudDocument* made = services->CreateDocument(&graph, nullptr, 48000, 24);
  ASSERT_NE(CAudEngineDocument::From(made), nullptr);
  docs.push_back(CAudEngineDocument::From(made));
  EXPECT_EQ(services->GetSampleRate(made), 48000);
  EXPECT_EQ(services->GetBitDepth(made), 24);
  EXPECT_EQ(services->CreateDocument(nullptr, nullptr, -1, -1), nullptr);
  CAudTrack* track = services->GetTrack(made, 3, TRUE);
  ASSERT_NE(CAudEngineTrack::From(track), nullptr);
  EXPECT_EQ(services->GetTrack(made, 3, FALSE), track);
  // A sequence of its own: a new graph and a new document bound to it.
  IAudFilterGraph* own = nullptr;
  ASSERT_EQ(services->CreateFilterGraph(&own), S_OK);
  CAudDocument* fresh = services->CreateDocument(own, nullptr, -1, -1);
  ASSERT_NE(fresh, nullptr);
  services->SetGraphDocument(own, fresh);
  own->Release();
  KVComPtr<IAudFilterGraph> bound = fresh->GetFilterGraph();
  CAudDocument* played = nullptr;
  ASSERT_EQ(bound->GetDocument(&played), S_OK);
  EXPECT_EQ(played, fresh);
  services->GetTrack(fresh, 0, TRUE);  // invalidates its own graph
  bound = nullptr;
  delete fresh;  // the graph goes with its last reference

  CAudDocument* copy = services->CreateCopy(made);
  ASSERT_NE(copy, nullptr);
  docs.push_back(CAudEngineDocument::From(copy));
  EXPECT_EQ(copy->GetSampleRate(), 48000);
  AudClose();
  EXPECT_EQ(kv::audio::AudDocumentServices(), nullptr);
}

}  // namespace
}  // namespace doctest
