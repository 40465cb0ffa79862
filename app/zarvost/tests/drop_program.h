// Program tests that drop sox-made wave files onto the clips pane from another X program (an XDND
// source of the test's own) and look where they landed: in the program's track dump while it
// runs, in the saved project afterwards.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/clips_socket.h"
#include "app/zarvost/tests/inprocess_engine.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/audext.h"
#include "audio/base/tests/wave_test_util.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "testing/xdndsource.h"

namespace kvprogram {

class DropProgramTest : public ProgramTest {
 protected:
  // Where a clip of one colour lies on the screen: its leftmost pixel, its first and last rows.
  struct Mark {
    int left = -1, top = -1, bottom = -1;
  };

  // `song`, made by the program, with `tracks` audio tracks; track 1 holds a clip of the colour
  // from beat 12 that shows where its row lies. The engine that read the clip's file in stays
  // open, so that the saved project can be read back with its audio.
  void MakeMarkedProject(const fs::path& song, int tracks, COLORREF colour) {
    MakeEmptyProject(song, "dropmaker.log");
    if (HasFatalFailure()) return;
    const std::string mark = (dir_ / "mark.wav").string();
    ASSERT_EQ(kvtest::Run("sox -q -n -r 48000 -b 16 -c 1 '" + mark + "' synth 2 sine 440 vol 0.05 2>/dev/null"), 0);
    AudClipPtr audio;
    engine_ = std::make_unique<InProcessEngine>(dir_ / "config");
    ASSERT_TRUE(engine_->Opened());
    ReadProject(
        song,
        [&](CSeq* seq) {
          for (int key = 0; key < tracks; ++key) {
            CTrack* track = CTrack::Create(seq, key, 0);
            ASSERT_NE(track, nullptr);
            track->GetStrip().SetPort(-1);
          }
          audio.reset(CAudClip::CreateClip());
          ASSERT_TRUE(audio->ImportRiffWave(seq->m_pAudDoc, mark.c_str(), nullptr, 0, 0, 0, nullptr)) << std::hex << _theAudHR;
          CStream* stream = CStream::Create(seq->GetTrack(0), 1, CStream::kClipStream);
          ASSERT_NE(stream, nullptr);
          CEvent event(CEvent::kAudio);
          event.SetAudEvent(audio.get());
          event.SetTimeUTicks(0);
          stream->SetStart(CXTime(seq->GetTimeConverter(), static_cast<TIME>(12 * seq->m_nTimebase)));
          ASSERT_GE(stream->InsertEventAt(0, &event), 0);
          CXTime length(seq->GetTimeConverter(), static_cast<TIME>(0));
          event.ComputeDuration(&length, 0);
          stream->SetLength(length);
          stream->SetColor(static_cast<int>(colour));
        },
        true);
    // The clip goes while the engine that made it is still open.
    audio.reset();
  }

  // A mono sine wave file of that many seconds at the project's rate (so that the import keeps
  // every frame); its frame count goes to `frames`.
  std::string MakeWave(const std::string& name, const char* seconds, LONGLONG* frames) {
    const std::string wave = (dir_ / name).string();
    EXPECT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 1 '" + wave + "' synth " + seconds + " sine 330 vol 0.05 2>/dev/null"), 0);
    *frames = std::atoll(Capture("soxi -s '" + wave + "'").c_str());
    EXPECT_GT(*frames, 0);
    return wave;
  }

  // The clip of the colour once the screen shows it.
  Mark AwaitMark(COLORREF colour, const std::string& picture) {
    Mark mark;
    AwaitScreen(Env(), dir_ / picture, [&](const kvtest::ScreenPicture& s) {
      mark = Mark{};
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          if (s.At(x, y) != colour) continue;
          if (mark.left < 0 || x < mark.left) mark.left = x;
          if (mark.top < 0) mark.top = y;
          mark.bottom = y;
        }
      }
      return mark.left >= 0;
    });
    return mark;
  }

  // Drops the files at (x, y) of the window and waits until the program's track dump shows
  // `clips` clips on `track` (counted from 1); the dump as it stood last. The import runs after
  // the drop has been answered, behind a progress window that disables the frame, so keys sent
  // before it has ended are lost.
  std::string DropAndAwait(const std::string& window, int x, int y, const std::vector<std::string>& waves, int track,
                           int clips) {
    std::string uris;
    for (const std::string& wave : waves) uris += "file://" + wave + "\r\n";
    EXPECT_TRUE(kvtest::DropUri(xvfb_.Name(), static_cast<Window>(std::stoul(window)), x, y, uris)) << "the drop was not taken";
    std::string dump;
    for (int i = 0; i < 1200; ++i) {
      dump = kvtest::DumpTrackClips(dir_ / "run", dir_ / "data");
      if (kvtest::ClipsOnTrack(dump, track) == clips) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return dump;
  }

  // The sample frames of the audio clips on a track (from 0) of the saved project.
  std::vector<LONGLONG> ClipLengths(const fs::path& song, int track) {
    std::vector<LONGLONG> lengths;
    ReadProject(song, [&](CSeq* seq) {
      CTrack* t = seq->GetTrack(track);
      if (t == nullptr) return;
      for (int i = 0; i < t->GetStreams()->GetCount(); ++i) {
        CStream* s = t->GetStreams()->GetItem(i);
        CXTime at(seq->GetTimeConverter());
        CEvent* event = s->GetAudioEventCount() > 0 ? s->GetEventAt(0, &at) : nullptr;
        if (event != nullptr && event->GetAudEvent() != nullptr) lengths.push_back(event->GetAudEvent()->GetDuration());
      }
    });
    return lengths;
  }

  std::unique_ptr<InProcessEngine> engine_;
};

}  // namespace kvprogram
