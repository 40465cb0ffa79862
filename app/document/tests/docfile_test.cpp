#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "app/document/tests/server_doc.h"
#include "app/framework/activeseq.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/seqbag.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/docview.h"
#include "platform/win/config.h"
#include "platform/win/msgqueue.h"
#include "platform/win/registry.h"
#include "projfile/tests/midi_support.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"
#include "testing/tempdir.h"

namespace {

// Answers message boxes from a queue (OK, or Yes, when it is empty) and keeps their texts.
class Boxes final : public kv::ui::DialogService {
 public:
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string&, UINT type) override {
    texts.push_back(text);
    if (!answers.empty()) {
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDYES;
  }
  // Save dialogs answer with the queued path and type (1-based) and note where they started.
  std::optional<BOOL> FileDialog(bool open, OPENFILENAMEA& ofn) override {
    if (open || saves.empty()) return FALSE;
    offeredTypes.push_back(static_cast<int>(ofn.nFilterIndex));
    startFolders.push_back(ofn.lpstrInitialDir != nullptr ? ofn.lpstrInitialDir : "");
    ofn.nFilterIndex = static_cast<DWORD>(saves.front().second);
    const BOOL filled = kv::ui::FillFileResult(ofn, saves.front().first);
    saves.pop_front();
    return filled;
  }
  std::deque<std::pair<std::string, int>> saves;
  std::vector<int> offeredTypes;
  std::vector<std::string> startFolders;
  int Count(const std::string& part) const {
    int n = 0;
    for (const std::string& t : texts) n += t.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  std::vector<std::string> texts;
  std::deque<int> answers;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

DWORD HeldClock() { return 5000; }

// Sequences on the fake engine, with a document and a bridge as the real engine gives them.
kvtest::FakeProjectEngine* g_engine = nullptr;
CSeq* EngineSeq(CSeq*) { return g_engine->NewSeq(false); }
// Sequences whose audio document holds the real automation server.
CSeq* ServerSeq(CSeq*) {
  CSeq* seq = CSeq::Create(nullptr);
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = new kvtest::ServerAudDocument();
  return seq;
}
int CountGangs(CSeq* seq) {
  KVComPtr<IAutomationDoc> automation = seq->m_pAudDoc->GetAutomationDocument();
  void* raw = nullptr;
  if (FAILED(automation->QueryInterface(IID_IParamGangs, &raw))) return -1;
  KVComPtr<IParamGangs> gangs;
  gangs.Attach(static_cast<IParamGangs*>(raw));
  IEnumParamGangs* walk = nullptr;
  if (FAILED(gangs->Enum(&walk))) return -1;
  int count = 0;
  IParamGang* gang = nullptr;
  ULONG got = 0;
  while (walk->Next(1, &gang, &got) == S_OK && got == 1) {
    gang->Release();
    ++count;
  }
  walk->Release();
  return count;
}
DWORD HeldTime() { return 1700000000; }

class DocFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    g_engine = &engine;
    CKorvantaDoc::InstallSeqMaker(&EngineSeq);
    kv::ui::SetDialogService(&boxes);
    CKorvantaDoc::SetFileStatsClock(&HeldClock);
    CKorvantaDoc::SetFileStatsTime(&HeldTime);
    CKorvantaDoc::SetWorkingFolder(dir.Path().c_str());
    // The dialog answers with the queued path and entry; it records what it was offered.
    CKorvantaDoc::InstallSaveDialog([this](CKorvantaDoc*, CString& path, int& entry) {
      offered.push_back(path.GetString());
      if (choices.empty()) return FALSE;
      path = choices.front().first.c_str();
      entry = choices.front().second;
      choices.pop_front();
      return TRUE;
    });
    doc = std::make_unique<CKorvantaDoc>();
  }
  void TearDown() override {
    doc.reset();
    CKorvantaDoc::InstallSeqMaker(nullptr);
    CKorvantaDoc::InstallSaveDialog(nullptr);
    CKorvantaDoc::SetFileStatsClock(nullptr);
    CKorvantaDoc::SetFileStatsTime(nullptr);
    kv::ui::SetReplacingWriteFault(nullptr);
    kv::ui::SetDialogService(nullptr);
  }
  // A project file with one track, saved by a document of its own.
  std::string SavedProject(const std::string& name, int timebase = 120) {
    CKorvantaDoc source;
    EXPECT_TRUE(source.OnNewDocument());
    EXPECT_NE(CTrack::Create(source.GetSeq(), 0, 0), nullptr);
    source.GetSeq()->SetTimebase(timebase);
    const std::string path = dir / name;
    EXPECT_TRUE(source.DoSave(path.c_str(), TRUE)) << boxes.texts.size() << (boxes.texts.empty() ? "" : boxes.texts.back());
    return path;
  }

  kvtest::TempDir dir;
  // The project format asks the engine's configuration and clip services.
  kvtest::FakeProjectEngine engine;
  Boxes boxes;
  std::deque<std::pair<std::string, int>> choices;
  std::vector<std::string> offered;
  std::unique_ptr<CKorvantaDoc> doc;
};

TEST_F(DocFileTest, EmptyFileOpensAsNewProjectWithItsPath) {
  const std::string path = dir / "empty.kvp";
  std::ofstream(path).close();
  ASSERT_TRUE(doc->OnOpenDocument(path.c_str()));
  EXPECT_EQ(std::string(doc->GetPathName().GetString()), path);
  EXPECT_EQ(std::string(doc->GetFileTitle().GetString()), "empty.kvp");
  EXPECT_NE(doc->GetMainsTrack(), nullptr);
  EXPECT_TRUE(doc->GetTrackMap().empty());
  EXPECT_FALSE(doc->IsModified());
}

TEST_F(DocFileTest, OpenedProjectIsBroughtIntoLine) {
  const std::string path = SavedProject("song.kvp", 480);
  ASSERT_TRUE(CSeqClipboard::Get().Reset(FALSE));
  CSeqClipboard::Get().GetSeq()->SetTimebase(480);
  ASSERT_TRUE(doc->OnOpenDocument(path.c_str()));
  CSeq* seq = doc->GetSeq();
  EXPECT_EQ(seq->GetTimeServer()->GetTimebase(), 120);
  // The clipboard's sequence follows.
  EXPECT_EQ(CSeqClipboard::Get().GetSeq()->GetTimeServer()->GetTimebase(), 120);
  CSeqClipboard::Get().Free();
  EXPECT_EQ(seq->GetInputProps().m_dwReceiveMask, 127u);
  EXPECT_EQ(seq->GetOutputProps().m_bSendMmc, 0);
  // The mains track is hidden and not in the map; the one ordinary track is.
  ASSERT_NE(doc->GetMainsTrack(), nullptr);
  EXPECT_TRUE(doc->GetMainsTrack()->IsHidden());
  EXPECT_EQ(doc->GetTrackMap().size(), 1u);
  EXPECT_TRUE(doc->IsAutomationReady());
  EXPECT_FALSE(doc->IsModified());
  DWORD revisions = 0;
  EXPECT_TRUE(doc->GetFileStats(nullptr, nullptr, &revisions));
}

// Opening brings the timebase to 120, which governs display and input only: a 960-tick file saved
// again as a MIDI file keeps its notes, controllers and tempos at their own ticks.
TEST_F(DocFileTest, AFileOfAFinerDivisionKeepsItsTicksThroughOpenAndSave) {
  using kvtest::Bytes;
  kvtest::TrackBytes conductor;
  conductor.Meta(0, 0x51, {0x07, 0xA1, 0x20}).Meta(1443, 0x51, {0x06, 0x1A, 0x80}).End();
  kvtest::TrackBytes notes;
  notes.Event(1001, {0x90, 60, 100})
      .Event(333, {0x80, 60, 0})   // 1334
      .Event(109, {0x90, 62, 90})  // 1443
      .Event(4, {0xB0, 1, 64})     // 1447
      .Event(480, {0x80, 62, 0})   // 1927
      .End();
  const std::string path = dir / "fein.mid";
  kvtest::WriteFileBytes(path, kvtest::SmfBytes(1, 960, {conductor, notes}));
  ASSERT_TRUE(doc->OnOpenDocument(path.c_str()));
  EXPECT_EQ(doc->GetSeq()->GetTimeServer()->GetTimebase(), 120);
  const std::string saved = dir / "wieder.mid";
  ASSERT_TRUE(doc->DoSave(saved.c_str(), TRUE));
  const kvtest::SmfFile file = kvtest::ParseSmf(kvtest::ReadFileBytes(saved));
  ASSERT_TRUE(file.complete);
  EXPECT_EQ(file.division, 960);
  std::vector<std::pair<long long, Bytes>> got;
  for (const auto& chunk : file.chunks) {
    for (const kvtest::SmfEvent& e : chunk) {
      if (e.bytes[0] != 0xFF || e.bytes[1] == 0x51) got.emplace_back(e.tick, e.bytes);
    }
  }
  const std::vector<std::pair<long long, Bytes>> expected = {
      {0, {0xFF, 0x51, 0x07, 0xA1, 0x20}}, {1443, {0xFF, 0x51, 0x06, 0x1A, 0x80}}, {1001, {0x90, 60, 100}},
      {1334, {0x90, 60, 0}},               {1443, {0x90, 62, 90}},               {1447, {0xB0, 1, 64}},
      {1927, {0x90, 62, 0}}};
  auto sorted = [](std::vector<std::pair<long long, Bytes>> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(got), sorted(expected));
}

// The temporary files of a save that was killed go with the next save of the same project; files
// of other names, other projects and folders stay.
TEST_F(DocFileTest, ASaveRemovesTheTemporaryFilesKilledSavesOfItsProjectLeft) {
  const std::string path = SavedProject("song.kvp");
  const char* const stale[] = {"song.kvp.~kvsave-a1B2c3", "song.kvp.~kvsave-ZZZZZZ"};
  // A user's own six-letter suffix is no temporary file of ours.
  const char* const kept[] = {"song.kvp.backup",           "song.kvp.a1B2c3",          "song.kvp.~kvsave-abc",
                              "song.kvp.~kvsave-abc12_",   "song.kvp.~kvsave-a1B2c3d", "SONG.KVP.~kvsave-a1B2c3",
                              "xsong.kvp.~kvsave-a1B2c3", "other.kvp.~kvsave-a1B2c3", "song.kvp"};
  for (const char* name : stale) std::ofstream(dir / name) << "half a project";
  for (const char* name : kept) {
    if (std::string(name) != "song.kvp") std::ofstream(dir / name) << "someone else's";
  }
  std::filesystem::create_directory(dir / "song.kvp.~kvsave-Qw3rty");
  ASSERT_TRUE(doc->OnOpenDocument(path.c_str()));
  ASSERT_TRUE(doc->DoSave(path.c_str(), TRUE));
  for (const char* name : stale) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / "song.kvp.~kvsave-Qw3rty"));
  // No temporary file of this save is left either.
  int left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    left += entry.path().filename().string().rfind("song.kvp.", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(left, 6);  // the five kept names that begin so and the folder
}

TEST_F(DocFileTest, RejectedFileKindsGetTheirOwnMessage) {
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"x.kal", "Kein Korvanta-Dateiformat"},  // scripts open in the script editor, not as projects
      {"x.set", "Wiedergabelisten (*.set) werden"},
      {"x.kvp", "Kein Korvanta-Dateiformat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    std::ofstream(path) << "this is no project of any kind, just some words";
    boxes.texts.clear();
    EXPECT_FALSE(doc->OnOpenDocument(path.c_str()));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find(c.message), std::string::npos) << boxes.texts[0];
  }
}

// A project or work file that needs more virtual mains than the engine has is refused with the
// reader's text naming both counts, not with a status's standard text; so is a work file of a
// pre-release version, with its version.
TEST_F(DocFileTest, AFileTheReaderRefusesWithItsOwnTextShowsThatText) {
  engine.config.mainsConfigured = 2;
  engine.config.mainsMaximum = 8;
  auto format = [](UINT id, int a, int b) {
    CString text;
    text.Format(LoadStringRing(nullptr, id).GetString(), a, b);
    return std::string(text.GetString());
  };
  const std::string raise = LoadStringRing(nullptr, 26804).GetString();
  const std::string elsewhere = LoadStringRing(nullptr, 26811).GetString();
  ASSERT_FALSE(raise.empty());
  ASSERT_FALSE(elsewhere.empty());
  for (const int needed : {3, 64, 1000, 0x7FFFFFFF}) {
    const std::string expected =
        needed <= 8 ? format(26801, needed, 2) + raise : format(26809, needed, 8) + elsewhere;
    // A project saved by a sequence whose audio document needs that many.
    CSeq* source = engine.OneMidiTrack();
    kvtest::FakeProjectEngine::Doc(source)->mainsRequired = needed;
    const std::string project = dir / ("busse" + std::to_string(needed) + ".kvp");
    WriteAll(project, kvtest::SaveBytes(source));
    // A work file whose bus record states the count.
    const std::string work = dir / ("busse" + std::to_string(needed) + ".kvw");
    WriteAll(work, kvtest::WorkFileBuilder()
                               .Revision(10)
                               .Record(0x6E, kvtest::WorkBody().U16(0).U32(static_cast<std::uint32_t>(needed)).U32(0))
                               .End()
                               .Bytes());
    for (const std::string& path : {project, work}) {
      SCOPED_TRACE(path);
      boxes.texts.clear();
      EXPECT_FALSE(doc->OnOpenDocument(path.c_str()));
      ASSERT_EQ(boxes.texts.size(), 1u);
      EXPECT_EQ(boxes.texts[0], expected);
    }
  }

  const std::string early = dir / "vorab.kvw";
  WriteAll(early, kvtest::WorkFileBuilder().Version("10.1.100").End().Bytes());
  boxes.texts.clear();
  EXPECT_FALSE(doc->OnOpenDocument(early.c_str()));
  ASSERT_EQ(boxes.texts.size(), 1u);
  CString version;
  version.Format(LoadStringRing(nullptr, 26803).GetString(), "10.1.100");
  EXPECT_EQ(boxes.texts[0], version.GetString());
  EXPECT_NE(boxes.texts[0].find("10.1.100"), std::string::npos);
}

TEST_F(DocFileTest, MissingNormalTemplateGivesAPlainNewProject) {
  CKorvantaDoc::InstallSeqMaker(&ServerSeq);
  doc = std::make_unique<CKorvantaDoc>();
  EXPECT_TRUE(doc->NewFromTemplate((dir / "NORMAL.KVT").c_str()));
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_TRUE(doc->GetPathName().IsEmpty());
  EXPECT_NE(doc->GetMainsTrack(), nullptr);
  EXPECT_EQ(CountGangs(doc->GetSeq()), 24);
  EXPECT_TRUE(doc->IsAutomationReady());
}

TEST_F(DocFileTest, TemplateFoundWithoutRegardToCase) {
  const std::string saved = SavedProject("mine.kvt");
  EXPECT_TRUE(doc->NewFromTemplate((dir / "MINE.KVT").c_str()));
  EXPECT_EQ(doc->GetTrackMap().size(), 1u);
  EXPECT_TRUE(doc->IsAutomationReady());
}

TEST_F(DocFileTest, SaveReopenSaveGivesEqualBytes) {
  const std::string first = SavedProject("a.kvp");
  ASSERT_TRUE(doc->OnOpenDocument(first.c_str()));
  const std::string second = dir / "b.kvp";
  ASSERT_TRUE(doc->DoSave(second.c_str(), TRUE));
  CKorvantaDoc again;
  ASSERT_TRUE(again.OnOpenDocument(second.c_str()));
  const std::string third = dir / "c.kvp";
  ASSERT_TRUE(again.DoSave(third.c_str(), TRUE));
  EXPECT_EQ(ReadAll(second), ReadAll(third));
  EXPECT_EQ(std::string(again.GetPathName().GetString()), third);
}

TEST_F(DocFileTest, WorkFileSavesThroughSaveAsProposingProject) {
  doc->SetPathName((dir / "song.kvw").c_str());
  choices.push_back({dir / "song.kvp", 1});
  ASSERT_TRUE(doc->DoSave(doc->GetPathName(), TRUE));
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0], dir / "song.kvp");
  EXPECT_TRUE(std::filesystem::exists(dir / "song.kvp"));
  EXPECT_EQ(std::string(doc->GetPathName().GetString()), dir / "song.kvp");
}

TEST_F(DocFileTest, TemplateEntryWritesProjectFormatAndKeepsSaveFormat) {
  doc->GetSeq()->SetLoadFormat(CSeq::kFormatMidi1);
  choices.push_back({dir / "song", 2});
  ASSERT_TRUE(doc->DoSave(nullptr, TRUE));
  ASSERT_TRUE(std::filesystem::exists(dir / "song.kvt"));
  EXPECT_EQ(doc->GetSeq()->GetLoadFormat(), CSeq::kFormatMidi1);
  CKorvantaDoc reader;
  ASSERT_TRUE(reader.OnOpenDocument((dir / "song.kvt").c_str()));
  EXPECT_EQ(reader.GetSeq()->GetLoadFormat(), CSeq::kFormatProject);
}

// The project file type hint is offered for the project entry alone: a bundle, a template or a
// MIDI file never shows it.
TEST_F(DocFileTest, OnlyTheProjectEntryShowsTheProjectFileHint) {
  kv::SetConfigRootForTesting(dir.Path());
  kv::registry::ReloadForTesting();
  int shown = 0;
  CKorvantaDoc::InstallProjectInfoPrompt([&]() -> BOOL {
    ++shown;
    return FALSE;
  });
  for (int entry : {3, 2, 5}) {
    choices.push_back({dir / ("song" + std::to_string(entry)), entry});
    doc->DoSave(nullptr, TRUE);
  }
  EXPECT_EQ(shown, 0);
  choices.push_back({dir / "song.kvp", 1});
  ASSERT_TRUE(doc->DoSave(nullptr, TRUE));
  EXPECT_EQ(shown, 1);
  CKorvantaDoc::InstallProjectInfoPrompt(nullptr);
  kv::SetConfigRootForTesting("");
  kv::registry::ReloadForTesting();
}

TEST_F(DocFileTest, MidiEntryChangesFormatAndExtension) {
  choices.push_back({dir / "song.kvp", 5});
  ASSERT_TRUE(doc->DoSave(nullptr, TRUE));
  EXPECT_TRUE(std::filesystem::exists(dir / "song.mid"));
  EXPECT_EQ(doc->GetSeq()->GetLoadFormat(), CSeq::kFormatMidi1);
  EXPECT_EQ(ReadAll(dir / "song.mid").substr(0, 4), "MThd");
}

TEST_F(DocFileTest, PathOfAnotherOpenDocumentAsksAgain) {
  CKorvantaDoc other;
  other.SetPathName((dir / "taken.kvp").c_str());
  choices.push_back({dir / "TAKEN.kvp", 1});
  choices.push_back({dir / "free.kvp", 1});
  ASSERT_TRUE(doc->DoSave(nullptr, TRUE));
  EXPECT_EQ(offered.size(), 2u);
  EXPECT_EQ(boxes.Count("demselben Namen wie eine andere"), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "free.kvp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "TAKEN.kvp"));
}

TEST_F(DocFileTest, ExistingFileIsReplacedOnlyAfterYes) {
  const std::string path = SavedProject("old.kvp");
  const std::string before = ReadAll(path);
  choices.push_back({path, 1});
  boxes.answers = {IDNO};
  choices.push_back({dir / "new.kvp", 1});
  ASSERT_TRUE(doc->DoSave(nullptr, TRUE));
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(boxes.Count("Diese Datei existiert bereits"), 1);
  // Cancel in the dialog ends the save.
  EXPECT_FALSE(doc->DoSave(nullptr, TRUE));
}

TEST_F(DocFileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  const std::string path = SavedProject("keep.kvp");
  const std::string before = ReadAll(path);
  ASSERT_NE(CTrack::Create(doc->GetSeq(), 3, 0), nullptr);
  kv::ui::SetReplacingWriteFault([](const std::string&) { throw CFileException(CFileException::diskFull); });
  EXPECT_FALSE(doc->DoSave(path.c_str(), TRUE));
  choices.push_back({path, 1});
  EXPECT_FALSE(doc->DoSave(nullptr, TRUE));
  EXPECT_EQ(ReadAll(path), before);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1);
  EXPECT_TRUE(doc->GetPathName().IsEmpty());
}

TEST_F(DocFileTest, FileStatisticsRecordAndSaveAsRestartsThem) {
  ASSERT_TRUE(doc->OnNewDocument());
  doc->UpdateFileStats(FALSE);
  CSeqBag* bag = nullptr;
  ASSERT_TRUE(doc->GetSeq()->m_bags.Find("FILESTATS", &bag));
  ASSERT_EQ(bag->GetSize(), 16u);
  const BYTE expected[16] = {16, 0, 0, 0, 0x00, 0xF1, 0x53, 0x65, 0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bag->GetData(), expected, 16), 0);
  // 3725 seconds of editing show as 01:02:05; a saved modification counts a revision.
  BYTE edited[16];
  std::memcpy(edited, expected, 16);
  edited[8] = 3725 & 0xFF;
  edited[9] = 3725 >> 8;
  bag->SetData(edited, 16);
  doc->SetModifiedFlag(TRUE);
  ASSERT_TRUE(doc->DoSave((dir / "stats.kvp").c_str(), TRUE));
  DWORD seconds = 0;
  DWORD revisions = 0;
  ASSERT_TRUE(doc->GetFileStats(nullptr, &seconds, &revisions));
  EXPECT_EQ(seconds, 3725u);
  EXPECT_EQ(revisions, 2u);
  const CString text = doc->ShowFileStats();
  EXPECT_NE(std::string(text.GetString()).find("Bearbeitungszeit:  01:02:05"), std::string::npos) << text.GetString();
  EXPECT_NE(std::string(text.GetString()).find("Überarbeitung:  2"), std::string::npos);
  choices.push_back({dir / "copy.kvp", 1});
  doc->SetModifiedFlag(TRUE);
  ASSERT_TRUE(doc->DoSave(nullptr, TRUE));
  ASSERT_TRUE(doc->GetFileStats(nullptr, &seconds, &revisions));
  EXPECT_EQ(seconds, 0u);
  EXPECT_EQ(revisions, 1u);
}

TEST_F(DocFileTest, ExtensionsAndNames) {
  struct Case {
    const char* path;
    const char* extension;
    bool replace;
    const char* expected;
  } cases[] = {
      {"a/song.MID", ".kvp", true, "a/song.kvp"},  {"a/song.mid", ".kvp", false, "a/song.mid"},
      {"a/song.txt", ".kvp", true, "a/song.txt.kvp"}, {"a.b/song", ".kvb", true, "a.b/song.kvb"},
      {"x.kvp", ".kvb", true, "x.kvb"},
  };
  for (const Case& c : cases) {
    CString path = c.path;
    kv::doc::ApplyFileExtension(path, c.extension, c.replace);
    EXPECT_STREQ(path.GetString(), c.expected);
  }
  EXPECT_TRUE(kv::doc::EndsWithNoCase("song.KVW", ".kvw"));
  EXPECT_FALSE(kv::doc::EndsWithNoCase("w", ".kvw"));
}

TEST_F(DocFileTest, AutosaveCopiesKeepTheDocumentModified) {
  doc->SetPathName("/elsewhere/song.mid");
  EXPECT_EQ(std::string(doc->GetAutosavePath().GetString()), dir / "Automatische Sicherung von song mid.kvp");
  CKorvantaDoc untitled;
  EXPECT_EQ(std::string(untitled.GetAutosavePath().GetString()), dir / "Automatische Sicherung von (Unbenannt).kvp");
  CKorvantaDoc twin;
  twin.SetPathName("/other/song.mid");
  EXPECT_EQ(std::string(twin.GetAutosavePath().GetString()), dir / "Automatische Sicherung von song mid (2).kvp");

  for (int i = 0; i < 4; ++i) doc->SetModifiedFlag(TRUE);
  CKorvantaDoc::SetAutosaveSettings(0, 3);
  CKorvantaDoc::CheckAutosave(1);
  ASSERT_TRUE(doc->IsAutosaveDue());
  CKorvantaDoc::RunPendingAutosaves();
  CKorvantaDoc::SetAutosaveSettings(0, 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "Automatische Sicherung von song mid.kvp"));
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(doc->GetModificationCount(), 1u);
  EXPECT_FALSE(doc->IsAutosaveDue());
  EXPECT_EQ(std::string(doc->GetPathName().GetString()), "/elsewhere/song.mid");
  // Not modified: nothing is written.
  EXPECT_FALSE(untitled.AutosaveStep());
}

// A transport that plays until told otherwise.
class PlayingTransport final : public ITransportControl {
 public:
  BOOL IsPlaying() override { return TRUE; }
};

class FrameView final : public CView {
 public:
  void OnDraw(CDC*) override {}
};

// A frame window holding views of the document; its views go with its window.
struct ViewFrame {
  ViewFrame() {
    frame->m_bAutoDelete = FALSE;
    EXPECT_TRUE(frame->Create(nullptr, "Frame", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 100)));
  }
  ~ViewFrame() { frame->DestroyWindow(); }
  CView* Add(CKorvantaDoc& doc) {
    auto* view = new FrameView;
    EXPECT_TRUE(view->Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 10, 10), frame.get(), AFX_IDW_PANE_FIRST + ++panes));
    doc.AddView(view);
    return view;
  }
  std::unique_ptr<CFrameWnd> frame = std::make_unique<CFrameWnd>();
  UINT panes = 0;
};

TEST_F(DocFileTest, TheLastFrameOfAPlayingProjectCannotClose) {
  ViewFrame first;
  ViewFrame second;
  CView* one = first.Add(*doc);
  // Two panes of one frame are still that frame's last views.
  CView* pane = first.Add(*doc);
  doc->SetModifiedFlag(TRUE);
  PlayingTransport playing;
  kv::transport::InstallControl(&playing);
  SetActiveSeq(doc->GetSeq());
  EXPECT_FALSE(doc->CanCloseFrame(first.frame.get()));
  CView* two = second.Add(*doc);
  EXPECT_TRUE(doc->CanCloseFrame(first.frame.get()));
  kv::transport::InstallControl(nullptr);
  // Stopped: another frame's view lets it close at once.
  EXPECT_TRUE(doc->CanCloseFrame(first.frame.get()));
  EXPECT_TRUE(boxes.texts.empty());
  doc->RemoveView(two);
  // The last frame asks to save; Cancel keeps it open, No lets it close.
  boxes.answers = {IDCANCEL, IDNO};
  EXPECT_FALSE(doc->CanCloseFrame(first.frame.get()));
  EXPECT_TRUE(doc->CanCloseFrame(first.frame.get()));
  doc->RemoveView(one);
  doc->RemoveView(pane);
  SetActiveSeq(nullptr);
}

TEST_F(DocFileTest, AskSaveIfModified) {
  EXPECT_TRUE(doc->AskSaveIfModified());
  EXPECT_TRUE(boxes.texts.empty());
  doc->SetModifiedFlag(TRUE);
  boxes.answers = {IDCANCEL};
  EXPECT_FALSE(doc->AskSaveIfModified());
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "(Unbenannt)  hat sich geändert. Speichern?");
  const std::string path = dir / "asked.kvp";
  doc->SetPathName(path.c_str());
  boxes.answers = {IDOK};
  EXPECT_TRUE(doc->AskSaveIfModified());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(DocFileTest, TheSaveDialogIsTheProjectSaveDialogByDefault) {
  CKorvantaDoc::InstallSaveDialog(nullptr);
  ASSERT_TRUE(doc->OnNewDocument());
  ASSERT_NE(CTrack::Create(doc->GetSeq(), 0, 0), nullptr);
  doc->GetSeq()->SetLoadFormat(CSeq::kFormatMidi1);
  const std::string path = dir / "lied.rmi";
  boxes.saves.push_back({path, 7});  // "RIFF-MIDI-Format 1"
  ASSERT_TRUE(doc->DoSave(nullptr, TRUE));
  // It offered the type of the project's format and started in the working folder.
  EXPECT_EQ(boxes.offeredTypes, std::vector<int>{5});
  EXPECT_EQ(boxes.startFolders, std::vector<std::string>{dir.Path()});
  EXPECT_EQ(std::string(doc->GetPathName().GetString()), path);
  EXPECT_EQ(doc->GetSeq()->GetLoadFormat(), CSeq::kFormatRiffMidi1);
  EXPECT_TRUE(std::filesystem::exists(path));
  // Cancel ends the save.
  EXPECT_FALSE(doc->DoSave(nullptr, TRUE));
}

}  // namespace
