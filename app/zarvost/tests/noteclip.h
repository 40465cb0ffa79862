// What the clips pane's program tests share: a clip of four notes on track 0 of a project, the
// clip's box found on a screen picture by its colour, and walking a context menu.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

namespace kvprogram {

// A new MIDI track 0 with one clip of four beat-long notes, one every two beats from 0.
inline CStream* FourNoteClip(CSeq* seq) {
  CTrack* track = CTrack::Create(seq, 0, 0);
  EXPECT_NE(track, nullptr);
  if (track == nullptr) return nullptr;
  const TIME beat = static_cast<TIME>(seq->m_nTimebase);
  CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
  EXPECT_NE(stream, nullptr);
  if (stream == nullptr) return nullptr;
  for (TIME t : {TIME{0}, 2 * beat, 4 * beat, 6 * beat}) {
    CEvent note(CEvent::kNote);
    note.SetXTime(t);
    note.SetDuration(beat);
    note.SetVelocity(100);
    EXPECT_GE(stream->InsertEventAt(stream->GetEventCount(), &note), 0);
  }
  stream->SetStart(CXTime(seq->GetTimeConverter(), TIME{0}));
  return stream;
}

// The clip's box: the rightmost column where its colour runs down at least 6 rows.
struct ClipBox {
  int right = -1, top = -1, bottom = -1;
};
inline ClipBox FindClipBox(const kvtest::ScreenPicture& s, COLORREF colour) {
  for (int x = s.width - 1; x >= 4; --x) {
    int first = -1, last = -1;
    for (int y = 0; y < s.height; ++y) {
      if (s.At(x, y) != colour) continue;
      if (first < 0) first = y;
      last = y;
    }
    if (first >= 0 && last - first >= 6 && s.At(x - 4, (first + last) / 2) == colour) return ClipBox{x, first, last};
  }
  return {};
}

// An audio clip found by the colour of its name: the clip's white ground around the name's first
// pixel, along the row just above it; nameY stays -1 while the colour is not shown.
struct NamedClip {
  int left = -1, right = -1, nameY = -1;
};
inline NamedClip FindNamedClip(const kvtest::ScreenPicture& s, COLORREF colour) {
  NamedClip c;
  for (int y = 0; y < s.height && c.nameY < 0; ++y)
    for (int x = 0; x < s.width && c.nameY < 0; ++x)
      if (s.At(x, y) == colour) c.left = c.right = x, c.nameY = y;
  if (c.nameY < 2) return c;
  const int row = c.nameY - 2;
  while (c.left > 0 && s.At(c.left - 1, row) == RGB(255, 255, 255)) --c.left;
  while (c.right + 1 < s.width && s.At(c.right + 1, row) == RGB(255, 255, 255)) ++c.right;
  return c;
}

class ClipMenuProgramTest : public ProgramTest {
 protected:
  // The track view on the screen maximised by a double click on its caption; false without one.
  bool MaximiseTrackView(const kvtest::ScreenPicture& s) {
    int captionY = -1;
    for (int y = 40; y < 200 && captionY < 0; ++y)
      if (s.width > 300 && s.At(300, y) == RGB(0, 0, 128)) captionY = y;
    if (captionY < 0) return false;
    Capture(Env() + " xdotool mousemove 300 " + std::to_string(captionY + 3) + " click --repeat 2 --delay 60 1");
    return true;
  }
  // Right-clicks at the point and walks the keys, each once the menu it acts on is shown (each
  // but the last opens a menu).
  void ContextMenuPath(int x, int y, const std::vector<std::string>& keys) {
    auto list = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
    std::string before = list();
    Capture(Env() + " xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3");
    for (const std::string& key : keys) {
      for (int i = 0; i < 1500 && list() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      before = list();
      Capture(Env() + " xdotool key " + key);
    }
  }
  // Right-clicks the clip and walks the keys.
  void ClipMenuPath(const ClipBox& box, const std::vector<std::string>& keys) {
    ContextMenuPath(box.right - 3, (box.top + box.bottom) / 2, keys);
  }
};

}  // namespace kvprogram
