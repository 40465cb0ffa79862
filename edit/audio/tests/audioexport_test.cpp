// The audio export's conversions: the outside MP3 encoder's arguments as it receives them, its
// failure and its cancel, the encoders that are not ready, the deletion after a failed export, and
// a real encoder behind a small wrapper whose file a decoder reads.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/base/audprogress.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "edit/audio/audioexport.h"
#include "platform/ui/dlgapi.h"
#include "testing/outsideprogram.h"
#include "testing/peers.h"
#include "testing/xvfb.h"
#include "ui_test_util.h"
#include <cstdlib>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Cancels at the given report (0: never) and counts the reports.
class Canceller final : public CAudProgressAdvise {
 public:
  int OnProgress(LONG, LONG total, const char*, int) override {
    if (total == 0) return 1;
    ++reports;
    return cancelAt != 0 && reports >= cancelAt ? 0 : 1;
  }
  int cancelAt = 0;
  int reports = 0;
};

class AudioExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::app::InstallUiServices();
    kv::ui::SetDialogService(&boxes);
    AudSetProgressAdvise(&progress);
    char pattern[] = "/tmp/kvexportXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    kv::edit::SetProgramFolderText(dir.string());
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    source = (dir / "mix.mp3.TMP.WAV").string();
    std::ofstream(source) << "RIFF";
  }
  void TearDown() override {
    if (seq != nullptr) CSeq::Destroy(seq);
    AudSetProgressAdvise(nullptr);
    kv::ui::SetDialogService(nullptr);
    kv::edit::SetProgramFolderText("");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The default encoder beside the program: a shell script with the body.
  void Encoder(const std::string& body) {
    const fs::path path = dir / kv::edit::kDefaultMp3Encoder;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  // An encoder that writes each argument it receives on a line of args.txt and the target file.
  void RecordingEncoder(int exitCode = 0) {
    Encoder("printf '%s\\n' \"$@\" > '" + (dir / "args.txt").string() +
            "'\nfor a; do case \"$a\" in /o:*) echo mp3 > \"${a#/o:}\";; esac; done\nexit " + std::to_string(exitCode));
  }
  std::vector<std::string> Arguments() {
    std::vector<std::string> lines;
    std::ifstream in(dir / "args.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int Export() { return ExportMp3File(source.c_str(), (dir / "mix.mp3").string().c_str(), nullptr, seq); }

  fs::path dir;
  std::string source;
  CSeq* seq = nullptr;
  kvtest::RecordingService boxes;
  Canceller progress;
};

TEST_F(AudioExportTest, TheEncoderReceivesTheProjectTextsAsSeparateArguments) {
  RecordingEncoder();
  struct Case {
    const char* title;
    const char* copyright;
    std::string titleArgument;
    std::string year;  // empty: no year argument
  };
  const Case cases[] = {
      {"Ein \"Lied\"", "(c) 2001 X", "/t:Ein 'Lied'", "/y:2001"},
      {"0123456789012345678901234567890123456789", "2001 X", "/t:012345678901234567890123456789", ""},
      {"Ende\\", "ohne Jahr", "/t:Ende\\", ""},
      {"x", "Jahr 98", "/t:x", "/y:98"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    seq->m_title = c.title;
    seq->m_copyright = c.copyright;
    seq->m_author = "A \"B\"";
    seq->m_description = "Kommentar, der länger ist als erlaubt";
    ASSERT_EQ(Export(), 1);
    std::vector<std::string> expected = {"/i:" + source, "/o:" + (dir / "mix.mp3").string(), c.titleArgument,
                                         "/c:Kommentar, der länger ist al", "/a:A 'B'"};
    if (!c.year.empty()) expected.push_back(c.year);
    EXPECT_EQ(Arguments(), expected);
  }
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(AudioExportTest, AFailingOrMissingEncoderFails) {
  RecordingEncoder(3);
  EXPECT_EQ(Export(), 0);
  EXPECT_TRUE(boxes.texts.empty());
  fs::remove(dir / kv::edit::kDefaultMp3Encoder);
  EXPECT_EQ(Export(), 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "MP3-Encoderanwendung kann nicht gestartet werden.");
  kv::edit::SetProgramFolderText("");
  EXPECT_EQ(Export(), 0);
  EXPECT_EQ(boxes.texts.size(), 2u);
}

TEST_F(AudioExportTest, CancelEndsTheEncoderAndRemovesItsPartialFile) {
  // Writes part of the target and its process id, then waits for a long time.
  Encoder("for a; do case \"$a\" in /o:*) echo part > \"${a#/o:}\";; esac; done\necho $$ > '" + (dir / "pid").string() +
          "'\nexec sleep 60");
  progress.cancelAt = 30;
  EXPECT_EQ(Export(), 0);
  EXPECT_FALSE(fs::exists(dir / "mix.mp3"));
  const pid_t pid = static_cast<pid_t>(std::stol(Read(dir / "pid")));
  EXPECT_NE(::kill(pid, 0), 0) << "the encoder still runs";
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(AudioExportTest, TheOtherCompressedTypesAreNotReadyAndLeaveNothing) {
  const std::string target = (dir / "mix.rm").string();
  EXPECT_EQ(ExportRealAudioFile(source.c_str(), target.c_str(), nullptr, seq), 0);
  EXPECT_EQ(ExportWindowsMediaFile(source.c_str(), (dir / "mix.wma").string().c_str(), nullptr, seq), 0);
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[0], "RealAudio-DLLs wurden nicht richtig initialisiert.\nPrüfen Sie die Installation von PNC3250.dll.");
  EXPECT_EQ(boxes.texts[1], "Windows-Media DLL konnte nicht geladen werden.");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(dir / "mix.wma"));
}

// Installed steps take the export with its arguments; no warning of their own.
TEST_F(AudioExportTest, InstalledStepsTakeTheCompressedTypes) {
  static std::vector<std::string> calls;
  calls.clear();
  InstallCompressedExportSteps(
      [](const char* from, const char* to, const tWAVEFORMATEX*, CSeq*) {
        calls.push_back(std::string("ra ") + from + " " + to);
        return 1;
      },
      [](const char* from, const char* to, const tWAVEFORMATEX*, CSeq*) {
        calls.push_back(std::string("wma ") + from + " " + to);
        return 0;
      });
  EXPECT_EQ(ExportRealAudioFile("in.wav", "out.rm", nullptr, seq), 1);
  EXPECT_EQ(ExportWindowsMediaFile("in.wav", "out.wma", nullptr, seq), 0);
  InstallCompressedExportSteps(nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"ra in.wav out.rm", "wma in.wav out.wma"}));
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(AudioExportTest, OnlyARegularFileIsDeleted) {
  const fs::path folder = dir / "Audio";
  fs::create_directories(folder);
  std::ofstream(folder / "keep.wav") << "x";
  EXPECT_EQ(DeleteFileOrFolder(folder.string().c_str()), 0);
  EXPECT_TRUE(fs::exists(folder / "keep.wav"));
  EXPECT_EQ(DeleteFileOrFolder((folder / "keep.wav").string().c_str()), 1);
  EXPECT_FALSE(fs::exists(folder / "keep.wav"));
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_EQ(DeleteFileOrFolder((folder / "none.wav").string().c_str()), 1);
}

TEST(ExportTargetName, TheTemporaryNameGoesIntoTheTargetFolder) {
  EXPECT_EQ(MakeExportTargetName("/data/mix-L.mp3.TMP.WAV", "/out/"), "/out/mix-L.mp3.TMP.WAV");
  EXPECT_EQ(MakeExportTargetName("C:\\a\\b.mp3.TMP.WAV", "/out/"), "/out/b.mp3.TMP.WAV");
  EXPECT_EQ(MakeExportTargetName("C:b.mp3.TMP.WAV", "/out/"), "/out/b.mp3.TMP.WAV");
}

TEST_F(AudioExportTest, ARealEncoderBehindAWrapperMakesAFileTheDecoderReads) {
  for (const char* tool : {"lame", "mpg123", "sox"}) {
    if (kvtest::XvfbServer::FindProgram(tool).empty()) KV_MISSING_PEER(std::string(tool) + " is not installed");
  }
  ASSERT_EQ(kvtest::System("sox -q -n -r 44100 -b 16 -c 2 '" + (dir / "in.wav").string() + "' synth 1 sine 440 vol 0.3"), 0);
  source = (dir / "in.wav").string();
  // Maps the encoder's options onto the real encoder's.
  Encoder(R"(for a; do
  case "$a" in
    /i:*) i="${a#/i:}";; /o:*) o="${a#/o:}";;
    /t:*) t="${a#/t:}";; /a:*) au="${a#/a:}";; /c:*) c="${a#/c:}";; /y:*) y="${a#/y:}";;
  esac
done
exec lame --quiet --tt "$t" --ta "$au" --tc "$c" ${y:+--ty "$y"} "$i" "$o")");
  seq->m_title = "Probe";
  seq->m_copyright = "(c) 2001 X";
  ASSERT_EQ(Export(), 1);
  EXPECT_EQ(kvtest::System("mpg123 -q -t '" + (dir / "mix.mp3").string() + "'"), 0);
}

}  // namespace
