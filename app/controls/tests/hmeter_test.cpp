// The strips' horizontal level meter and the device-context guard of the strips' drawing.
#include <gtest/gtest.h>

#include "app/controls/autodc.h"
#include "app/controls/hmeterctrl.h"
#include "audio/mix/vumeter.h"

namespace {

// A source whose channels stand at fixed levels (dB).
class Levels final : public IVUMeter {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT Enable(DWORD) override { return S_OK; }
  HRESULT IsEnabled(DWORD* modes) override {
    *modes = 1;
    return S_OK;
  }
  HRESULT SetThreshold(float) override { return S_OK; }
  HRESULT GetThreshold(float*) override { return S_OK; }
  HRESULT SetHoldTime(DWORD) override { return S_OK; }
  HRESULT SetDecayRate(DWORD) override { return S_OK; }
  HRESULT GetFormat(WAVEFORMATEX* format) override {
    format->nChannels = static_cast<WORD>(db.size());
    return S_OK;
  }
  HRESULT GetLevels(int channels, VUMeterVal* out) override {
    for (int c = 0; c < channels; ++c) out[c].peak = db[static_cast<std::size_t>(c)];
    return S_OK;
  }
  HRESULT GetAccumulatedLevels(int, VUMeterVal*) override { return S_FALSE; }
  HRESULT Reset() override { return S_OK; }
  HRESULT ResetAccumulated() override { return S_OK; }
  std::vector<float> db{-30.0f, 0.0f};
  ULONG refs = 1;
};

class Host final : public CMeterCtrlHost {
 public:
  void OnRangeChanged() override {}
  IVUMeter* GetVUMeter() override {
    if (source != nullptr) source->AddRef();
    return source;
  }
  Levels* source = nullptr;
};

TEST(MeterCtrl, RangesOutsideTheMenusBecomeSixtyAndPollsFillABarPerChannel) {
  Host host;
  CHorizontalMeterCtrl meter(nullptr, &host);
  for (auto [db, range] : std::vector<std::pair<int, int>>{{11, 60}, {12, 12}, {42, 42}, {90, 90}, {91, 60}, {-5, 60}}) {
    meter.SetRangeDb(db);
    EXPECT_EQ(meter.GetRangeDb(), range) << db;
  }
  EXPECT_EQ(meter.Poll(), S_FALSE);  // no source
  Levels levels;
  host.source = &levels;
  meter.SetRangeDb(60);
  ASSERT_EQ(meter.Poll(), S_OK);
  ASSERT_EQ(meter.GetLevels().size(), 2u);
  EXPECT_FLOAT_EQ(meter.GetLevels()[0], 0.5f);
  EXPECT_FLOAT_EQ(meter.GetLevels()[1], 1.0f);
  EXPECT_EQ(levels.refs, 1u) << "the source the host hands out is released";
  meter.Reset(0);
  EXPECT_FLOAT_EQ(meter.GetLevels()[1], 0.0f);
}

TEST(AutoDCRestorer, PutsBackWhatItsFlagsName) {
  HDC screen = ::GetDC(nullptr);
  CDC dc;
  dc.Attach(::CreateCompatibleDC(screen));
  ::ReleaseDC(nullptr, screen);
  dc.SetBkColor(RGB(1, 2, 3));
  dc.SetTextColor(RGB(4, 5, 6));
  dc.SetBkMode(OPAQUE);
  const HGDIOBJ font = ::GetCurrentObject(dc.GetSafeHdc(), OBJ_FONT);
  {
    CAutoDCRestorer all(&dc, 0xFF);
    dc.SetBkColor(RGB(9, 9, 9));
    dc.SetTextColor(RGB(8, 8, 8));
    dc.SetBkMode(TRANSPARENT);
    dc.SelectObject(::GetStockObject(ANSI_VAR_FONT));
  }
  EXPECT_EQ(dc.GetBkColor(), RGB(1, 2, 3));
  EXPECT_EQ(dc.GetTextColor(), RGB(4, 5, 6));
  EXPECT_EQ(dc.GetBkMode(), OPAQUE);
  EXPECT_EQ(::GetCurrentObject(dc.GetSafeHdc(), OBJ_FONT), font);
  {
    CAutoDCRestorer bitmapOnly(&dc, 0x20);
    dc.SetBkColor(RGB(7, 7, 7));
  }
  EXPECT_EQ(dc.GetBkColor(), RGB(7, 7, 7));
}

}  // namespace
