// The widget properties dialog on a real X server: a slider of a panel window, its dialog with
// every field, a name typed with real keys drawn by the panel, and the panel history taking the
// edit back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/seq.h"
#include "panels/actions/action.h"
#include "panels/actions/tests/actions_fixture.h"
#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/library/panel.h"
#include "panels/library/paneleditlayer.h"
#include "panels/library/panellib.h"
#include "panels/library/panelwindow.h"
#include "panels/library/tests/doc_fixture.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "panels/undo/panelundo.h"
#include "panels/undo/widgetprops.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "testing/programrun.h"
#include "testing/tempdir.h"
#include "testing/x11pump.h"
#include "testing/x11session.h"

namespace {

constexpr int kFieldIds[27] = {9006, 9044, 9112, 9164, 9163, 9043, 9016, 9017, 9018, 9045, 9046, 9047, 9048, 9007,
                               9049, 9050, 9051, 9052, 9008, 9009, 9010, 9011, 9012, 9013, 9014, 9015, 9019};

class WidgetPropsX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = x11_.Start();
    ASSERT_FALSE(x11_.Failed()) << reason;
    if (!reason.empty()) GTEST_SKIP() << reason;
    ResetPanelLibraryForTesting();
    kv::panels::ResetChangeQueueForTesting();
    kv::panels::SetActionOutput(&out_);
    kv::audio::SetAudChannelServices(&audio_);
    seq_ = CSeq::Create(nullptr);
    ASSERT_NE(seq_, nullptr);
    panel_ = std::make_unique<CPanel>(static_cast<IConsoluxHostApp*>(&host_), seq_);
    layer_ = std::make_unique<CPanelEditLayer>(panel_.get());
    panel_->SetEditor(layer_.get());
    auto* root = static_cast<CWCluster*>(panel_->GetRootCluster());
    slider_ = CreateWidget(3, panel_.get(), root);
    ASSERT_NE(slider_, nullptr);
    slider_->SetPortNumber(0);
    slider_->GetControl()->SetCaption("Pegel");
    SetWidgetPosition(slider_, 20, 20, 60, 160);
    root->NormalizeParent(slider_, 0);
    root->RefreshEnabled();

    WNDCLASSA wc{};
    wc.lpfnWndProc = &::DefWindowProcA;
    wc.lpszClassName = "KvTestDesignFrame";
    ::RegisterClassA(&wc);
    frame_ = ::CreateWindowExA(0, "KvTestDesignFrame", "kvtest panel design", WS_POPUP | WS_VISIBLE, 0, 0, 320, 260, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    PanelWindow* window = panel_->CreatePanelWindow();
    const RECT r{0, 0, 320, 260};
    panelHwnd_ = window->Create(frame_, 1, &r);
    ASSERT_NE(panelHwnd_, nullptr);
    ASSERT_TRUE(Pump([&] { return !X("xdotool search --onlyvisible --name '^kvtest panel design$'").empty(); }));
    int rounds = 0;
    Pump([&] { return ++rounds >= 50; });
  }
  void TearDown() override {
    if (mover_.joinable()) mover_.join();
    kv::ui::testing::SetModalDriver(nullptr);
    if (!x11_.Running()) return;
    if (frame_) ::DestroyWindow(frame_);
    panel_.reset();
    layer_.reset();
    CSeq::Destroy(seq_);
    kv::audio::SetAudChannelServices(nullptr);
    kv::panels::SetActionOutput(nullptr);
    ResetPanelLibraryForTesting();
    x11_.Stop();
  }

  std::string X(const std::string& command) { return kvtest::RunX(x11_.Server().Name(), command); }
  bool Pump(const std::function<bool()>& done) { return kvtest::PumpUntil(nullptr, done); }
  static POINT Centre(HWND hwnd) {
    RECT r;
    ::GetWindowRect(hwnd, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  static std::string At(POINT p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
  void Drive(std::function<void(HWND)> first) { kvtest::DriveModal(std::move(first), 4000); }
  // A signature of the screen's pixels in the slider's name band.
  std::string NameBandPixels() {
    int rounds = 0;
    Pump([&] { return ++rounds >= 30; });
    kvtest::TempDir dir;
    const std::string png = dir.File("panel.png");
    X("import -window root " + png);
    const RECT band = slider_->GetControl()->GetNameBand();
    POINT p{band.left, band.top};
    ::ClientToScreen(panelHwnd_, &p);
    const std::string geometry = std::to_string(band.right - band.left) + "x" + std::to_string(band.bottom - band.top) + "+" +
                                 std::to_string(p.x) + "+" + std::to_string(p.y);
    const std::string out = X("convert " + png + " -crop " + geometry + " +repage -format '%#' info:");
    return out.substr(0, out.find('\n'));
  }

  kvtest::X11Session x11_;
  kvtest::DocHost host_;
  kvtest::OutputRecorder out_;
  kvtest::AudioInputs audio_;
  CSeq* seq_ = nullptr;
  std::unique_ptr<CPanel> panel_;
  std::unique_ptr<CPanelEditLayer> layer_;
  CWidget* slider_ = nullptr;
  HWND frame_ = nullptr;
  HWND panelHwnd_ = nullptr;
  CPanelUndoHistory history_;
  std::thread mover_;
};

TEST_F(WidgetPropsX11Test, ATypedNameIsDrawnAndTheHistoryTakesItBack) {
  const std::uint32_t id = slider_->GetId();
  const std::string before = NameBandPixels();
  ASSERT_FALSE(before.empty());
  std::vector<int> missing;
  std::string caption;
  const std::string display = x11_.Server().Name();
  Drive([&](HWND d) {
    char text[64] = {};
    ::GetWindowTextA(d, text, sizeof text);
    caption = text;
    for (int id : kFieldIds)
      if (!::GetDlgItem(d, id)) missing.push_back(id);
    const POINT name = Centre(::GetDlgItem(d, 9006));
    const POINT ok = Centre(::GetDlgItem(d, IDOK));
    mover_ = std::thread([=] {
      kvtest::RunX(display, "xdotool search --onlyvisible --name '^Elementeigenschaften$' windowfocus --sync");
      kvtest::RunX(display, "xdotool mousemove " + At(name) + " click 1 sleep 0.2 key End BackSpace BackSpace BackSpace BackSpace BackSpace");
      kvtest::RunX(display, "xdotool type --delay 30 Lauter");
      kvtest::RunX(display, "xdotool sleep 0.2 mousemove " + At(ok) + " click 1");
    });
  });
  ASSERT_EQ(kv::panels::EditWidgetProperties(panelHwnd_, slider_, &history_), 1);
  mover_.join();
  EXPECT_EQ(caption, "Elementeigenschaften");
  EXPECT_TRUE(missing.empty()) << missing.size() << " of the 27 fields missing";
  CWidget* edited = panel_->FindWidgetById(id);
  ASSERT_EQ(edited, slider_);
  EXPECT_STREQ(slider_->GetControl()->CaptionText(), "Lauter");
  const std::string after = NameBandPixels();
  EXPECT_NE(after, before) << "the new caption is drawn";

  // The history dialog lists the step newest first; "<Start>" with OK takes it back.
  std::vector<std::string> lines;
  std::string historyCaption;
  Drive([&](HWND d) {
    char title[64] = {};
    ::GetWindowTextA(d, title, sizeof title);
    historyCaption = title;
    HWND list = ::GetDlgItem(d, 9032);
    const int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[128] = {};
      ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      lines.emplace_back(text);
    }
    ::SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(count - 1), 0);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(9032, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    const POINT ok = Centre(::GetDlgItem(d, IDOK));
    mover_ = std::thread([=] { kvtest::RunX(display, "xdotool sleep 0.2 mousemove " + At(ok) + " click 1"); });
  });
  ASSERT_EQ(history_.ShowHistoryDialog(seq_), 1);
  mover_.join();
  EXPECT_EQ(historyCaption, "Rückgängig-Protokoll");
  EXPECT_EQ(lines, (std::vector<std::string>{"Elementeigenschaften bearbeiten", "<Start>"}));
  // Undo made the widget anew from its record, under its identifier.
  CWidget* back = panel_->FindWidgetById(id);
  ASSERT_NE(back, nullptr);
  slider_ = back;
  EXPECT_STREQ(back->GetControl()->CaptionText(), "Pegel");
  EXPECT_EQ(NameBandPixels(), before) << "the old caption is drawn again";
}

}  // namespace
