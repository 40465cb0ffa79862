#include "app/document/seqclipboard.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"
#include "projfile/tests/midi_support.h"
#include "projfile/tests/projfile_fakes.h"
#include "testing/tempdir.h"

namespace {

kvtest::FakeProjectEngine* g_engine = nullptr;
CSeq* EngineSeq(CSeq*) { return g_engine->NewSeq(false); }

// The clipboard's owner renders what is asked of it, as the main window does.
LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_RENDERFORMAT) {
    CSeqClipboard::Get().RenderFormat(static_cast<UINT>(w));
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

HWND MakeWindow(const char* name) {
  static bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "KvSeqClipOwner";
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExA(0, "KvSeqClipOwner", name, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

class Boxes final : public kv::ui::DialogService {
 public:
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string&, UINT) override {
    texts.push_back(text);
    return IDYES;
  }
  std::vector<std::string> texts;
};

class SeqClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_engine = &engine;
    CKorvantaDoc::InstallSeqMaker(&EngineSeq);
    CKorvantaDoc::SetWorkingFolder(dir.Path().c_str());
    kv::ui::SetDialogService(&boxes);
    owner = MakeWindow("owner");
    reader = MakeWindow("reader");
    CSeqClipboard::SetOwner(owner);
  }
  void TearDown() override {
    CSeqClipboard::Get().Clear();
    CSeqClipboard::SetOwner(nullptr);
    DestroyWindow(owner);
    DestroyWindow(reader);
    kv::ui::SetDialogService(nullptr);
    CKorvantaDoc::InstallSeqMaker(nullptr);
  }
  // Copies notes at 0, 960 and 1920 with the range [from, to) in ticks.
  void Copy(TIME from, TIME to) {
    CSeqClipboard& clip = CSeqClipboard::Get();
    ASSERT_TRUE(clip.Reset(FALSE));
    CTrack* track = CTrack::Create(clip.GetSeq(), 0, 0);
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    for (TIME t : {0, 960, 1920}) {
      CEvent note(CEvent::kNote);
      note.SetXTime(t);
      note.SetDuration(240);
      note.SetDataByte(0, 60);
      note.SetVelocity(100);
      stream->InsertEventAt(stream->GetEventCount(), &note);
    }
    stream->SetLength(CXTime(stream->GetTimeConverter(), static_cast<TIME>(3840)));
    clip.SetTimeRange(CXTime(clip.GetSeq()->GetTimeServer(), from), CXTime(clip.GetSeq()->GetTimeServer(), to));
    ASSERT_TRUE(clip.AnnounceFormats());
  }
  // What another window reads of a format.
  std::string Read(UINT format) {
    std::string bytes;
    if (!OpenClipboard(reader)) return "<no clipboard>";
    const bool got = kv::ui::GetClipboardBytes(format, bytes);
    CloseClipboard();
    return got ? bytes : std::string("<none>");
  }
  // Fills the clipboard from bytes as a paste from another program would.
  bool ReadBack(std::string bytes) {
    CMemFile file(reinterpret_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    return CSeqClipboard::Get().ReadData(&file) != FALSE;
  }

  kvtest::FakeProjectEngine engine;
  kvtest::TempDir dir;
  Boxes boxes;
  HWND owner = nullptr;
  HWND reader = nullptr;
};

TEST_F(SeqClipboardTest, ProjectFormatKeepsTheRangeAndFormatsAreOfferedInOrder) {
  Copy(960, 1920);
  const std::vector<UINT>& formats = CSeqClipboard::GetFormats();
  ASSERT_EQ(formats.size(), 5u);
  EXPECT_EQ(formats[4], static_cast<UINT>(CF_RIFF));
  UINT next = 0;
  for (UINT expected : formats) {
    next = EnumClipboardFormats(next);
    EXPECT_EQ(next, expected);
  }
  const std::string bytes = Read(CSeqClipboard::GetZarvoFormat());
  ASSERT_GT(bytes.size(), 16u);
  CSeqClipboard::Get().Free();
  ASSERT_TRUE(ReadBack(bytes));
  EXPECT_EQ(CSeqClipboard::Get().GetStartTick(), 960);
  EXPECT_EQ(CSeqClipboard::Get().GetEndTick(), 1920);
  ASSERT_NE(CSeqClipboard::Get().GetSeq()->GetTrack(0), nullptr);
}

TEST_F(SeqClipboardTest, FormatsWithoutContentRenderNothing) {
  Copy(0, 960);
  EXPECT_EQ(Read(CSeqClipboard::Get40Format()), "<none>");
  EXPECT_EQ(Read(CSeqClipboard::GetQvsSeqFormat()), "<none>");
  EXPECT_NE(Read(CF_RIFF).substr(0, 4), "<non");
  EXPECT_EQ(Read(CF_RIFF).substr(0, 4), "RIFF");
}

TEST_F(SeqClipboardTest, RangeOnOneTickGetsOneTick) {
  Copy(480, 480);
  EXPECT_EQ(CSeqClipboard::Get().GetStartTick(), 480);
  EXPECT_EQ(CSeqClipboard::Get().GetEndTick(), 481);
  // A start after the end is ignored.
  CSeqClipboard& clip = CSeqClipboard::Get();
  clip.SetTimeRange(CXTime(clip.GetSeq()->GetTimeServer(), static_cast<TIME>(900)),
                    CXTime(clip.GetSeq()->GetTimeServer(), static_cast<TIME>(100)));
  EXPECT_EQ(clip.GetStartTick(), 480);
}

TEST_F(SeqClipboardTest, AnotherClockReadsTheSameRangeAndTheSequenceTakesIt) {
  Copy(960, 1920);
  CSeqClipboard& clip = CSeqClipboard::Get();
  CTimeServer* other = CreateTimeServer();
  ASSERT_NE(other, nullptr);
  clip.SetTimeConverter(other);
  EXPECT_EQ(clip.GetSeq()->GetTimeServer(), static_cast<ITimeServer*>(other));
  EXPECT_EQ(clip.GetStart()->GetConverter(), static_cast<ITimeConvert*>(other));
  EXPECT_EQ(clip.GetEnd()->GetConverter(), static_cast<ITimeConvert*>(other));
  EXPECT_EQ(clip.GetStart()->GetTIME(), 960);
  EXPECT_EQ(clip.GetEnd()->GetTIME(), 1920);
  clip.Clear();
  other->Release();
}

TEST_F(SeqClipboardTest, StandardMidiFileIsAFormatOneFileAndWithoutTrailerTakesTheWholeSequence) {
  Copy(960, 1920);
  const std::string bytes = Read(CSeqClipboard::GetSmfFormat());
  ASSERT_GT(bytes.size(), 16u);
  const std::string midi = bytes.substr(0, bytes.size() - 16);
  ASSERT_EQ(midi.substr(0, 4), "MThd");
  const std::string path = dir / "copied.mid";
  std::ofstream(path, std::ios::binary) << midi;
  const std::string notes = kvtest::RunPython(
      "import sys, mido\n"
      "f = mido.MidiFile(sys.argv[1])\n"
      "print(f.type, sum(1 for t in f.tracks for m in t if m.type == 'note_on' and m.velocity > 0))",
      {path});
  EXPECT_EQ(notes, "1 3\n");
  CSeqClipboard::Get().Free();
  ASSERT_TRUE(ReadBack(midi));
  CSeqClipboard& clip = CSeqClipboard::Get();
  EXPECT_EQ(clip.GetStartTick(), 0);
  EXPECT_EQ(clip.GetEnd()->GetUTicks(), clip.GetSeq()->GetEndTime(0).GetUTicks());
  // A trailer whose start lies after its end is not taken either.
  std::string swapped = bytes;
  std::string start = swapped.substr(swapped.size() - 16, 8);
  std::string end = swapped.substr(swapped.size() - 8, 8);
  swapped.replace(swapped.size() - 16, 16, end + start);
  ASSERT_TRUE(ReadBack(swapped));
  EXPECT_EQ(CSeqClipboard::Get().GetStartTick(), 0);
}

TEST_F(SeqClipboardTest, DamagedDataLeavesNoClipboardSequence) {
  EXPECT_FALSE(ReadBack("MThd and then nothing that makes sense at all"));
  EXPECT_EQ(CSeqClipboard::Get().GetSeq(), nullptr);
}

TEST_F(SeqClipboardTest, ExtractNeedsAKnownExtensionAndPutsBareNamesInTheWorkingFolder) {
  EXPECT_FALSE(CKorvantaDoc::Extract(nullptr, "song.kvp"));  // nothing copied
  Copy(0, 960);
  EXPECT_FALSE(CKorvantaDoc::Extract(nullptr, "song.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "song.txt"));
  EXPECT_TRUE(CKorvantaDoc::Extract(nullptr, "song"));
  EXPECT_TRUE(std::filesystem::exists(dir / "song.kvp"));
  EXPECT_TRUE(CKorvantaDoc::Extract(nullptr, "part.mid"));
  std::ifstream in(dir / "part.mid", std::ios::binary);
  std::string head(4, '\0');
  in.read(head.data(), 4);
  EXPECT_EQ(head, "MThd");
  // Merging the extract back gives its whole range.
  CKorvantaDoc doc;
  ASSERT_TRUE(doc.Merge((dir / "song").c_str()));
  EXPECT_EQ(CSeqClipboard::Get().GetStartTick(), 0);
  ASSERT_NE(CSeqClipboard::Get().GetSeq()->GetTrack(0), nullptr);
  EXPECT_FALSE(doc.Merge((dir / "missing.kvp").c_str()));
  EXPECT_EQ(CSeqClipboard::Get().GetSeq(), nullptr);
  EXPECT_EQ(boxes.texts.back(), "Datei kann nicht gefunden oder geöffnet werden.");
}

}  // namespace
