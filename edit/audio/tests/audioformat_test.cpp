#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/clipimp.h"
#include "audio/base/compactor.h"
#include "audio/base/fileref.h"
#include "audio/base/tests/archive_fixture.h"
#include "audio/base/tests/document/doc_fixture.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/audio/audadvise.h"
#include "edit/audio/audioformat.h"
#include "edit/audio/tests/engine_config.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"
#include "projfile/bundle.h"
#include "testing/outsideprogram.h"

namespace {

using Bytes = std::vector<unsigned char>;

class RecordingHost final : public IAudioFormatHost {
 public:
  void ClearHistoryAndClipboard(CSeq*) override { calls.push_back("clear"); }
  void SetModified(CSeq*, BOOL modified) override { calls.push_back(modified ? "modified" : "saved"); }
  void NotifyAudioRewritten(CSeq*) override { calls.push_back("hint"); }
  std::string GetPathName(CSeq*) override { return path; }
  BOOL SaveModified(CSeq*) override {
    calls.push_back("ask");
    return saveAnswer;
  }
  std::vector<std::string> calls;
  std::string path;
  BOOL saveAnswer = TRUE;
};

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = kvtest::Popen(command + " 2>&1")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), p) != nullptr) out += buffer;
    ::pclose(p);
  }
  return out;
}

class AudioFormatTest : public kvtest::ArchiveTestBase {
 protected:
  void SetUp() override {
    kvtest::ArchiveTestBase::SetUp();
    kv::audio::SetAudConfig(&config);
    doctest::AutomationDocFactory* factory = nullptr;
    ASSERT_EQ(kv::NewComObject(&factory), S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_AutomationDoc, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    factory->Release();
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    ASSERT_NE(seq->m_pAudDoc, nullptr);
    track = CTrack::Create(seq, 0, 0);
    stream = CStream::Create(track, 4, CStream::kClipStream);
    SetAudioFormatHost(&host);
  }
  void TearDown() override {
    SetAudioFormatHost(nullptr);
    kv::ui::testing::SetModalDriver(nullptr);
    if (seq != nullptr) CSeq::Destroy(seq);
    CoRevokeClassObject(cookie);
    kvtest::ArchiveTestBase::TearDown();
  }
  // An audio event at the time playing [offset, offset + length) of the file.
  void AddClip(const std::string& path, LONG offset, LONG length, TIME time) {
    kvtest::ClipPtr clip(CAudClip::CreateClip());
    CRegion region;
    ASSERT_TRUE(region.Init(seq->m_pAudDoc, path.c_str()));
    region.GetFileRef()->SetArchived(TRUE);
    region.SetOffset(offset);
    region.SetLength(length);
    ASSERT_TRUE(clip->GetImp()->PasteRegion(region, 0));
    CEvent event(CEvent::kAudio);
    event.SetAudEvent(clip.get());
    event.SetXTime(time);
    ASSERT_GE(stream->InsertEventAt(stream->GetEventCount(), &event), 0);
  }
  CAudClip* ClipAt(CSeq* in, int index) {
    CStream* s = in->m_tracks.GetItem(0)->GetStreams()->GetItem(0);
    return const_cast<CAudClip*>(CAudClip::From(s->GetChildAt(index)->GetAudEvent()));
  }
  std::vector<std::string> FilesOfClips(CSeq* in) {
    std::vector<std::string> out;
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      out.push_back(ClipAt(in, i)->GetImp()->GetRegion(0)->GetFileRef()->GetFileName());
    }
    return out;
  }
  // Answers the format dialog: selects the entry and presses OK; the entry count is kept.
  void AnswerFormatDialog(int entry) {
    kv::ui::testing::SetModalDriver([this, entry](HWND modal) {
      if (answered) return false;
      answered = true;
      entries = static_cast<int>(::SendDlgItemMessageA(modal, CChangeAudioFormatDlg::kBitDepthCombo, CB_GETCOUNT, 0, 0));
      initial = static_cast<int>(::SendDlgItemMessageA(modal, CChangeAudioFormatDlg::kBitDepthCombo, CB_GETCURSEL, 0, 0));
      ::SendDlgItemMessageA(modal, CChangeAudioFormatDlg::kBitDepthCombo, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
      PostMessageA(modal, WM_COMMAND, IDOK, 0);
      return true;
    });
  }
  kvtest::EngineConfig config;
  DWORD cookie = 0;
  CSeq* seq = nullptr;
  CTrack* track = nullptr;
  CStream* stream = nullptr;
  RecordingHost host;
  bool answered = false;
  int entries = 0;
  int initial = -1;
};

TEST_F(AudioFormatTest, DecliningChangesNothing) {
  AddClip(Ramp("a.wav", 1, 16, 1000), 0, 1000, 0);
  const auto files = FilesOfClips(seq);
  dialogs.boxAnswer = IDCANCEL;
  EXPECT_EQ(ConsolidateAudioData(seq), 1);
  AnswerFormatDialog(0);
  EXPECT_EQ(ChangeAudioBitDepth(seq), 1);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(FilesOfClips(seq), files);
}

TEST_F(AudioFormatTest, ConsolidationMovesTheClipsToNewFilesOfTheDataFolder) {
  AddClip(Ramp("a.wav", 1, 16, 5000), 1000, 2000, 0);
  AddClip(Ramp("b.wav", 2, 16, 5000), 100, 300, 960);
  const std::vector<LONG> before0 = Samples(*ClipAt(seq, 0)), before1 = Samples(*ClipAt(seq, 1));
  EXPECT_EQ(ConsolidateAudioData(seq), 1);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"clear", "hint"}));
  const auto files = FilesOfClips(seq);
  for (const std::string& f : files) EXPECT_EQ(f.rfind(data + "/WR", 0), 0u) << f;
  EXPECT_NE(files[0], files[1]);
  EXPECT_EQ(Samples(*ClipAt(seq, 0)), before0);
  EXPECT_EQ(Samples(*ClipAt(seq, 1)), before1);
}

// What the progress window was asked to show.
struct Shown {
  int done;
  int total;
  std::string caption;
  UINT flags;
};

TEST_F(AudioFormatTest, ConsolidationShowsItsProgressAndACancelLeavesTheProjectAsItWas) {
  // Several pieces of the copy each.
  AddClip(Ramp("a.wav", 1, 16, 100000), 0, 100000, 0);
  AddClip(Ramp("b.wav", 2, 16, 80000), 5000, 70000, 960);
  std::vector<Shown> shown;
  int cancelAt = 0;  // the update that the user cancels; 0: none
  InstallAppProgressAdvise([&](int done, int total, const char* caption, UINT flags) {
    shown.push_back({done, total, caption != nullptr ? caption : "", flags});
    return total != 0 && static_cast<int>(shown.size()) == cancelAt ? FALSE : TRUE;
  });
  struct Restore {
    ~Restore() { InstallAppProgressAdvise({}); }
  } restore;

  // Cancelled in the middle of the mono copy: no message, no new file, every clip where it was.
  const auto files = FilesOfClips(seq);
  const auto folder = kvtest::FilesIn(data);
  const std::vector<LONG> before0 = Samples(*ClipAt(seq, 0)), before1 = Samples(*ClipAt(seq, 1));
  cancelAt = 2;
  EXPECT_EQ(ConsolidateAudioData(seq), 0);
  EXPECT_EQ(dialogs.boxes.size(), 1u);  // the warning before the pass
  EXPECT_EQ(FilesOfClips(seq), files);
  EXPECT_EQ(kvtest::FilesIn(data), folder);
  EXPECT_EQ(Samples(*ClipAt(seq, 0)), before0);
  EXPECT_EQ(Samples(*ClipAt(seq, 1)), before1);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().total, 0);  // the window closed

  // Uncancelled: each report runs up to its total and closes.
  shown.clear();
  cancelAt = 0;
  ASSERT_EQ(ConsolidateAudioData(seq), 1);
  EXPECT_EQ(Samples(*ClipAt(seq, 0)), before0);
  const struct {
    const char* caption;
    UINT flags;
  } reports[] = {{"Schreibe zusammengefa\xC3\x9Fte Audio-Daten (mono)", kAudProgressCancel},
                 {"Schreibe zusammengefa\xC3\x9Fte Audio-Daten (stereo)", kAudProgressCancel},
                 {"Aktualisiere Audio-Events", 0}};
  std::size_t at = 0;
  for (const auto& report : reports) {
    SCOPED_TRACE(report.caption);
    int last = 0;
    int updates = 0;
    for (; at < shown.size() && shown[at].total != 0; ++at, ++updates) {
      EXPECT_EQ(shown[at].caption, report.caption);
      EXPECT_EQ(shown[at].flags, report.flags);
      EXPECT_GT(shown[at].done, last);
      last = shown[at].done;
      EXPECT_EQ(last == shown[at].total, at + 1 == shown.size() || shown[at + 1].total == 0);
    }
    EXPECT_GE(updates, 2);
    ASSERT_LT(at, shown.size());
    EXPECT_EQ(shown[at++].total, 0);
  }
  EXPECT_EQ(at, shown.size());
}

// A bundle save cancelled in its progress window writes nothing and reports no full disk.
TEST_F(AudioFormatTest, ACancelledBundleSaveWritesNothingAndWarnsOfNoDisk) {
  AddClip(Ramp("m.wav", 1, 16, 100000), 0, 100000, 0);
  const auto files = FilesOfClips(seq);
  const auto folder = kvtest::FilesIn(data);
  int updates = 0;
  InstallAppProgressAdvise([&](int, int total, const char*, UINT) { return total == 0 || ++updates < 2 ? TRUE : FALSE; });
  struct Restore {
    ~Restore() { InstallAppProgressAdvise({}); }
  } restore;
  host.path = dir.File("song.kvb");
  const std::string bundle = dir.File("song.kvb");
  EXPECT_EQ(SaveBundle(seq, bundle.c_str()), 0);
  EXPECT_EQ(updates, 2);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_FALSE(FileExists(bundle));
  EXPECT_EQ(FilesOfClips(seq), files);
  EXPECT_EQ(kvtest::FilesIn(data), folder);
  // Nor the file it was made in.
  for (const std::string& name : kvtest::FilesIn(dir.File(""))) EXPECT_EQ(name.rfind("song.kvb", 0), std::string::npos) << name;
  EXPECT_FALSE(CAudDataCompactor::IsPrepared());
}

TEST_F(AudioFormatTest, TheFormatDialogOffersBothDepthsAndTheChoiceHolds) {
  AddClip(Ramp("a.wav", 2, 16, 3000), 0, 3000, 0);
  const std::vector<LONG> before = Samples(*ClipAt(seq, 0));
  AnswerFormatDialog(1);
  EXPECT_EQ(ChangeAudioBitDepth(seq), 1);
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(initial, 1);  // a 16-bit project is offered 24 bits
  EXPECT_EQ(ClipAt(seq, 0)->GetImp()->GetWaveFormat()->wBitsPerSample, 24);
  EXPECT_EQ(seq->m_pAudDoc->GetBitDepth(), 24);
  EXPECT_EQ(Samples(*ClipAt(seq, 0)), before);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"clear", "hint"}));
}

TEST_F(AudioFormatTest, ABundleHoldsTheProjectAndAllItsAudio) {
  AddClip(Ramp("m.wav", 1, 16, 4000), 500, 3000, 0);
  AddClip(Ramp("s.wav", 2, 16, 2000), 0, 2000, 1920);
  const auto files = FilesOfClips(seq);
  const std::vector<LONG> mono = Samples(*ClipAt(seq, 0)), stereo = Samples(*ClipAt(seq, 1));
  host.path = dir.File("song.kvp");
  const std::string bundle = dir.File("song.kvb");
  kvtest::PutBytes(bundle, Bytes{'o', 'l', 'd'});
  ASSERT_EQ(SaveBundle(seq, bundle.c_str()), 1) << (dialogs.boxes.empty() ? "" : dialogs.boxes[0].text);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"ask", "saved"}));
  // The open project plays its own files again.
  EXPECT_EQ(FilesOfClips(seq), files);
  EXPECT_EQ(Samples(*ClipAt(seq, 0)), mono);
  const Bytes bytes = kvtest::Bytes(bundle);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("**Stereo Data"), std::string::npos);
  EXPECT_EQ(text.find(".tmp"), std::string::npos);
  BYTE* chunk = nullptr;
  DWORD size = 0;
  ASSERT_EQ(kv::projfile::FindBundleChunk(bundle.c_str(), &chunk, &size, "kvp1"), 1);
  delete[] chunk;
  EXPECT_EQ(size % 2 == 1 ? bytes.size() % 2 : 0u, 0u);
  // Other programs read the wave and see the take.
  EXPECT_NE(Shell("soxi -s '" + bundle + "'").find("3000"), std::string::npos);
  EXPECT_NE(Shell("sndfile-info '" + bundle + "'"), "");
  // Loaded again, the bundle's clips play what the project played.
  CSeq* loaded = CSeq::Create(nullptr);
  ASSERT_NE(loaded, nullptr);
  int status = 0;
  EXPECT_EQ(kv::projfile::LoadBundle(loaded, bundle.c_str(), &status), 1);
  EXPECT_EQ(status, 21);
  ASSERT_EQ(loaded->m_tracks.GetItem(0)->GetStreams()->GetItem(0)->GetEventCount(), 2);
  EXPECT_EQ(Samples(*ClipAt(loaded, 0)), mono);
  EXPECT_EQ(Samples(*ClipAt(loaded, 1)), stereo);
  CSeq::Destroy(loaded);
}

TEST_F(AudioFormatTest, TheSaveQuestionIsAskedOnlyOutsideABundle) {
  AddClip(Ramp("m.wav", 1, 16, 100), 0, 100, 0);
  const std::string bundle = dir.File("x.kvb");
  host.path = dir.File("open.KVB");
  ASSERT_EQ(SaveBundle(seq, bundle.c_str()), 1);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"saved"}));
  // Declining the question writes nothing and is no failure.
  host.calls.clear();
  host.path = dir.File("noextension");
  host.saveAnswer = FALSE;
  ::unlink(bundle.c_str());
  bool written = true;
  EXPECT_EQ(SaveBundle(seq, bundle.c_str(), &written), 1);
  EXPECT_FALSE(written);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"ask"}));
  EXPECT_FALSE(FileExists(bundle));
}

TEST_F(AudioFormatTest, MissingAudioStopsTheBundleBeforeAnyPass) {
  const std::string gone = Ramp("gone.wav", 1, 16, 100);
  AddClip(gone, 0, 100, 0);
  // The file goes while the project is open: its clip plays silence.
  ClipAt(seq, 0)->GetImp()->GetRegion(0)->GetFileRef()->CloseAll();
  kvtest::ClipPtr missing(CAudClip::CreateClip());
  CRegion region;
  ASSERT_TRUE(region.Init(seq->m_pAudDoc, (data + "/never.wav").c_str()));
  region.SetLength(10);
  ASSERT_TRUE(missing->GetImp()->PasteRegion(region, 0));
  CEvent event(CEvent::kAudio);
  event.SetAudEvent(missing.get());
  stream->InsertEventAt(stream->GetEventCount(), &event);
  EXPECT_TRUE(FindAudioWithoutFormat(seq));
  const std::string bundle = dir.File("y.kvb");
  EXPECT_EQ(SaveBundle(seq, bundle.c_str()), 0);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Bitte l\xC3\xB6schen Sie Events mit fehlenden Audiodaten, bevor Sie als Bundle speichern.");
  EXPECT_FALSE(FileExists(bundle));
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(AudioFormatTest, TheProjectChunkGoesBehindEverythingAndIsPadded) {
  const std::string path = Ramp("w.wav", 1, 16, 10);
  const std::size_t before = kvtest::Bytes(path).size();
  const BYTE odd[3] = {1, 2, 3};
  ASSERT_EQ(WriteBundleProjectChunk(path.c_str(), odd, 3), 1);
  const Bytes after = kvtest::Bytes(path);
  ASSERT_EQ(after.size(), before + 8 + 4);
  EXPECT_EQ(std::string(after.begin() + static_cast<long>(before), after.begin() + static_cast<long>(before) + 4), "kvp1");
  EXPECT_EQ(after[before + 4], 3);
  EXPECT_EQ(after.back(), 0);
  BYTE* chunk = nullptr;
  DWORD size = 0;
  ASSERT_EQ(kv::projfile::FindBundleChunk(path.c_str(), &chunk, &size, "kvp1"), 1);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(chunk[2], 3);
  delete[] chunk;
  // Not a wave file: nothing is written.
  kvtest::PutBytes(dir.File("plain"), Bytes(20, 'x'));
  EXPECT_EQ(WriteBundleProjectChunk(dir.File("plain").c_str(), odd, 3), 0);
  EXPECT_EQ(kvtest::Bytes(dir.File("plain")).size(), 20u);
}

TEST_F(AudioFormatTest, AProjectWhoseFileIsGoneLoadsWithAWarningAndKeepsTheName) {
  const std::string gone = Ramp("gone.wav", 1, 16, 500);
  AddClip(gone, 100, 300, 0);
  ClipAt(seq, 0)->SetName("verloren");
  CMemFile saved;
  seq->SetLoadFormat(CSeq::kFormatProject);
  ASSERT_EQ(seq->SaveFile(&saved), 21);
  CSeq::Destroy(seq);
  seq = nullptr;
  ASSERT_EQ(::unlink(gone.c_str()), 0);
  int questions = 0;
  kv::ui::testing::SetModalDriver([&questions](HWND modal) {
    ++questions;
    PostMessageA(modal, WM_COMMAND, IDCANCEL, 0);  // "Nein"
    return true;
  });
  seq = CSeq::Create(nullptr);
  ASSERT_NE(seq, nullptr);
  saved.SeekToBegin();
  EXPECT_EQ(seq->LoadFile(&saved, nullptr), 21);
  ASSERT_EQ(seq->GetLoadWarnings().GetCount(), 1);
  EXPECT_EQ(seq->GetLoadWarnings().GetAt(0), 12);
  EXPECT_EQ(questions, 1);
  CAudClip* clip = ClipAt(seq, 0);
  EXPECT_STREQ(clip->GetName(), "verloren");
  EXPECT_EQ(clip->GetDuration(), 300);
  EXPECT_EQ(clip->GetImp()->GetRegion(0)->GetOffset(), 100);
  EXPECT_EQ(Samples(*clip), std::vector<LONG>(300, 0));
  CMemFile again;
  ASSERT_EQ(seq->SaveFile(&again), 21);
  const Bytes bytes = Contents(again);
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("gone.wav"), std::string::npos);
}

}  // namespace
