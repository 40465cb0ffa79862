// The console's tool bar: its value field for controller values and gains, and the hardware
// mixer's kind without it.
#include "bars_frame.h"

#include "app/bars/consolebar.h"
#include "app/bars/barres.h"
#include "base/kvcomptr.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "core/seqhost.h"

namespace {

class ConsoleBarTest : public kvtest::BarsTest {
 protected:
  std::unique_ptr<CToolBarConsole> Make(int kind) {
    auto bar = std::make_unique<CToolBarConsole>();
    bar->m_nKind = kind;
    EXPECT_TRUE(bar->Create(frame, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS, CToolBarConsole::kBarId));
    frame->RecalcLayout();
    return bar;
  }
};

TEST_F(ConsoleBarTest, ControllerNamesAreTheFirstWordAfterTheDash) {
  struct Case {
    const char* name;
    int controller;
    const char* shown;
  };
  const Case cases[] = {{"7-Volume Main", 7, "Volume"},
                        {"74-Brightness", 74, "Brightnes"},
                        {"10-Pan", 10, "Pan"},
                        {"7", 7, "CC#7"},
                        {"", 64, "CC#64"}};
  for (const Case& c : cases) EXPECT_STREQ(CToolBarConsole::ShownControllerName(c.name, c.controller).GetString(), c.shown) << c.name;
}

TEST_F(ConsoleBarTest, ValueFieldShowsControllersAndGains) {
  auto bar = Make(0);
  CFakeEdit& field = bar->GetValueField();
  ASSERT_NE(field.m_hWnd, nullptr);
  EXPECT_EQ(TextOf(&field), "0");
  EXPECT_EQ(TextOf(&bar->GetLabel()), "Wert:");
  // No instrument names the controller.
  bar->SetControllerValue(100, 7, 0, 0);
  EXPECT_EQ(TextOf(&field), "CC#7=100");
  bar->m_pSeq = seq;
  bar->SetControllerValue(64, 74, 0, 0);
  // The default instrument's names carry no dash for an unnamed controller.
  const std::string shown = TextOf(&field);
  EXPECT_EQ(shown.substr(shown.size() - 3), "=64") << shown;
  EXPECT_EQ(shown.find('-'), std::string::npos) << shown;
  struct Gain {
    float gain;
    const char* text;
  };
  const Gain gains[] = {{1.0f, "0 dB"}, {0.5f, "-6.0 dB"}, {2.0f, "6.0 dB"}, {0.0f, "-INF"}, {-1.0f, "-INF"}};
  for (const Gain& g : gains) {
    bar->SetGain(g.gain);
    EXPECT_EQ(TextOf(&field), g.text) << g.gain;
  }
  EXPECT_GT(bar->m_nRequiredWidth, 0);
  EXPECT_GT(bar->GetClientWidth(), 0);
  // Cyan on black, high contrast or not.
  CClientDC dc(bar.get());
  g_bHighContrast = TRUE;
  const auto brush = reinterpret_cast<HBRUSH>(
      bar->SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), reinterpret_cast<LPARAM>(field.m_hWnd)));
  g_bHighContrast = FALSE;
  EXPECT_EQ(brush, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(dc.GetTextColor(), RGB(0, 255, 255));
}

// One hardware port whose channels all play the test's instrument.
class NamedPort final : public kv::midi::ITransportControl {
 public:
  void SetActiveSeq(CSeq*, int) override {}
  int GetMidiOutDeviceCount() override { return 1; }
  IInstrument* GetPortChannelInstrument(int, int) override { return instrument; }
  IInstrument* instrument = nullptr;
};

TEST_F(ConsoleBarTest, ControllerNamesComeFromTheInstrumentOfPortAndChannel) {
  auto bar = Make(0);
  bar->m_pSeq = seq;
  KVComPtr<CNameList> names(new CRealNameList(128, "Regler", nullptr));
  names->SetName(7, "7-Volume Main");
  names->SetName(74, "74-Brightness");
  CInstrument instrument("Synth");
  instrument.SetControllerNames(names.Get());
  NamedPort port;
  port.instrument = &instrument;
  kv::midi::SetTransportControl(&port);
  bar->SetControllerValue(100, 7, 0, 0);
  const std::string volume = TextOf(&bar->GetValueField());
  bar->SetControllerValue(64, 74, 0, 3);
  const std::string brightness = TextOf(&bar->GetValueField());
  // A controller the list does not name reads as its number.
  bar->SetControllerValue(1, 20, 0, 3);
  const std::string unnamed = TextOf(&bar->GetValueField());
  kv::midi::SetTransportControl(nullptr);
  EXPECT_EQ(volume, "Volume=100");
  EXPECT_EQ(brightness, "Brightnes=64");
  EXPECT_EQ(unnamed, "CC#20=1");
}

TEST_F(ConsoleBarTest, HardwareMixerKindHasNoValueDisplay) {
  auto bar = Make(1);
  EXPECT_EQ(bar->GetValueField().m_hWnd, nullptr);
  EXPECT_EQ(bar->GetLabel().m_hWnd, nullptr);
  EXPECT_EQ(bar->GetCount(), 12);
  // Showing a value does nothing.
  bar->SetGain(0.5f);
  auto sequencer = Make(0);
  // The label's and the field's separators come first.
  EXPECT_EQ(sequencer->GetCount(), 10);
  EXPECT_EQ(sequencer->GetItemID(2), 32981u);
}

}  // namespace
