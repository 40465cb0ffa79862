// Program tests whose project's first track plays a tone that sox makes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/zarvost/tests/inprocess_engine.h"
#include "app/zarvost/tests/program_fixture.h"
#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/tests/wave_test_util.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

namespace kvprogram {

class ToneProgramTest : public ProgramTest {
 protected:
  // Makes `song` of an audio track whose one clip is a 440 Hz sine of that many seconds at half
  // the full level, made by sox at 44.1 kHz, and named `name` when one is given; `more` adds to
  // the project before it is saved. With `keepEngine` the engine that read the tone in stays
  // open until the test ends, so that the project can be read again with its audio. With
  // `tracks`, that many audio tracks each hold such a clip from the start.
  void MakeToneProject(const fs::path& song, int seconds, const std::function<void(CSeq*)>& more = {},
                       const char* name = nullptr, bool keepEngine = false, int tracks = 1) {
    MakeEmptyProject(song, "tonemaker.log");
    if (HasFatalFailure()) return;
    const std::string wave = (dir_ / "tone.wav").string();
    ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 1 '" + wave + "' synth " + std::to_string(seconds) +
                          " sine 440 vol 0.5 2>/dev/null"),
              0);
    struct ClipDeleter {
      void operator()(CAudEvent* c) const { CAudEvent::Destroy(c); }
    };
    std::vector<std::unique_ptr<CAudClip, ClipDeleter>> clips;
    auto engine = std::make_unique<InProcessEngine>(dir_ / "config");
    ASSERT_TRUE(engine->Opened());
    ReadProject(
        song,
        [&](CSeq* seq) {
          for (int index = 0; index < tracks; ++index) {
            CTrack* track = CTrack::Create(seq, index, 0);
            ASSERT_NE(track, nullptr);
            track->GetStrip().SetPort(-1);
            CAudClip* clip = clips.emplace_back(CAudClip::CreateClip()).get();
            ASSERT_TRUE(clip->ImportRiffWave(seq->m_pAudDoc, wave.c_str(), nullptr, 0, 0, 0, nullptr)) << std::hex << _theAudHR;
            CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
            ASSERT_NE(stream, nullptr);
            CEvent event(CEvent::kAudio);
            event.SetAudEvent(clip);
            event.SetXTime(0);
            CXTime length(seq->GetTimeConverter(), static_cast<TIME>(0));
            event.ComputeDuration(&length, 0);
            ASSERT_GE(stream->InsertEventAt(0, &event), 0);
            stream->SetStart(CXTime(seq->GetTimeConverter(), 0));
            stream->SetLength(length);
            if (name != nullptr) stream->SetName(name);
          }
          if (more) more(seq);
        },
        true);
    clips.clear();
    if (keepEngine) engine_ = std::move(engine);
  }

  std::unique_ptr<InProcessEngine> engine_;
};

}  // namespace kvprogram
