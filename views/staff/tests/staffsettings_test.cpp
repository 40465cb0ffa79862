// The shared staff settings: loading, saving, the font descriptions and the pre-scan count.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "views/staff/staffdoc.h"
#include "views/staff/staffview.h"
#include "views/staff/tests/staff_fixture.h"

namespace {

using StaffSettingsTest = kvtest::StaffConfigTest;

TEST_F(StaffSettingsTest, MissingValuesGiveTheDefaults) {
  CStaffDoc doc;
  EXPECT_EQ(doc.resolution, 2);
  EXPECT_EQ(doc.stepTicks, 240);
  EXPECT_EQ(doc.halfStepTicks, 120);
  EXPECT_EQ(doc.durationFill, 1);
  EXPECT_EQ(doc.durationTrim, 1);
  EXPECT_EQ(doc.beamRests, 0);
  EXPECT_EQ(doc.showPedalEvents, 1);
  EXPECT_EQ(doc.showChordGrids, 1);
  EXPECT_EQ(doc.pointSizeDisplay, 26);
  EXPECT_EQ(doc.rastralSizePrint, 2);
  EXPECT_EQ(doc.rastralSize, 26);
  EXPECT_EQ(doc.chanSeparateVoices, 1);
  EXPECT_EQ(doc.ticksPerQuarter, 960);
  EXPECT_STREQ(doc.fonts[CStaffDoc::kFontTuplet].face, "Times New Roman");
  EXPECT_EQ(doc.fonts[CStaffDoc::kFontTuplet].size, 256);
  EXPECT_EQ(doc.fonts[CStaffDoc::kFontTuplet].bold, 1);
  EXPECT_EQ(doc.fonts[CStaffDoc::kFontExpr].italic, 1);
  EXPECT_EQ(doc.fonts[CStaffDoc::kFontLyric].size, 192);
}

TEST_F(StaffSettingsTest, StoredNumbersAreCheckedAsTheyLoad) {
  // Resolution: 3 is a thirty-second grid; anything outside 0..3 would shift by an undefined
  // amount or give a step of 0, so it falls back to 2.
  const struct {
    DWORD stored;
    int resolution, step, half;
  } resolutions[] = {{3, 3, 120, 60}, {0, 0, 960, 480}, {40, 2, 240, 120}, {32, 2, 240, 120},
                     {static_cast<DWORD>(-1), 2, 240, 120}, {4, 2, 240, 120}};
  for (const auto& c : resolutions) {
    SetDword("Resolution", c.stored);
    CStaffDoc doc;
    EXPECT_EQ(doc.resolution, c.resolution) << c.stored;
    EXPECT_EQ(doc.stepTicks, c.step) << c.stored;
    EXPECT_EQ(doc.halfStepTicks, c.half) << c.stored;
  }
  const struct {
    DWORD stored;
    int shown;
  } points[] = {{6, 26}, {7, 7}, {128, 128}, {129, 26}};
  for (const auto& c : points) {
    SetDword("PointSizeDisplay", c.stored);
    EXPECT_EQ(CStaffDoc().pointSizeDisplay, c.shown) << c.stored;
  }
  const struct {
    DWORD stored;
    int index, size;
  } rastrals[] = {{9, 2, 26}, {0, 0, 33}, {8, 8, 13}, {3, 3, 26}};
  for (const auto& c : rastrals) {
    SetDword("RastralSizePrint", c.stored);
    CStaffDoc doc;
    EXPECT_EQ(doc.rastralSizePrint, c.index) << c.stored;
    EXPECT_EQ(doc.rastralSize, c.size) << c.stored;
  }
  SetDword("DurationFill", 7);
  SetDword("BeamRests", 5);
  CStaffDoc doc;
  EXPECT_EQ(doc.durationFill, 1);
  EXPECT_EQ(doc.beamRests, 1);
}

TEST_F(StaffSettingsTest, TheResolutionSetterClampsToo) {
  CStaffDoc doc;
  for (int r : {-1, 4, 31, 32, 1000}) {
    doc.SetResolution(r);
    EXPECT_EQ(doc.resolution, 2) << r;
    EXPECT_EQ(doc.stepTicks, 240) << r;
  }
  doc.SetResolution(1);
  EXPECT_EQ(doc.stepTicks, 480);
  EXPECT_EQ(doc.halfStepFraction[1], 16);
}

TEST_F(StaffSettingsTest, AFontValueReplacesOnlyTheFieldsItHolds) {
  SetString("FontDescLyric", "Arial,200");
  SetString("FontDescExpr", "Serif,300,1,0,77");
  SetString("FontDescTrack", "");
  SetString("FontDescTuplet", "Mono,,");
  SetString("FontDescMeasNum", "Sans,abc,0,1,99999999");  // numbers that do not parse keep theirs
  SetString("FontDescChordText", std::string(120, 'x').c_str());  // longer than the buffer
  CStaffDoc doc;
  const StaffFontDesc& lyric = doc.fonts[CStaffDoc::kFontLyric];
  EXPECT_STREQ(lyric.face, "Arial");
  EXPECT_EQ(lyric.size, 200);
  EXPECT_EQ(lyric.bold, 0);
  EXPECT_EQ(lyric.italic, 0);
  EXPECT_EQ(lyric.charset, CStaffDoc::DefaultFont(CStaffDoc::kFontLyric).charset);
  const StaffFontDesc& expr = doc.fonts[CStaffDoc::kFontExpr];
  EXPECT_STREQ(expr.face, "Serif");
  EXPECT_EQ(expr.size, 300);
  EXPECT_EQ(expr.bold, 1);
  EXPECT_EQ(expr.italic, 0);
  EXPECT_EQ(expr.charset, 77);
  EXPECT_STREQ(doc.fonts[CStaffDoc::kFontTrack].face, "Times New Roman");
  EXPECT_EQ(doc.fonts[CStaffDoc::kFontTrack].size, 192);
  EXPECT_STREQ(doc.fonts[CStaffDoc::kFontTuplet].face, "Mono");
  EXPECT_EQ(doc.fonts[CStaffDoc::kFontTuplet].size, 256);
  const StaffFontDesc& number = doc.fonts[CStaffDoc::kFontMeasNum];
  EXPECT_STREQ(number.face, "Sans");
  EXPECT_EQ(number.size, 192);
  EXPECT_EQ(number.bold, 0);
  EXPECT_EQ(number.italic, 1);
  EXPECT_EQ(number.charset, CStaffDoc::DefaultFont(CStaffDoc::kFontMeasNum).charset);
  EXPECT_STREQ(doc.fonts[CStaffDoc::kFontChord].face, "Times New Roman");
}

TEST_F(StaffSettingsTest, SavedSettingsLoadAgain) {
  CStaffDoc doc;
  doc.SetResolution(1);
  doc.durationFill = 0;
  doc.durationTrim = 0;
  doc.beamRests = 1;
  doc.showPedalEvents = 0;
  doc.showChordGrids = 0;
  doc.SetPointSizeDisplay(40);
  doc.SetRastralSize(7);
  doc.fonts[CStaffDoc::kFontChord].face = "Sans";
  doc.fonts[CStaffDoc::kFontChord].size = 320;
  doc.fonts[CStaffDoc::kFontChord].bold = 1;
  doc.fonts[CStaffDoc::kFontChord].italic = 1;
  doc.fonts[CStaffDoc::kFontChord].charset = 2;
  doc.SaveSettings();
  char text[96];
  CAppRegKey("Staff View", FALSE).GetString("FontDescChordText", "", text, sizeof text);
  EXPECT_STREQ(text, "Sans,320,1,1,2");

  CStaffDoc again;
  EXPECT_EQ(again.resolution, 1);
  EXPECT_EQ(again.durationFill, 0);
  EXPECT_EQ(again.durationTrim, 0);
  EXPECT_EQ(again.beamRests, 1);
  EXPECT_EQ(again.showPedalEvents, 0);
  EXPECT_EQ(again.showChordGrids, 0);
  EXPECT_EQ(again.pointSizeDisplay, 40);
  EXPECT_EQ(again.rastralSizePrint, 7);
  EXPECT_STREQ(again.fonts[CStaffDoc::kFontChord].face, "Sans");
  EXPECT_EQ(again.fonts[CStaffDoc::kFontChord].size, 320);
  EXPECT_EQ(again.fonts[CStaffDoc::kFontChord].charset, 2);
  for (int i = 0; i < CStaffDoc::kFontCount; ++i) {
    EXPECT_STREQ(again.fonts[i].face, doc.fonts[i].face) << i;
    EXPECT_EQ(again.fonts[i].size, doc.fonts[i].size) << i;
  }
}

TEST_F(StaffSettingsTest, IniValuesAreReadNeverWritten) {
  SetIni("StaffViewChanSeparateVoices", "0");
  SetIni("StaffViewLyricsLeadingHyphen", "3");
  SetIni("StaffViewMinHiliteDur", "55");
  CStaffDoc doc;
  EXPECT_EQ(doc.chanSeparateVoices, 0);
  EXPECT_EQ(doc.lyricsLeadingHyphen, 1);
  EXPECT_EQ(doc.minHiliteDur, 55);
  doc.chanSeparateVoices = 1;
  doc.SaveSettings();
  EXPECT_EQ(app_->GetIniInt("StaffViewChanSeparateVoices", 9), 0);
}

TEST_F(StaffSettingsTest, PreScanMeasuresAreLimited) {
  const struct {
    const char* stored;
    int count;
  } cases[] = {{nullptr, 16}, {"0", 1}, {"70000", 1024}, {"65537", 1}, {"1024", 1024}, {"1025", 1024}, {"-1", 1024}, {"5", 5}};
  for (const auto& c : cases) {
    if (c.stored != nullptr) SetIni("StaffViewPreScanMeasures", c.stored);
    EXPECT_EQ(ReadPreScanMeasures(), c.count) << (c.stored ? c.stored : "missing");
  }
}

// Stored values of odd shapes: whatever does not parse keeps its default, nothing crashes.
TEST_F(StaffSettingsTest, SeededMutationsOfStoredValuesLoadSafely) {
  std::mt19937 random(132);
  const char* dwordNames[] = {"Resolution", "DurationFill", "PointSizeDisplay", "RastralSizePrint"};
  const std::string pieces[] = {",", ",,", "Arial", "-5", "99999999", "1", "x", std::string(200, 'w'), ""};
  for (int round = 0; round < 200; ++round) {
    for (const char* name : dwordNames) {
      if (random() % 3 == 0) {
        SetString(name, "12");  // a string where a number belongs
      } else {
        SetDword(name, static_cast<DWORD>(random()));
      }
    }
    for (const char* name : CStaffDoc::kFontValueNames) {
      std::string value;
      const int parts = static_cast<int>(random() % 7);
      for (int i = 0; i < parts; ++i) value += pieces[random() % std::size(pieces)];
      if (random() % 5 == 0) {
        SetDword(name, 7);
      } else {
        SetString(name, value.c_str());
      }
    }
    CStaffDoc doc;
    ASSERT_GE(doc.resolution, 0);
    ASSERT_LE(doc.resolution, 3);
    ASSERT_GT(doc.stepTicks, 0);
    ASSERT_GE(doc.pointSizeDisplay, 7);
    ASSERT_LE(doc.pointSizeDisplay, 128);
    ASSERT_GE(doc.rastralSizePrint, 0);
    ASSERT_LE(doc.rastralSizePrint, 8);
    for (const StaffFontDesc& font : doc.fonts) ASSERT_LT(font.face.GetLength(), 96);
  }
  // A string where a number belongs keeps the number's default.
  SetString("Resolution", "3");
  EXPECT_EQ(CStaffDoc().resolution, 2);
}

}  // namespace

namespace {

TEST_F(StaffSettingsTest, StaffViewsOfOneDocumentShareTheirSettings) {
  auto* first = reinterpret_cast<CKorvantaDoc*>(0x1000);
  auto* second = reinterpret_cast<CKorvantaDoc*>(0x2000);
  SetDword("PointSizeDisplay", 40);
  const int before = CStaffView::GetStaffDocCount();
  {
    CStaffView a, b, c;
    CStaffDoc* shared = a.AttachStaffDoc(first);
    a.firstVisibleStaff = 3;
    EXPECT_EQ(a.AttachStaffDoc(first), shared) << "attaching again finds it";
    EXPECT_EQ(a.firstVisibleStaff, 0);
    EXPECT_EQ(a.pointSize, 40);
    EXPECT_EQ(b.AttachStaffDoc(first), shared);
    CStaffDoc* other = c.AttachStaffDoc(second);
    EXPECT_NE(other, shared);
    EXPECT_EQ(CStaffView::GetStaffDocCount(), before + 2);
    a.DetachStaffDoc();
    EXPECT_EQ(a.GetStaffDoc(), nullptr);
    EXPECT_EQ(CStaffView::GetStaffDocCount(), before + 2) << "b still shows the first document";
    shared->SetResolution(3);
    EXPECT_EQ(b.StepTicks(), 120);
    b.DetachStaffDoc();
    EXPECT_EQ(CStaffView::GetStaffDocCount(), before + 1);
    EXPECT_EQ(c.GetStaffDoc(), other);
  }
  EXPECT_EQ(CStaffView::GetStaffDocCount(), before) << "the last view's destruction deletes it";
}

}  // namespace
