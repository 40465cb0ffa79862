// Panel data and panel files: the layout of a written panel file (read by python3's struct),
// reloads in both restore modes, the password slot, shared pictures in the bitmap section
// (checked by ImageMagick's identify), and damaged data that never changes the panel.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "panels/clusters/sharedbitmap.h"
#include "panels/library/panelstring.h"
#include "panels/library/tests/doc_fixture.h"
#include "platform/mfc/memfile.h"
#include "testing/outsideprogram.h"
#include "testing/peers.h"
#include "testing/tempdir.h"

using kvtest::DocHost;
using kvtest::DocTest;

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = kvtest::Popen(command)) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

bool Have(const char* program) { return !Shell(std::string("command -v ") + program + " 2>/dev/null").empty(); }

std::vector<BYTE> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t At32(const std::vector<BYTE>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

// The widget tree as text: kind, caption, value, frame, alias, track text, then the children.
std::string Describe(CWidget* w) {
  CWidgetCtl* c = w->GetControl();
  const RECT f = c->GetFrame();
  std::string s = std::to_string(c->GetType()) + "'" + (c->CaptionText() ? c->CaptionText() : "") + "'=" +
                  std::to_string(w->GetValue()) + "@" + std::to_string(f.left) + "," + std::to_string(f.top) + "," +
                  std::to_string(f.right) + "," + std::to_string(f.bottom) + " a:" + w->GetAliasText() +
                  " t:" + (w->GetTrackText() ? w->GetTrackText() : "-") + " g" + std::to_string(w->GetGroupSize());
  if (auto* cluster = dynamic_cast<CWCluster*>(w)) {
    s += "{";
    for (int i = 0; i < cluster->GetChildCount(); ++i) s += Describe(cluster->GetChild(i)) + ";";
    s += "}";
  }
  return s;
}

using kvtest::PanelData;

BOOL LoadData(CPanel* panel, const std::vector<BYTE>& data, int mode) {
  CMemFile file(const_cast<BYTE*>(data.data()), static_cast<UINT>(data.size()));
  return panel->Load(&file, GUID_PanelDataRecord, static_cast<std::uint32_t>(data.size()), mode);
}

}  // namespace

class PanelFileTest : public DocTest {
 protected:
  // Three tracks, a strip-like cluster with a slider on an alias, a knob in a group with the
  // slider, and a button.
  void Fill() {
    for (int id : {1, 4, 6}) {
      Track(id);
      panel->AddTrackById(id);
    }
    CWidget* strip = Make(0, nullptr, 3, 3, 43, 300);
    strip->GetControl()->SetCaption("Bass");
    CWidget* slider = Make(3, strip, 6, 40, 36, 171);
    slider->GetControl()->SetCaption("Lautstärke");
    slider->SetAliasText("Track5Volume");
    slider->GetPrimaryAction()->Define(0xB0, nullptr, "7", "Track5Volume", 0, 0);
    slider->SetTrackNumber(5);
    slider->SetValue(100, 0, nullptr, 0);
    CWidget* knob = Make(2, strip, 6, 220, 36, 57);
    knob->SetTrackNumber(5);
    slider->JoinGroup(knob, false);
    CWidget* button = Make(1, nullptr, 60, 3, 40, 30);
    button->GetControl()->SetCaption("Stumm");
    button->GetPrimaryAction()->Define(CAction::TrackParameter, nullptr, nullptr, nullptr, 0, 0);
  }
};

TEST_F(PanelFileTest, APanelFileIsALayoutFileWithOnePanelDataRecord) {
  Fill();
  host.currentTrack = 4;
  panel->SetModified();
  kvtest::TempDir dir;
  const std::string path = dir.File("Mixer.KorvantaConsolux");
  ASSERT_TRUE(panel->SaveToFile(path.c_str()));
  EXPECT_FALSE(panel->IsModified());
  if (!Have("python3")) KV_MISSING_PEER("python3 is not installed");
  const std::string script =
      "import struct,sys,uuid\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "print(uuid.UUID(bytes_le=d[:16]))\n"
      "t,n=struct.unpack_from('<16sI',d,16); v,=struct.unpack_from('<i',d,36)\n"
      "print(uuid.UUID(bytes_le=t),n,v)\n"
      "t,n=struct.unpack_from('<16sI',d,40)\n"
      "print(uuid.UUID(bytes_le=t),n==len(d)-60-20)\n"
      "t,n=struct.unpack_from('<16sI',d,60+n)\n"
      "print(uuid.UUID(bytes_le=t),n,len(d)-60-struct.unpack_from('<I',d,56)[0])\n"
      "c,=struct.unpack_from('<I',d,60); ids=struct.unpack_from('<3i',d,64+c+88)\n"
      "print(c,struct.unpack_from('<i',d,64+c+84)[0],ids)\n";
  const std::string scriptPath = dir.File("read.py");
  std::ofstream(scriptPath) << script;
  EXPECT_EQ(Shell("python3 " + scriptPath + " '" + path + "'"),
            "94779820-f9bb-11cf-b2a5-00aa0061ea5d\n"
            "84637821-1af7-11d0-9d8d-00aa00a351be 4 4\n"
            "8dae1e00-8003-11d0-b2a5-00aa0061ea5d True\n"
            "1464678f-f781-11cf-b2a5-00aa0061ea5d 0 20\n"
            "0 3 (1, 4, 6)\n");
}

TEST_F(PanelFileTest, SavingWhereNoFileCanBeMadeFailsAndLeavesNone) {
  kvtest::TempDir dir;
  const std::string path = dir.File("missing/Mixer.KorvantaConsolux");
  EXPECT_FALSE(panel->SaveToFile(path.c_str()));
  EXPECT_FALSE(std::ifstream(path).good());
  EXPECT_FALSE(panel->SaveToFile(""));
  // Saving over an existing file replaces it whole.
  const std::string existing = dir.File("Mixer.KorvantaConsolux");
  std::ofstream(existing) << "old";
  ASSERT_TRUE(panel->SaveToFile(existing.c_str()));
  const std::vector<BYTE> written = ReadBytes(existing);
  ASSERT_GE(written.size(), 16u);
  EXPECT_EQ(written[0], 0x20);  // the signature's first byte
}

TEST_F(PanelFileTest, ReloadingGivesAnEqualTreeInBothRestoreModes) {
  Fill();
  panel->SetModified();
  const std::string before = Describe(panel->GetRootCluster());
  const std::vector<BYTE> data = PanelData(panel.get());
  // An empty password is a count of 0 and no bytes.
  EXPECT_EQ(At32(data, 0), 0u);
  EXPECT_EQ(At32(data, 4 + 52), 1u);  // fileDirty as written

  DocHost other;
  other.openName = "Oberfläche";
  CPanel file(static_cast<IConsoluxHostApp*>(&other), seq);
  file.SetPassword("bleibt");
  file.AddTrackById(6);
  ASSERT_TRUE(LoadData(&file, data, 1));
  EXPECT_EQ(Describe(file.GetRootCluster()), before);
  EXPECT_STREQ(file.GetTitle(), "Oberfläche");
  EXPECT_FALSE(file.IsFileDirty());
  EXPECT_FALSE(file.IsUnlocked());
  EXPECT_TRUE(file.CheckPassword("bleibt"));  // an empty stored password keeps the panel's
  ASSERT_EQ(file.GetTrackTableCount(), 1);    // mode 1 keeps the track table

  CPanel project(static_cast<IConsoluxHostApp*>(&other), seq);
  ASSERT_TRUE(LoadData(&project, data, 0));
  EXPECT_EQ(Describe(project.GetRootCluster()), before);
  EXPECT_STREQ(project.GetTitle(), "");
  EXPECT_TRUE(project.IsFileDirty());
  ASSERT_EQ(project.GetTrackTableCount(), 3);
  EXPECT_EQ(project.GetTrackIdAt(2), 6);
  // Loading again replaces the widgets instead of adding to them.
  ASSERT_TRUE(LoadData(&project, data, 0));
  EXPECT_EQ(Describe(project.GetRootCluster()), before);
}

TEST_F(PanelFileTest, DataWithoutAWidgetTreeLeavesTheWidgetsAndDropsUnknownTracks) {
  Fill();
  const std::string before = Describe(panel->GetRootCluster());
  // Empty password, the header with N = 2, the ids 4 and 9 (the sequence has no track 9).
  std::vector<BYTE> data(4 + 88 + 8, 0);
  data[4 + 48] = 1;
  data[4 + 84] = 2;
  data[4 + 88] = 4;
  data[4 + 92] = 9;
  ASSERT_EQ(data.size(), 92u + 4 * 2);
  ASSERT_TRUE(LoadData(panel.get(), data, 0));
  EXPECT_EQ(Describe(panel->GetRootCluster()), before);
  ASSERT_EQ(panel->GetTrackTableCount(), 1);
  EXPECT_EQ(panel->GetTrackIdAt(0), 4);
  // The panel writes what its table holds.
  const std::vector<BYTE> again = PanelData(panel.get());
  EXPECT_EQ(At32(again, 4 + 84), 1u);
}

TEST_F(PanelFileTest, ThePasswordSlotHoldsASaltedHash) {
  Fill();
  panel->SetPassword("Geheim");
  const std::vector<BYTE> data = PanelData(panel.get());
  const std::uint32_t n = At32(data, 0);
  std::string stored;
  for (std::uint32_t i = 0; i < n; ++i) stored.push_back(static_cast<char>(ScramblePanelByte(data[4 + i])));
  EXPECT_TRUE(IsPanelPasswordHash(stored));
  EXPECT_EQ(stored.find("Geheim"), std::string::npos);
  CPanel back(static_cast<IConsoluxHostApp*>(&host), seq);
  back.SetUnlocked(TRUE);
  ASSERT_TRUE(LoadData(&back, data, 0));
  EXPECT_FALSE(back.IsUnlocked());
  EXPECT_TRUE(back.CheckPassword("Geheim"));
  EXPECT_FALSE(back.CheckPassword("geheim"));
}

TEST_F(PanelFileTest, WidgetsSharingAPictureWriteOneBitmapRecord) {
  kvtest::TempDir dir;
  const std::string bmp = dir.File("r.bmp");
  if (!Have("convert") || !Have("identify")) KV_MISSING_PEER("ImageMagick is not installed");
  Shell("convert -size 16x16 xc:red -type palette BMP3:" + bmp + " 2>/dev/null");
  CSharedBitmap picture;
  ASSERT_EQ(picture.LoadFile(bmp.c_str()), 1);
  CWidget* a = Make(7);
  CWidget* b = Make(7, nullptr, 60);
  a->GetControl()->SetForeBitmap(picture);
  b->GetControl()->SetForeBitmap(picture);
  CWidget* knob = Make(2);  // a knob with its built-in pictures
  ASSERT_TRUE(knob->GetControl()->HasBackBitmap());
  const std::vector<BYTE> data = PanelData(panel.get());
  const std::size_t tree = 4 + 88;
  const std::size_t section = tree + 20 + At32(data, tree + 16);
  ASSERT_EQ(At32(data, section), 1u);
  const std::size_t record = section + 4;
  const std::uint32_t length = At32(data, record + 16);
  EXPECT_EQ(record + length, data.size());  // the length counts its own header
  const std::string extracted = dir.File("x.bmp");
  {
    std::ofstream out(extracted, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data() + record + 24), length - 24);
  }
  EXPECT_EQ(Shell("identify -format '%w %h %m' '" + extracted + "' 2>&1"), "16 16 BMP3");  // a BITMAPINFOHEADER file

  // Read back, both widgets show the one picture again.
  CPanel back(static_cast<IConsoluxHostApp*>(&host), seq);
  ASSERT_TRUE(LoadData(&back, data, 0));
  auto* root = static_cast<CWCluster*>(back.GetRootCluster());
  ASSERT_EQ(root->GetChildCount(), 3);
  CWidgetCtl* a2 = root->GetChild(0)->GetControl();
  CWidgetCtl* b2 = root->GetChild(1)->GetControl();
  ASSERT_TRUE(a2->ForeBitmap().IsLoaded());
  EXPECT_EQ(a2->ForeBitmap().GetImp(), b2->ForeBitmap().GetImp());
  EXPECT_EQ(a2->ForeBitmap().GetWidth(), 16);
  EXPECT_TRUE(PanelLib().bitmapLoadTable.empty());

  // A bitmap record under another tag fails the load and changes nothing.
  std::vector<BYTE> wrong = data;
  wrong[record] ^= 0x55;
  const std::string kept = Describe(back.GetRootCluster());
  EXPECT_FALSE(LoadData(&back, wrong, 0));
  EXPECT_EQ(Describe(back.GetRootCluster()), kept);
}

TEST_F(PanelFileTest, DamagedDataFailsWithThePanelUnchangedOrGivesAValidPanel) {
  Fill();
  // A 2 x 2 picture, so that the bitmap section is damaged too.
  CSharedBitmap picture;
  ASSERT_TRUE(kvtest::LoadTwoByTwoPicture(&picture));
  Make(7)->GetControl()->SetForeBitmap(picture);
  const std::vector<BYTE> seed = PanelData(panel.get());
  const std::size_t tree = 4 + 88 + 4 * 3;
  ASSERT_EQ(At32(seed, tree + 20 + At32(seed, tree + 16)), 1u);  // one bitmap record
  CPanel target(static_cast<IConsoluxHostApp*>(&host), seq);
  ASSERT_TRUE(LoadData(&target, seed, 0));
  const std::string good = Describe(target.GetRootCluster());
  std::mt19937 rng(152);
  int loaded = 0;
  for (int round = 0; round < 800; ++round) {
    std::vector<BYTE> bytes = seed;
    switch (round % 4) {
      case 0:  // flipped bytes
        for (int i = 1 + static_cast<int>(rng() % 6); i > 0; --i) bytes[rng() % bytes.size()] = static_cast<BYTE>(rng());
        break;
      case 1:  // a cut
        bytes.resize(rng() % bytes.size());
        break;
      case 2: {  // a count or length somewhere made huge or negative
        const std::size_t at = rng() % (bytes.size() - 4);
        const std::uint32_t values[] = {0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 1000000};
        const std::uint32_t v = values[rng() % 4];
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(v >> (8 * i));
        break;
      }
      default:  // the header's track count
        bytes[4 + 84 + (rng() % 4)] = static_cast<BYTE>(rng());
        break;
    }
    const std::string before = Describe(target.GetRootCluster());
    const BOOL ok = LoadData(&target, bytes, 0);
    if (ok) {
      ++loaded;
      EXPECT_NE(target.GetRootCluster(), nullptr);
    } else {
      EXPECT_EQ(Describe(target.GetRootCluster()), before) << "round " << round;
    }
    EXPECT_TRUE(PanelLib().loadMap.empty());
    EXPECT_TRUE(PanelLib().bitmapLoadTable.empty());
    if (ok && round % 16 == 0) ASSERT_TRUE(LoadData(&target, seed, 0));
  }
  EXPECT_GT(loaded, 0);
  // The good data still reads to the same tree.
  ASSERT_TRUE(LoadData(&target, seed, 0));
  EXPECT_EQ(Describe(target.GetRootCluster()), good);
}

TEST(PanelString, CountsAreBoundedByTheRecordAndTheFile) {
  // A count of 2^31 - 1 fails before anything is allocated.
  BYTE huge[8] = {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c', 'd'};
  CMemFile file(huge, sizeof huge);
  std::string text;
  std::uint64_t budget = UINT64_MAX;
  EXPECT_FALSE(ReadPanelString(&file, true, &text, &budget));
  BYTE negative[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  CMemFile second(negative, sizeof negative);
  budget = 100;
  EXPECT_FALSE(ReadPanelString(&second, true, &text, &budget));
  // Written and read back through the scramble, which is its own inverse.
  CMemFile out;
  ASSERT_TRUE(WritePanelString(&out, "Lautstärke"));
  ASSERT_TRUE(WritePanelString(&out, nullptr));
  out.SeekToBegin();
  budget = out.GetLength();
  ASSERT_TRUE(ReadPanelString(&out, true, &text, &budget));
  EXPECT_EQ(text, "Lautstärke");
  ASSERT_TRUE(ReadPanelString(&out, true, &text, &budget));
  EXPECT_EQ(text, "");
  EXPECT_EQ(budget, 0u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(ScramblePanelByte(ScramblePanelByte(static_cast<BYTE>(b))), b);
}
