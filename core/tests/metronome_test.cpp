#include "core/metronome.h"

#include <gtest/gtest.h>

#include "core/tests/record_streams.h"

namespace {

using kvtest::Bytes;

TEST(Metronome, NewProjectClicksOnlyWhileRecording) {
  CMetronome m;
  EXPECT_EQ(m.m_bDuringPlayback, 0);
  EXPECT_EQ(m.m_bDuringRecording, 1);
  EXPECT_EQ(m.m_bAccentFirstBeat, 1);
  EXPECT_EQ(m.m_nCountIn, 0);
  EXPECT_EQ(m.m_bMidiNote, 1);
  EXPECT_EQ(m.m_bPcSpeaker, 0);
  EXPECT_EQ(m.m_nChannel, 9);
  EXPECT_EQ(m.m_nFirstBeatKey, 42);
  EXPECT_EQ(m.m_nOtherBeatsKey, 42);
  EXPECT_EQ(m.m_nFirstBeatVelocity, 127);
  EXPECT_EQ(m.m_nOtherBeatsVelocity, 100);
  EXPECT_EQ(m.m_nDuration, 6);
}

TEST(Metronome, RoundTripsItsFourteenValues) {
  CMetronome m;
  std::int32_t* fields[] = {&m.m_bDuringPlayback,
                            &m.m_bDuringRecording,
                            &m.m_bAccentFirstBeat,
                            &m.m_nCountIn,
                            &m.m_nCountInUnit,
                            &m.m_bPcSpeaker,
                            &m.m_bMidiNote,
                            &m.m_nPort,
                            &m.m_nChannel,
                            &m.m_nFirstBeatKey,
                            &m.m_nOtherBeatsKey,
                            &m.m_nFirstBeatVelocity,
                            &m.m_nOtherBeatsVelocity,
                            &m.m_nDuration};
  const std::int32_t values[] = {1, 0, 0, 2, 1, 1, 0, 3, 15, 76, 77, 110, 60, -12};
  for (int i = 0; i < 14; ++i) *fields[i] = values[i];
  const Bytes chunk = kvtest::SaveChunk(&m);
  // Five flags of one byte and nine integers of four.
  ASSERT_EQ(kvtest::BodyOf(chunk).size(), 5u + 9 * 4);
  EXPECT_EQ(kvtest::BodyOf(chunk)[0], 1);

  CMetronome loaded;
  ASSERT_EQ(kvtest::LoadChunk(&loaded, chunk), S_OK);
  std::int32_t* loadedFields[] = {&loaded.m_bDuringPlayback,
                                  &loaded.m_bDuringRecording,
                                  &loaded.m_bAccentFirstBeat,
                                  &loaded.m_nCountIn,
                                  &loaded.m_nCountInUnit,
                                  &loaded.m_bPcSpeaker,
                                  &loaded.m_bMidiNote,
                                  &loaded.m_nPort,
                                  &loaded.m_nChannel,
                                  &loaded.m_nFirstBeatKey,
                                  &loaded.m_nOtherBeatsKey,
                                  &loaded.m_nFirstBeatVelocity,
                                  &loaded.m_nOtherBeatsVelocity,
                                  &loaded.m_nDuration};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(*loadedFields[i], values[i]) << i;

  // A flag stored as 5 reads back as 1.
  m.m_bPcSpeaker = 5;
  CMetronome again;
  ASSERT_EQ(kvtest::LoadChunk(&again, kvtest::SaveChunk(&m)), S_OK);
  EXPECT_EQ(again.m_bPcSpeaker, 1);
}

TEST(Metronome, RefusesOtherVersionsAndShortBodies) {
  CMetronome m;
  const Bytes chunk = kvtest::SaveChunk(&m);
  CMetronome loaded;
  KVComPtr<IStream> stream = kvtest::StreamOf({});
  CPersistArchive archive(stream, TRUE, TRUE);
  EXPECT_EQ(loaded.Persist(MakePersistId(CMetronome::kClassId, 1), &archive), PERSIST_E_UNKNOWNVERSION);

  Bytes body = kvtest::BodyOf(chunk);
  body.resize(body.size() - 1);
  EXPECT_TRUE(FAILED(kvtest::LoadChunk(&loaded, kvtest::ChunkOf(CMetronome::kClassId, body))));
}

}  // namespace
