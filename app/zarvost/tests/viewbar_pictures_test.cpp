// Each view's tool bar gives every button a picture of its own, and a command looks the same on
// every bar that has it.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/bars/barglyphs.h"
#include "app/bars/barres.h"
#include "button_pictures.h"
#include "edit/kal/kalview.h"
#include "views/auxviews/loopconstr/loopconstrframe.h"
#include "views/auxviews/lyrics/lyricsframe.h"
#include "views/auxviews/playlist/playlistview.h"
#include "views/auxviews/sysx/sysxview.h"
#include "views/auxviews/tempo/tempoviewframe.h"
#include "views/loopexplorer/explorerview.h"
#include "views/eventlist/eventframe.h"
#include "views/pianoroll/pianorollviews.h"
#include "views/staff/staffframe.h"

namespace {

struct ViewBar {
  const char* name;
  void (*registerResources)();
  UINT toolBar;
  UINT bitmap;
  std::set<int> places;  // items the frame turns into controls
};

const ViewBar kViewBars[] = {
    {"standard", kv::bars::RegisterBarResources, kv::bars::kToolBarStandard, kv::bars::kToolBarStandard, {}},
    {"views", kv::bars::RegisterBarResources, kv::bars::kToolBarViews, kv::bars::kToolBarViews, {}},
    {"transport", kv::bars::RegisterBarResources, kv::bars::kToolBarTransport, kv::bars::kToolBarTransport, {}},
    {"play status", kv::bars::RegisterBarResources, kv::bars::kToolBarPlayStatus, kv::bars::kToolBarPlayStatus, {}},
    {"loop", kv::bars::RegisterBarResources, kv::bars::kToolBarLoop, kv::bars::kToolBarLoop, {}},
    {"markers", kv::bars::RegisterBarResources, kv::bars::kToolBarMarkers, kv::bars::kToolBarMarkers, {}},
    {"metronome", kv::bars::RegisterBarResources, kv::bars::kToolBarMetronome, kv::bars::kToolBarMetronome, {}},
    {"now", kv::bars::RegisterBarResources, kv::bars::kToolBarNow, kv::bars::kToolBarNow, {}},
    {"record", kv::bars::RegisterBarResources, kv::bars::kToolBarRecord, kv::bars::kToolBarRecord, {}},
    {"select", kv::bars::RegisterBarResources, kv::bars::kToolBarSelect, kv::bars::kToolBarSelect, {}},
    {"tempo bar", kv::bars::RegisterBarResources, kv::bars::kToolBarTempo, kv::bars::kToolBarTempo, {}},
    {"console", kv::bars::RegisterBarResources, kv::bars::kToolBarConsole, kv::bars::kToolBarConsole, {}},
    {"console buttons", kv::bars::RegisterBarResources, kv::bars::kToolBarConsole, kv::bars::kConsoleButtonsBitmap, {}},
    {"mixer console", kv::bars::RegisterBarResources, kv::bars::kToolBarMixerConsole, kv::bars::kToolBarMixerConsole, {}},
    {"piano roll", RegisterPianoRollResources, 198, 828, {}},
    {"event list", RegisterEventListResources, kEventListToolBar, kEventListBitmap, {}},
    {"staff", kv::staffview::RegisterStaffViewResources, kv::staffview::kToolBar, kv::staffview::kBitmap, {6, 11, 16}},
    {"staff notes", kv::staffview::RegisterStaffViewResources, kv::staffview::kNoteToolBar, kv::staffview::kNoteBitmap,
     {10, 18}},
    {"tempo", kv::tempoview::RegisterTempoViewResources, kv::tempoview::kToolBar, kv::tempoview::kBitmap, {}},
    {"loop construction 1", kv::loopconstr::RegisterLoopConstrResources, kv::loopconstr::kToolBar1, kv::loopconstr::kBitmap1,
     {1, 2, 5, 6, 9, 10, 11, 12, 13}},
    {"loop construction 2", kv::loopconstr::RegisterLoopConstrResources, kv::loopconstr::kToolBar2, kv::loopconstr::kBitmap2,
     {4, 5, 6, 7}},
    {"lyrics", RegisterLyricsResources, kLyricsToolBar, kLyricsToolBar, {}},
    {"sysx", RegisterSysxResources, kSysxToolBar, kSysxBitmap, {}},
    {"play list", kv::playlist::RegisterPlayListResources, kPlayListToolBar, kPlayListBitmap, {}},
    {"loop explorer", kv::explorer::RegisterExplorerResources, kv::explorer::kToolBarId, kv::explorer::kToolBarImagesId, {10}},
    {"script", kv::kal::RegisterKalViewResources, IDR_KAL_TOOLBAR, IDB_KAL_TOOLBAR, {}},
};

TEST(ViewBarPicturesTest, EveryButtonOfABarDrawsAPictureOfItsOwn) {
  for (const ViewBar& bar : kViewBars) {
    bar.registerResources();
    kvtest::ExpectOwnPictures(kvtest::RegisteredButtonPictures(bar.toolBar, bar.bitmap), bar.places, bar.name);
  }
}

TEST(ViewBarPicturesTest, ACommandLooksTheSameOnEveryBar) {
  std::map<UINT, std::pair<std::string, std::vector<std::uint32_t>>> seen;
  for (const ViewBar& bar : kViewBars) {
    bar.registerResources();
    for (const kvtest::ButtonPicture& b : kvtest::RegisteredButtonPictures(bar.toolBar, bar.bitmap)) {
      if (bar.places.count(b.index) != 0) continue;
      const auto [it, fresh] = seen.try_emplace(b.command, bar.name, b.pixels);
      if (!fresh) EXPECT_EQ(it->second.second, b.pixels) << "command " << b.command << " on " << it->second.first << " and " << bar.name;
    }
  }
  // The tools the note views share were all met.
  for (UINT tool : {32810u, 32814u, 32813u, 32812u, 32816u, 32818u, 32995u, 33002u}) EXPECT_EQ(seen.count(tool), 1u) << tool;
}

// The four bars a fresh start shows stand side by side: no two of their commands look alike (the
// tempo view's button and the insert-tempo button among them).
TEST(ViewBarPicturesTest, TheBarsOfAFreshStartShowEveryPictureOnce) {
  kv::bars::RegisterBarResources();
  std::vector<kvtest::ButtonPicture> all;
  for (UINT bar : {kv::bars::kToolBarStandard, kv::bars::kToolBarTransport, kv::bars::kToolBarViews, kv::bars::kToolBarTempo}) {
    const std::vector<kvtest::ButtonPicture> buttons = kvtest::RegisteredButtonPictures(bar, bar);
    ASSERT_FALSE(buttons.empty()) << bar;
    all.insert(all.end(), buttons.begin(), buttons.end());
  }
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_NE(all[i].pixels, all[j].pixels) << "commands " << all[j].command << " and " << all[i].command << " look the same";
}

}  // namespace
