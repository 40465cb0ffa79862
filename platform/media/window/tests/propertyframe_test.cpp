// The property frame with a video compressor's page: the page shows the compressor's values, OK
// and "Übernehmen" write what was typed into the compressor, values out of range keep the frame
// open, Cancel changes nothing, and several pages share the frame through tabs.
#include "ui_test_util.h"

#include <string>

#include "platform/com/comobject.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/media/compressapi.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/media/window/propertyframe.h"
#include "platform/media/window/videowindow.h"
#include "platform/ui/dlgapi.h"

using namespace kvtest;
using namespace kv::media;

namespace {

constexpr int kMpeg4 = 12;

struct Values {
  long keyFrames = 0;
  long kbits = 0;
  double quality = 0;
};

class PropertyFrameTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    InstallVideoWindows();
    ASSERT_EQ(CreateFFmpegVideoEncoder(kMpeg4, &encoder), S_OK);
  }
  void TearDown() override {
    encoder.Reset();
    CoUninitialize();
    UiTest::TearDown();
  }
  // The encoder's frame as the export dialog shows it: its own page list.
  HRESULT Show() {
    kv::ComPtr<ISpecifyPropertyPages> pages;
    if (FAILED(encoder->QueryInterface(IID_ISpecifyPropertyPages, pages.AsOut()))) return E_NOINTERFACE;
    CAUUID list{0, nullptr};
    HRESULT hr = pages->GetPages(&list);
    if (FAILED(hr)) return hr;
    IUnknown* object = encoder.Get();
    hr = ShowPropertyFrame(nullptr, 100, 100, nullptr, 1, &object, list.cElems, list.pElems);
    CoTaskMemFree(list.pElems);
    return hr;
  }
  Values Read() {
    Values v;
    kv::ComPtr<IAMVideoCompression> compression;
    kv::ComPtr<IAMStreamConfig> config;
    EXPECT_EQ(encoder->QueryInterface(IID_IAMVideoCompression, compression.AsOut()), S_OK);
    EXPECT_EQ(encoder->QueryInterface(IID_IAMStreamConfig, config.AsOut()), S_OK);
    compression->get_KeyFrameRate(&v.keyFrames);
    compression->get_Quality(&v.quality);
    AM_MEDIA_TYPE* type = nullptr;
    if (SUCCEEDED(config->GetFormat(&type)) && type != nullptr) {
      v.kbits = static_cast<long>(reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->dwBitRate / 1000);
      DeleteMediaType(type);
    }
    return v;
  }
  static std::string Field(HWND frame, int id) {
    char text[32] = {};
    GetWindowTextA(FindDescendant(frame, id), text, sizeof text);
    return text;
  }
  static void Type(HWND frame, const char* keys, const char* kbits, const char* quality) {
    SetWindowTextA(FindDescendant(frame, kKeyFramesField), keys);
    SetWindowTextA(FindDescendant(frame, kDataRateField), kbits);
    SetWindowTextA(FindDescendant(frame, kQualityField), quality);
  }

  kv::ComPtr<IBaseFilter> encoder;
};

TEST_F(PropertyFrameTest, ThePageShowsTheLibraryDefaultsAndOkWritesWhatWasTyped) {
  const Values before = Read();
  std::string keys, kbits, quality;
  BOOL applyBefore = TRUE, applyAfter = FALSE;
  ModalScript script({[&](HWND frame) {
    keys = Field(frame, kKeyFramesField);
    kbits = Field(frame, kDataRateField);
    quality = Field(frame, kQualityField);
    applyBefore = IsWindowEnabled(GetDlgItem(frame, kApplyButton));
    Type(frame, "5", "800", "75");
    applyAfter = IsWindowEnabled(GetDlgItem(frame, kApplyButton));
    ClickControl(frame, IDOK);
  }});
  EXPECT_EQ(Show(), S_OK);
  EXPECT_EQ(script.StepsRun(), 1);
  EXPECT_EQ(keys, std::to_string(before.keyFrames));
  EXPECT_EQ(kbits, std::to_string(before.kbits));
  EXPECT_EQ(quality, "");  // the library's own until one is set
  EXPECT_FALSE(applyBefore);
  EXPECT_TRUE(applyAfter);
  const Values after = Read();
  EXPECT_EQ(after.keyFrames, 5);
  EXPECT_EQ(after.kbits, 800);
  EXPECT_DOUBLE_EQ(after.quality, 0.75);

  // Shown again, the page reads the values it wrote; emptied fields go back to the defaults.
  ModalScript again({[&](HWND frame) {
    keys = Field(frame, kKeyFramesField);
    quality = Field(frame, kQualityField);
    Type(frame, "", "", "");
    ClickControl(frame, IDOK);
  }});
  EXPECT_EQ(Show(), S_OK);
  EXPECT_EQ(keys, "5");
  EXPECT_EQ(quality, "75");
  const Values reset = Read();
  EXPECT_EQ(reset.keyFrames, before.keyFrames);
  EXPECT_EQ(reset.kbits, before.kbits);
  EXPECT_LT(reset.quality, 0);
}

TEST_F(PropertyFrameTest, OutOfRangeValuesKeepTheFrameOpenAndCancelChangesNothing) {
  const Values before = Read();
  const struct {
    const char *keys, *kbits, *quality;
  } refused[] = {{"0", "800", "50"}, {"5", "2147484", "50"}, {"5", "800", "101"}, {"5", "800", "-2"}, {"x", "800", "50"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.keys) + " " + c.kbits + " " + c.quality);
    bool stillOpen = false;
    ModalScript script({[&](HWND frame) {
                          Type(frame, c.keys, c.kbits, c.quality);
                          ClickControl(frame, IDOK);
                        },
                        [&](HWND frame) {
                          stillOpen = IsWindowVisible(frame) != FALSE;
                          ClickControl(frame, IDCANCEL);
                        }});
    EXPECT_EQ(Show(), S_OK);
    EXPECT_EQ(script.StepsRun(), 2);
    EXPECT_TRUE(stillOpen);
    const Values after = Read();
    EXPECT_EQ(after.keyFrames, before.keyFrames);
    EXPECT_EQ(after.kbits, before.kbits);
    EXPECT_DOUBLE_EQ(after.quality, before.quality);
  }
  // The highest data rate whose bits fit 32 bits is taken.
  ModalScript top({[&](HWND frame) {
    Type(frame, "1", "2147483", "0");
    ClickControl(frame, IDOK);
  }});
  EXPECT_EQ(Show(), S_OK);
  EXPECT_EQ(Read().kbits, 2147483);
}

TEST_F(PropertyFrameTest, ApplyWritesAtOnceAndAFollowingCancelKeepsIt) {
  BOOL applyLeft = TRUE;
  ModalScript script({[&](HWND frame) {
                        Type(frame, "7", "300", "40");
                        ClickControl(frame, kApplyButton);
                      },
                      [&](HWND frame) {
                        applyLeft = IsWindowEnabled(GetDlgItem(frame, kApplyButton));
                        SetWindowTextA(FindDescendant(frame, kKeyFramesField), "9");
                        ClickControl(frame, IDCANCEL);
                      }});
  EXPECT_EQ(Show(), S_OK);
  EXPECT_FALSE(applyLeft);
  const Values after = Read();
  EXPECT_EQ(after.keyFrames, 7);
  EXPECT_EQ(after.kbits, 300);
  EXPECT_DOUBLE_EQ(after.quality, 0.40);
}

TEST_F(PropertyFrameTest, PagesThatCannotBeMadeAreLeftOutAndSeveralShareTabs) {
  const CLSID unknown = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  IUnknown* object = encoder.Get();
  // No page at all: nothing is shown and the failure comes back.
  EXPECT_TRUE(FAILED(ShowPropertyFrame(nullptr, 0, 0, nullptr, 1, &object, 1, &unknown)));
  // An object the page cannot edit.
  kv::ComPtr<IBaseFilter> other;
  ASSERT_EQ(CreateVideoRenderer(&other), S_OK);
  IUnknown* plain = other.Get();
  const CLSID page = CLSID_VideoCompressorPage;
  EXPECT_EQ(ShowPropertyFrame(nullptr, 0, 0, nullptr, 1, &plain, 1, &page), E_NOINTERFACE);

  const CLSID three[] = {CLSID_VideoCompressorPage, unknown, CLSID_VideoCompressorPage};
  LRESULT tabs = 0;
  std::string caption;
  ModalScript script({[&](HWND frame) {
    tabs = SendMessageA(FindDescendant(frame, 0x3020), TCM_GETITEMCOUNT, 0, 0);
    char text[64] = {};
    GetWindowTextA(frame, text, sizeof text);
    caption = text;
    ClickControl(frame, IDCANCEL);
  }});
  EXPECT_EQ(ShowPropertyFrame(nullptr, 0, 0, "Kompressor", 1, &object, 3, three), S_OK);
  EXPECT_EQ(tabs, 2);
  EXPECT_EQ(caption, "Kompressor");
}

}  // namespace
