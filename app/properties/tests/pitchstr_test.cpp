// Note names both ways, staff positions, key-signature names and transposed key signatures.
#include <gtest/gtest.h>

#include <string>

#include "app/framework/appsettings.h"
#include "app/properties/pitchstr.h"

namespace {

std::string Name(const CPitchStr& ps, int pitch, int key = 0, int spelling = 0, int* result = nullptr) {
  CString s;
  const int r = ps.PitchToString(pitch, key, s, spelling);
  if (result != nullptr) *result = r;
  return s.GetString();
}

TEST(PitchStrTest, NamesPitchesByKeyAndSpelling) {
  CPitchStr ps;
  struct Row {
    int pitch, key, spelling;
    const char* name;
  };
  const Row rows[] = {
      {60, 0, 0, "C 5"},  {61, 0, 0, "Db5"},  {61, 0, 2, "C#5"}, {61, 0, 1, "Bx4"}, {60, 0, 1, "B#4"},
      {0, 0, 0, "C 0"},   {127, 0, 0, "G 10"}, {59, -2, 0, "Cb5"}, {60, 4, 0, "B#4"}, {59, 0, 3, "Cb5"},
      {62, -7, 0, "E\"5"}, {67, 5, 0, "Fx5"},  {66, 1, 0, "F#5"}, {134, 0, 0, "F#?"}, {128, 0, 0, "C ?"},
  };
  for (const Row& r : rows) EXPECT_EQ(Name(ps, r.pitch, r.key, r.spelling), r.name) << r.pitch << " " << r.key;
  int result = -1;
  EXPECT_EQ(Name(ps, 140, 0, 0, &result), "???");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Name(ps, -1, 0, 0, &result), "???");
  EXPECT_EQ(result, 0);
  Name(ps, 139, 0, 0, &result);
  EXPECT_EQ(result, 1);
}

TEST(PitchStrTest, ReadsNames) {
  CPitchStr ps;
  struct Row {
    const char* text;
    bool open;
    int pitch;
    int spelling;  // -1: not checked
  };
  const Row rows[] = {
      {"C#5", false, 61, 2}, {"Db5", false, 61, 0}, {"cb5", false, 59, 3}, {"C5", false, 60, 0},
      {"  C 5", false, 60, 0}, {"H5", false, -1, -1}, {"C", false, -1, -1}, {"C#x", false, -1, -1},
      {"F#?", true, 134, -1}, {"F#?", false, -1, -1}, {"B#?", true, 128, -1}, {"Cb?", true, 139, -1},
      {"G 10", false, 127, -1}, {"G#10", false, -1, -1}, {"C-1", false, -1, -1}, {"Bx4", false, 61, 1},
  };
  for (const Row& r : rows) {
    int spelling = -1;
    EXPECT_EQ(ps.StringToPitch(r.text, r.open, 0, &spelling), r.pitch) << r.text;
    if (r.spelling >= 0) EXPECT_EQ(spelling, r.spelling) << r.text;
  }
}

TEST(PitchStrTest, BaseOctaveMovesTheNumbers) {
  CPitchStr ps;
  ps.SetBaseOctave(-1);
  EXPECT_EQ(Name(ps, 60), "C 4");
  EXPECT_EQ(Name(ps, 0), "C -1");
  EXPECT_EQ(ps.StringToPitch("C-1", false, 0, nullptr), 0);
  EXPECT_EQ(ps.StringToPitch("G 9", false, 0, nullptr), 127);
}

TEST(PitchStrTest, ProgramWideConverterFollowsTheSetting) {
  kv::app::Settings() = kv::app::AppSettings::Defaults(kv::app::kJapanese);
  EXPECT_EQ(GetPitchStr().GetBaseOctave(), -1);
  kv::app::ResetSettings();
  EXPECT_EQ(GetPitchStr().GetBaseOctave(), 0);
}

TEST(PitchStrTest, EveryNameReadsBackToItsPitch) {
  CPitchStr ps;
  for (int key = -7; key <= 7; ++key) {
    for (int spelling = 0; spelling <= 3; ++spelling) {
      for (int pitch = 0; pitch <= 127; ++pitch) {
        const std::string name = Name(ps, pitch, key, spelling);
        int derived = -1;
        const int back = ps.StringToPitch(name.c_str(), false, key, &derived);
        if (back < 0) continue;  // a spelling whose octave leaves the note range (Dbb0 from C 0)
        EXPECT_EQ(back, pitch) << name;
        // The spelling read back writes the same name.
        EXPECT_EQ(Name(ps, pitch, key, derived), name);
      }
    }
  }
}

TEST(PitchStrTest, StaffPositionsMarkImpliedAccidentals) {
  CPitchStr ps;
  const std::uint16_t fSharpInG = ps.PitchToDiatonic(66, 1, 0);
  EXPECT_EQ(fSharpInG >> 8, '#' | 0x80);
  EXPECT_EQ(fSharpInG & 0xFF, 7 * 5 + 3);
  EXPECT_EQ(ps.PitchToDiatonic(66, 0, 0) >> 8, '#');
  EXPECT_EQ(ps.PitchToDiatonic(65, 1, 0) >> 8, ' ');  // F natural in G is drawn
  EXPECT_EQ(ps.PitchToDiatonic(60, 0, 0) >> 8, ' ' | 0x80);
  EXPECT_EQ(ps.PitchToDiatonic(70, -1, 0) >> 8, 'b' | 0x80);
  EXPECT_EQ(ps.PitchToDiatonic(67, 5, 0) >> 8, 'x');  // double sharps always drawn
  EXPECT_EQ(ps.PitchToDiatonic(128, 0, 0), 0xFFFF);
  EXPECT_EQ(ps.PitchToDiatonic(-1, 0, 0), 0xFFFF);

  for (int key = -7; key <= 7; ++key) {
    for (int pitch = 0; pitch <= 127; ++pitch) {
      int spelling = -1;
      EXPECT_EQ(ps.DiatonicToPitch(ps.PitchToDiatonic(pitch, key, 0), key, &spelling), pitch) << key;
      EXPECT_EQ(Name(ps, pitch, key, spelling), Name(ps, pitch, key, 0));
    }
  }
}

TEST(PitchStrTest, KeySignatureNames) {
  CPitchStr ps;
  char buffer[32] = "x";
  EXPECT_EQ(ps.GetKeySigName(-8, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(ps.GetKeySigName(-7, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "7 Bs (Ces)");
  EXPECT_EQ(ps.GetKeySigName(0, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "C");
  EXPECT_EQ(ps.GetKeySigName(5, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "5 Kreuze (H)");
  EXPECT_EQ(ps.GetKeySigName(8, buffer, sizeof buffer), 0);
  EXPECT_EQ(ps.GetKeySigName(7, buffer, 4), 0);
}

TEST(PitchStrTest, TransposedKeySignatures) {
  struct Row {
    int key, semitones, result;
  };
  const Row rows[] = {{0, 1, 5}, {3, 24, 3}, {-2, 7, -3}, {2, -1, -3}, {0, 7, -1}, {-7, -127, -6}, {7, 127, -6}, {5, 12, 5}};
  for (const Row& r : rows) EXPECT_EQ(CPitchStr::KeysigOfs(r.key, r.semitones), r.result) << r.key << " " << r.semitones;
}

TEST(PitchStrTest, CopiesKeepTheirState) {
  CPitchStr a;
  a.SetBaseOctave(-1);
  a.SetKeySig(3);
  CPitchStr b(a);
  EXPECT_EQ(b.GetBaseOctave(), -1);
  EXPECT_EQ(b.GetKeySig(), 3);
  CPitchStr c;
  EXPECT_EQ(c.GetKeySig(), 0);
  c = a;
  EXPECT_EQ(c.GetKeySig(), 3);
  IDiatonicString& iface = c;
  char name[16] = "";
  iface.Convert(61, IDiatonicString::kPlain, 0, name);
  EXPECT_STREQ(name, "C#4");
}

}  // namespace
