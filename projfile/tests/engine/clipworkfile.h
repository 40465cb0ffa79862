// A work file of revision 10 as the engine would have it: an audio track whose clip stream plays a
// wave through the engine's audio chunk, the clip's gain envelope as a stream of two shapes aimed
// at the same clip, and a video clip list whose first file is gone. With what a sequence holds
// after loading it, or after loading a project saved from it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/base/audarchive.h"
#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/fileref.h"
#include "audio/base/seqclip.h"
#include "audio/engine/videoplayer.h"
#include "audio/mix/trackparams.h"
#include "audio/mix/video/videoclip.h"
#include "automation/guids.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/mfc/memfile.h"
#include "projfile/tests/workfile_builder.h"

namespace kvtest {

// The bytes a memory file holds.
inline WorkBody Written(CMemFile& file) {
  WorkBody body;
  body.bytes.resize(static_cast<std::size_t>(file.GetLength()));
  file.SeekToBegin();
  if (!body.bytes.empty()) file.Read(body.bytes.data(), static_cast<UINT>(body.bytes.size()));
  return body;
}

// A wave imported by the engine into a clip of the document, and what a work file keeps of it:
// the engine's chunk and the clip's record that names it.
struct ArchivedWave {
  WorkBody chunk;
  WorkBody record;
  std::string named;  // the file the chunk names (the import's copy in the data folder)
  LONG frames = 0;
};
inline void ArchiveWave(CAudDocument* document, const std::string& wave, ArchivedWave* out) {
  CAudClip* clip = CAudClip::CreateClip();
  ASSERT_NE(clip, nullptr);
  struct Destroyed {
    ~Destroyed() { CAudEvent::Destroy(clip); }
    CAudClip* clip;
  } destroyed{clip};
  ASSERT_TRUE(clip->ImportRiffWave(document, wave.c_str(), nullptr, 0, 0, 0, nullptr)) << wave;
  ASSERT_NE(clip->GetRegion(0)->GetFileRef(), nullptr);
  out->named = clip->GetRegion(0)->GetFileRef()->GetFileName();
  out->frames = clip->GetDuration();
  CMemFile chunkFile;
  ASSERT_TRUE(kv::audio::ArchiveCreateChunk(chunkFile));
  ASSERT_TRUE(kv::audio::ArchiveAddToChunk(clip));
  ASSERT_TRUE(kv::audio::ArchiveSaveChunk());
  out->chunk = Written(chunkFile);
  CMemFile recordFile;
  ASSERT_TRUE(kv::audio::ArchiveWriteClip(recordFile, clip));
  out->record = Written(recordFile);
  kv::audio::ArchiveClose();
}

// The video clip list: the gone file first (a gap of its length), then the clip at `at`.
inline WorkBody VideoClipList(const std::vector<std::string>& names, LONGLONG length, LONGLONG at) {
  WorkBody body;
  body.U16(0).U16(static_cast<unsigned>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    body.U16(static_cast<unsigned>(name.size() + 1)).Raw(name).U8(0);
    body.I64(i + 1 == names.size() ? at : 0).I64(0).I64(length);
  }
  return body;
}

constexpr std::int64_t kClipQuarter = 62914560;  // UTicks
// Where the clip and its envelope start: two quarters in.
constexpr std::int64_t kClipStart = 2 * kClipQuarter;
// The gain envelope's two nodes: (start, duration, from, to, curve) in quarters.
struct GainNode {
  std::int64_t start, duration;
  double from, to;
  int curve;
};
inline const std::vector<GainNode>& GainNodes() {
  static const std::vector<GainNode> nodes = {{0, 1, 0.25, 0.75, 2}, {1, 1, 0.75, 0.5, 8}};
  return nodes;
}

// Revision 10: audio track 0, the chunk, the clip stream (clip GUID of tag 1) with the audio event
// at its start, the gain envelope stream aimed at the same clip, the video clip list.
inline WorkFileBuilder ClipWorkFile(const ArchivedWave& wave, const WorkBody& videoList) {
  WorkFileBuilder::TrackHeader h;
  h.index = 0;
  h.port = -1;
  h.name = "Audio";
  const WorkBody target = WorkFileBuilder::ClipGainTarget();
  std::vector<WorkBody> shapes;
  for (const GainNode& n : GainNodes()) {
    const std::int64_t at = kClipStart + n.start * kClipQuarter;
    shapes.push_back(WorkFileBuilder::NewFormEvent(
        at, CEvent::kShape, WorkFileBuilder::Shape(at, n.duration * kClipQuarter, n.from, n.to, n.curve)));
  }
  return WorkFileBuilder()
      .Revision(10)
      .Timebase(960)
      .Record(0x5C, WorkFileBuilder::Header(h))
      .Record(0x21, wave.chunk)
      .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(0, 7, kClipStart, "Ton", 1), 0,
                                                {WorkFileBuilder::NewFormEvent(kClipStart, CEvent::kAudio, wave.record)}))
      .Record(0x59, WorkFileBuilder::ClipEvents(
                        WorkFileBuilder::ClipStreamHead(0, 8, kClipStart, "Gain", 1, 0xFFFFFFFFu, &target), 0, shapes))
      .Record(0x42, videoList)
      .End();
}

// The sequence holds the clip of `frames` on track 0, two quarters in, with its gain envelope;
// the engine's track 0 plays the clip from there, and its video track has the gap in front of
// the clip `avi` at `at`.
inline void ExpectClipWorkFile(CSeq* seq, LONG frames, const std::string& avi, LONGLONG at) {
  CTrack* track = seq->GetTrack(0);
  ASSERT_NE(track, nullptr);
  CStream* audio = nullptr;
  CStream* gain = nullptr;
  for (int i = 0; i < track->GetStreams()->GetCount(); ++i) {
    CStream* s = track->GetStreams()->GetItem(i);
    if (s->GetAudioEventCount() > 0) audio = s;
    if (s->GetContentType() == CStream::kContentEnvelope) gain = s;
  }
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->GetStart().GetUTicks(), kClipStart);
  // The clip's event stands at the stream's start, in whatever form the engine keeps it.
  const CXTime clipAt(audio->GetTimeConverter(), audio->GetEventCopy(0).GetRawTime());
  EXPECT_EQ(clipAt.GetUTicks(), kClipStart) << clipAt.IsSeconds();
  const CAudEvent* clip = nullptr;
  for (int i = 0; i < audio->GetEventCount() && clip == nullptr; ++i) clip = audio->GetChildAt(i)->GetAudEvent();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->GetDuration(), frames);
  // The engine's track plays it from there.
  CAudEngineDocument* document = CAudEngineDocument::From(seq->m_pAudDoc);
  ASSERT_NE(document, nullptr);
  CAudEngineTrack* played = document->GetTrack(0, FALSE);
  ASSERT_NE(played, nullptr);
  ASSERT_EQ(played->GetLength(), 1);
  EXPECT_EQ(played->GetStartSample(0), static_cast<LONG>(clipAt.GetSamples(nullptr, 0)));
  ASSERT_NE(gain, nullptr);
  ASSERT_NE(audio->GetClipPtr(), nullptr);
  EXPECT_EQ(gain->GetClipPtr(), audio->GetClipPtr());
  EXPECT_FALSE(audio->GetClipPtr()->IsWithoutParamCollection());  // the envelope's target
  KVComPtr<IParamConnection> connection;
  connection.Attach(gain->GetParamConnection(nullptr));
  ASSERT_NE(connection.Get(), nullptr);
  GUID kind = GUID_NULL, container = GUID_NULL, parameter = GUID_NULL;
  INT number = 0;
  ULONG parameterNumber = 0;
  connection->GetContainerAttributes(&kind, &number, &container);
  connection->GetParameterAttributes(&parameter, &parameterNumber);
  EXPECT_EQ(kind, CONTAINER_CLIP);
  EXPECT_EQ(static_cast<std::uint32_t>(number), 0x80000000u);
  EXPECT_EQ(parameter, GUID_ParamGain);
  ASSERT_EQ(gain->GetEventCount(), static_cast<int>(GainNodes().size()));
  for (int i = 0; i < gain->GetEventCount(); ++i) {
    const GainNode& want = GainNodes()[static_cast<std::size_t>(i)];
    const CShapeEvent* shape = gain->GetChildAt(i)->GetShape();
    ASSERT_NE(shape, nullptr) << i;
    EXPECT_EQ(gain->GetEventCopy(i).GetTimeUTicks(), kClipStart + want.start * kClipQuarter) << i;
    EXPECT_EQ(shape->GetStoredDuration().GetUTicks(), want.duration * kClipQuarter) << i;
    EXPECT_EQ(shape->GetStartValue(), want.from) << i;
    EXPECT_EQ(shape->GetEndValue(), want.to) << i;
    EXPECT_EQ(shape->GetCurve(), want.curve) << i;
  }

  auto* video = dynamic_cast<CVideoClipTrack*>(TheVideoPlayer().GetVideoTrack(seq->m_pAudDoc));
  ASSERT_NE(video, nullptr);
  ASSERT_EQ(video->GetClipCount(TRUE), 2);
  EXPECT_EQ(video->GetClipCount(FALSE), 1);
  EXPECT_TRUE(video->GetClip(0)->IsNull());
  EXPECT_EQ(video->GetClip(0)->GetDuration(TRUE), at - 1);  // a gap ends just before its clip
  EXPECT_EQ(std::string(video->GetClip(1)->GetClipFileName()), avi);
  EXPECT_EQ(video->GetClip(1)->GetPosition(), at);
}

}  // namespace kvtest
