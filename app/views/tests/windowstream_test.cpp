// The window instance stream: records as stored, reading them back into windows, the damaged and
// older forms, view data in the registry and window-layout files.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "app/framework/appframe.h"
#include "app/framework/recordio.h"
#include "core/seqbag.h"
#include "platform/mfc/memfile.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"
#include "view_fixture.h"

using namespace kvtest;

namespace {

KV_GUID(kNoteId, 0x11111111, 0x2222, 0x3333, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB);
KV_GUID(kOtherId, 0xA1B2C3D4, 0x0102, 0x0304, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C);

// Decodes a stream with python's own GUID byte order and prints one line per record.
const char* kDecoder = R"PY(
import struct, sys, uuid
data = open(sys.argv[1], 'rb').read()
def g(o): return str(uuid.UUID(bytes_le=data[o:o+16])).upper()
o = 0
assert data[0:16] == uuid.UUID('94779820-F9BB-11CF-B2A5-00AA0061EA5D').bytes_le
print('stream'); o = 16
while True:
    tag = g(o); (n,) = struct.unpack_from('<I', data, o + 16)
    if tag == '1464678F-F781-11CF-B2A5-00AA0061EA5D':
        print('end', n); o += 20; break
    if tag == '84637821-1AF7-11D0-9D8D-00AA00A351BE':
        print('track', n, struct.unpack_from('<i', data, o + 20)[0]); o += 24; continue
    assert tag == '9B8A12E0-CA87-11D4-9CD4-0050DAC9CAC1' and n == 20
    ver = struct.unpack_from('<I', data, o + 20)[0]; kind = g(o + 24); o += 40
    cls = g(o); (size,) = struct.unpack_from('<I', data, o + 16); o += 20
    body = data[o:o+size].decode(); o += size
    ftag = g(o); fver, locked = struct.unpack_from('<Ii', data, o + 16); o += 24
    print('view', ver, kind, cls, size, body, ftag, fver, locked)
print('rest', len(data) - o)
)PY";

std::string Decode(const std::vector<BYTE>& bytes) {
  TempDir dir;
  const std::string data = dir / "stream.bin", script = dir / "decode.py";
  std::ofstream(data, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::ofstream(script) << kDecoder;
  std::string out;
  FILE* p = kvtest::Popen("/usr/bin/python3 " + script + " " + data + " 2>&1");
  if (p == nullptr) return "no python";
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  ::pclose(p);
  return out;
}

// Builds streams by hand.
struct StreamBuilder {
  CMemFile file;
  StreamBuilder() { kv::rec::WriteGuid(&file, GUID_WindowInstanceStream); }
  StreamBuilder& Guid(const GUID& g) { return kv::rec::WriteGuid(&file, g), *this; }
  StreamBuilder& Dword(DWORD v) { return kv::rec::WriteDword(&file, v), *this; }
  StreamBuilder& Text(const std::string& s) { return file.Write(s.data(), static_cast<UINT>(s.size())), *this; }
  StreamBuilder& FrameHeader(const GUID& kind) { return Guid(GUID_ViewInstanceRecord).Dword(20).Dword(0).Guid(kind); }
  StreamBuilder& View(const GUID& id, const std::string& data) { return Guid(id).Dword(static_cast<DWORD>(data.size())).Text(data); }
  StreamBuilder& MdiRecord(int locked) { return Guid(GUID_MDIFrameRecord).Dword(1).Dword(static_cast<DWORD>(locked)); }
  StreamBuilder& End() { return Guid(GUID_WindowInstanceEnd).Dword(0); }
  std::vector<BYTE> Bytes() {
    std::vector<BYTE> out(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(out.data(), static_cast<UINT>(out.size()));
    return out;
  }
};

class WindowStreamTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    factories_.Add(1, &notes_);
    factories_.Add(2, &others_);
  }
  BOOL Read(const std::vector<BYTE>& bytes, BOOL fromLayout = FALSE) {
    CMemFile file(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    return ReadWindowInstanceData(doc_, &file, fromLayout);
  }
  std::vector<std::string> Notes() {
    std::vector<std::string> notes;
    for (NoteView* v : ChildViews()) notes.push_back(v->m_note);
    return notes;
  }
  NoteFactory notes_{kNoteId, FALSE, 0b111};
  NoteFactory others_{kOtherId, TRUE, 0b101};
};

TEST_F(WindowStreamTest, TwoViewsWriteOneRecordAndReadBackIntoAFreshDocument) {
  doc_->AddTracks(3);
  doc_->m_current = -1;
  ASSERT_NE(Open(notes_, ""), nullptr);  // writes nothing: no record
  NoteView* kept = Open(notes_, "Mischpult");
  ASSERT_NE(kept, nullptr);
  dynamic_cast<CBaseAppFrame*>(kept->CView::GetParentFrame())->SetLocked(2);
  ASSERT_TRUE(SaveDocumentWindows(doc_));
  const std::vector<BYTE> bytes = Bag();
  EXPECT_EQ(bytes.size(), 16u + 24 + 40 + 20 + 9 + 24 + 20);
  EXPECT_EQ(Decode(bytes),
            "stream\ntrack 4 0\n"
            "view 0 45B2C882-105B-11D4-9CCE-0050DAC9CAC1 11111111-2222-3333-4455-66778899AABB 9 Mischpult "
            "C5595941-6787-11D4-9CD2-0050DAC9CAC1 1 2\n"
            "end 0\nrest 0\n");

  // A fresh document read from the same project: the view is rebuilt from the bag.
  TestDoc fresh;
  fresh.m_bAutoDelete = FALSE;
  fresh.m_template = template_;
  fresh.AddTracks(3);
  CSeqBag* bag = CSeqBag::Create();
  bag->SetName("WindowInstanceData");
  bag->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  ASSERT_TRUE(fresh.m_seq->m_bags.Add(bag));
  fresh.m_nViewUpdate = 1;
  EXPECT_TRUE(RestoreDocumentWindows(&fresh));
  EXPECT_EQ(fresh.m_nViewUpdate, 1);
  std::vector<NoteView*> freshViews;
  for (NoteView* v : ChildViews()) {
    if (v->GetDocument() == &fresh) freshViews.push_back(v);
  }
  ASSERT_EQ(freshViews.size(), 1u);
  NoteView* back = freshViews[0];
  EXPECT_EQ(back->m_restored, (std::vector<std::string>{"9:Mischpult:0"}));
  EXPECT_EQ(dynamic_cast<CBaseAppFrame*>(back->CView::GetParentFrame())->GetLocked(), 2);
  EXPECT_EQ(notes_.m_kinds.back(), GUID_MDIChildFrame);
  EXPECT_EQ(fresh.GetChildFrames().size(), 1u);
  EXPECT_EQ(fresh.m_current, 0);
  CloseDocumentViews(&fresh);
  Pump();
  EXPECT_EQ(ChildViews().size(), 2u);  // the first document's views stay
}

TEST_F(WindowStreamTest, AFailedWriteLeavesTheProjectWithoutTheBagAndAMissingBagFails) {
  Open(notes_, "eins");
  ASSERT_TRUE(SaveDocumentWindows(doc_));
  ASSERT_FALSE(Bag().empty());
  Open(notes_, "fail");
  EXPECT_FALSE(SaveDocumentWindows(doc_));
  EXPECT_TRUE(Bag().empty());
  EXPECT_FALSE(RestoreDocumentWindows(doc_));  // nothing to read: the windows closed, none rebuilt
  Pump();
  EXPECT_TRUE(ChildViews().empty());
  EXPECT_EQ(doc_->m_nViewUpdate, 1);
}

TEST_F(WindowStreamTest, TheCurrentTrackIsWrittenInRangeAndEveryIndexInRangeIsRestored) {
  doc_->AddTracks(3);
  struct Case {
    int current;
    int written;
  } cases[] = {{-1, 0}, {0, 0}, {2, 2}, {3, 0}};
  for (const Case& c : cases) {
    doc_->m_current = c.current;
    CMemFile file;
    ASSERT_TRUE(WriteWindowInstanceData(doc_, &file));
    file.Seek(16 + 20, CFile::begin);
    EXPECT_EQ(static_cast<int>(kv::rec::ReadDword(&file)), c.written) << c.current;
  }
  for (int index : {0, 2}) {
    doc_->m_current = -1;
    EXPECT_TRUE(Read(StreamBuilder().Guid(GUID_CurrentTrackRecord).Dword(4).Dword(index).End().Bytes()));
    EXPECT_EQ(doc_->m_current, index);
  }
  doc_->m_current = 1;
  EXPECT_TRUE(Read(StreamBuilder().Guid(GUID_CurrentTrackRecord).Dword(4).Dword(3).End().Bytes()));
  EXPECT_EQ(doc_->m_current, 1);  // out of range
  EXPECT_TRUE(Read(StreamBuilder().Guid(GUID_CurrentTrackRecord).Dword(4).Dword(2).End().Bytes(), TRUE));
  EXPECT_EQ(doc_->m_current, 1);  // layouts never move it
  EXPECT_FALSE(Read(StreamBuilder().Guid(GUID_CurrentTrackRecord).Dword(8).Dword(2).Dword(0).End().Bytes()));
}

TEST_F(WindowStreamTest, UnknownRecordsAreSkippedAndDamagedStreamsFailWithoutLosingRebuiltViews) {
  const GUID unknown = {0xDEADBEEF, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // An unknown kind with its frame record is stepped over whole.
  EXPECT_TRUE(Read(StreamBuilder()
                       .FrameHeader(GUID_MDIChildFrame).View(unknown, "xyz").MdiRecord(0)
                       .FrameHeader(GUID_MDIChildFrame).View(kNoteId, "eins").MdiRecord(0)
                       .End().Bytes()));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"eins"}));

  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
  } damaged[] = {
      {"skip reaches the end", StreamBuilder().FrameHeader(GUID_MDIChildFrame).View(unknown, "").Guid(unknown).Dword(100).Bytes()},
      {"view data past the end", StreamBuilder().FrameHeader(GUID_MDIChildFrame).Guid(kNoteId).Dword(1000).Text("zwei").Bytes()},
      {"short header", StreamBuilder().Guid(kNoteId).Bytes()},
      {"no end record", StreamBuilder().FrameHeader(GUID_MDIChildFrame).View(kNoteId, "zwei").MdiRecord(0).Bytes()},
      {"frame header longer than the stream", StreamBuilder().Guid(GUID_ViewInstanceRecord).Dword(5000).Bytes()},
      {"refused data", StreamBuilder().FrameHeader(GUID_MDIChildFrame).View(kNoteId, "refuse").MdiRecord(0).End().Bytes()},
      {"older frame record", StreamBuilder().FrameHeader(GUID_MDIChildFrame).View(kNoteId, "drei")
                                 .Guid(GUID_OlderMDIFrameRecord).Dword(7).Dword(7).End().Bytes()},
      {"wrong tag", std::vector<BYTE>(40, 0)},
  };
  for (Case& c : damaged) {
    EXPECT_FALSE(Read(c.bytes)) << c.name;
    Pump();
  }
  // Views rebuilt before the damage stay; a refused view's frame is gone.
  EXPECT_EQ(Notes(), (std::vector<std::string>{"drei", "zwei", "eins"}));
}

TEST_F(WindowStreamTest, AStreamCutAnywhereOrDamagedAtRandomFailsCleanly) {
  doc_->AddTracks(2);
  const std::vector<BYTE> whole = StreamBuilder()
                                      .Guid(GUID_CurrentTrackRecord).Dword(4).Dword(1)
                                      .FrameHeader(GUID_MDIChildFrame).View(kNoteId, "eins").MdiRecord(1)
                                      .FrameHeader(GUID_FloatingFrame).View(kOtherId, "zwei").MdiRecord(0)
                                      .End().Bytes();
  ASSERT_TRUE(Read(whole));
  CloseDocumentViews(doc_);
  Pump();
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const std::vector<BYTE> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(Read(part)) << cut;
    CloseDocumentViews(doc_);
    Pump();
  }
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    std::vector<BYTE> damaged = whole;
    for (int i = 0; i < 2; ++i) damaged[random() % damaged.size()] = static_cast<BYTE>(random());
    Read(damaged);  // either outcome; the sanitizers watch every read
    CloseDocumentViews(doc_);
    Pump();
  }
  EXPECT_TRUE(ChildViews().empty());
}

TEST_F(WindowStreamTest, OlderStreamsWithoutFrameHeadersTakeAPeekedOrNullFrameKind) {
  const GUID kind = GUID_MDIChildFrame;
  BYTE raw[16];
  kv::rec::EncodeGuid(raw, kind);
  const std::string peeked(reinterpret_cast<const char*>(raw), 16);
  EXPECT_TRUE(Read(StreamBuilder().View(kNoteId, "alt").View(kNoteId, peeked + "mit").End().Bytes()));
  ASSERT_EQ(notes_.m_kinds.size(), 2u);
  EXPECT_EQ(notes_.m_kindsAsked[0], nullptr);
  EXPECT_EQ(notes_.m_kinds[1], GUID_MDIChildFrame);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"mit", "alt"}));
  EXPECT_EQ(ChildViews()[0]->m_restored, (std::vector<std::string>{"19:mit:0"}));
}

TEST_F(WindowStreamTest, RestoreModesPickTheFactoriesThatTakePart) {
  // others_ takes modes 0 and 2 only; notes_ all three.
  const std::vector<BYTE> bytes = StreamBuilder()
                                      .FrameHeader(GUID_MDIChildFrame).View(kNoteId, "note").MdiRecord(0)
                                      .FrameHeader(GUID_MDIChildFrame).View(kOtherId, "other").MdiRecord(0)
                                      .End().Bytes();
  g_bLoadFromWorkFiles = FALSE;
  EXPECT_TRUE(Read(bytes));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"note"}));
  CloseDocumentViews(doc_);
  Pump();
  EXPECT_TRUE(Read(bytes, TRUE));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"other", "note"}));
  EXPECT_EQ(ChildViews()[0]->m_restored, (std::vector<std::string>{"5:other:1"}));
}

TEST_F(WindowStreamTest, ThreeViewsComeBackInTheirStackingOrder) {
  Open(notes_, "a");
  Open(notes_, "b");
  Open(notes_, "c");
  main_->MDIActivate(ChildViews()[2]->CView::GetParentFrame());  // "a" on top
  ASSERT_EQ(Notes(), (std::vector<std::string>{"a", "c", "b"}));
  ASSERT_TRUE(SaveDocumentWindows(doc_));
  EXPECT_TRUE(RestoreDocumentWindows(doc_));
  doc_->BringChildFramesToFront(main_);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(main_->MDIGetActive(), ChildViews()[0]->CView::GetParentFrame());
}

TEST_F(WindowStreamTest, ASingleInstanceViewIsActivatedAndRestoredInsteadOfMadeAgain) {
  NoteView* first = Open(others_, "one");
  ASSERT_NE(first, nullptr);
  Open(notes_, "x");
  CMDIChildWnd* frame = first->GetChildFrame();
  main_->MDIActivate(ChildViews()[0]->CView::GetParentFrame());
  frame->ShowWindow(SW_SHOWMINIMIZED);
  ASSERT_TRUE(frame->IsIconic());
  EXPECT_EQ(others_.CreateView(doc_, nullptr), first);
  EXPECT_FALSE(frame->IsIconic());
  EXPECT_EQ(others_.CreateView(doc_, nullptr), first);
  EXPECT_EQ(main_->MDIGetActive(), frame);
  EXPECT_EQ(ChildViews().size(), 2u);
}

TEST_F(WindowStreamTest, ViewDataGoToTheRegistryUnderTheClassIdAndComeBackWhole) {
  NoteView* view = Open(notes_, "Fenster 1");
  view->SaveViewDataToRegistry();
  const char* key = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0\\View Data";
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &h), ERROR_SUCCESS);
  char name[64];
  DWORD nameSize = sizeof name, type = 0, size = 0;
  ASSERT_EQ(RegEnumValueA(h, 0, name, &nameSize, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  RegCloseKey(h);
  EXPECT_STREQ(name, "{11111111-2222-3333-4455-66778899AABB}");
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 9u);
  view->LoadViewDataFromRegistry();
  EXPECT_EQ(view->m_restored, (std::vector<std::string>{"9:Fenster 1:1"}));

  // An empty save leaves the stored value alone.
  view->m_note.clear();
  view->SaveViewDataToRegistry();
  view->LoadViewDataFromRegistry();
  EXPECT_EQ(view->m_restored.back(), "9:Fenster 1:1");
  // A factory with nothing stored reads nothing.
  NoteView* other = Open(others_, "x");
  other->LoadViewDataFromRegistry();
  EXPECT_TRUE(other->m_restored.empty());
}

TEST_F(WindowStreamTest, AFailedLayoutWriteKeepsTheOldLayout) {
  TempDir dir;
  const std::string path = dir / "Mix 1.KorvantaWindowLayout";
  Open(notes_, "gut");
  ASSERT_TRUE(SaveWindowLayoutFile(doc_, path.c_str()));
  const auto good = std::filesystem::file_size(path);
  Open(notes_, "fail");  // its data refuse to be written
  EXPECT_FALSE(SaveWindowLayoutFile(doc_, path.c_str()));
  EXPECT_EQ(std::filesystem::file_size(path), good);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  CloseDocumentViews(doc_);
  Pump();
  EXPECT_TRUE(LoadWindowLayoutFile(doc_, path.c_str()));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"gut"}));
  EXPECT_FALSE(LoadWindowLayoutFile(doc_, (dir / "missing").c_str()));
}

}  // namespace
