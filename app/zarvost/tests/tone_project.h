// Program tests over a project of one audio track playing a 440 Hz tone from the start, on a
// server at the project's rate (the in-process reader writes it at 44.1 kHz).
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "app/zarvost/tests/inprocess_engine.h"
#include "app/zarvost/tests/program_fixture.h"
#include "audio/base/audclip.h"
#include "audio/base/tests/wave_test_util.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

namespace kvprogram {

class ToneProjectTest : public ProgramTest {
 protected:
  unsigned Rate() const override { return 44100; }

  // `song`: the one track with the two-minute tone as its clip; the engine's format at 44.1 kHz.
  void MakeToneProject(const fs::path& song, const std::string& makerLog) {
    if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
    MakeEmptyProject(song, makerLog);
    if (HasFatalFailure()) return;
    const std::string wave = (dir_ / "tone.wav").string();
    ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 1 '" + wave + "' synth 120 sine 440 vol 0.5 2>/dev/null"), 0);
    struct ClipDeleter {
      void operator()(CAudEvent* c) const { CAudEvent::Destroy(c); }
    };
    std::unique_ptr<CAudClip, ClipDeleter> clip;
    {
      InProcessEngine engine(dir_ / "config");
      ASSERT_TRUE(engine.Opened());
      ReadProject(
          song,
          [&](CSeq* seq) {
            CTrack* track = CTrack::Create(seq, 0, 0);
            ASSERT_NE(track, nullptr);
            track->GetStrip().SetPort(-1);
            clip.reset(CAudClip::CreateClip());
            ASSERT_TRUE(clip->ImportRiffWave(seq->m_pAudDoc, wave.c_str(), nullptr, 0, 0, 0, nullptr));
            CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
            ASSERT_NE(stream, nullptr);
            CEvent event(CEvent::kAudio);
            event.SetAudEvent(clip.get());
            event.SetXTime(0);
            CXTime length(seq->GetTimeConverter(), static_cast<TIME>(0));
            event.ComputeDuration(&length, 0);
            ASSERT_GE(stream->InsertEventAt(0, &event), 0);
            stream->SetStart(CXTime(seq->GetTimeConverter(), 0));
            stream->SetLength(length);
          },
          true);
      clip.reset();
    }
    if (HasFatalFailure()) return;
    std::ofstream(dir_ / "config" / "AUD.INI", std::ios::app) << "[Wave]\nFs=2\n";
  }
};

}  // namespace kvprogram
