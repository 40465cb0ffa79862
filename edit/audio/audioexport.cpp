#include "edit/audio/audioexport.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>

#include "app/framework/baseapp.h"
#include "audio/base/audprogress.h"
#include "base/spawnprocess.h"
#include "base/strres.h"
#include "core/seq.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "platform/ui/wnd.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr UINT kIdsCannotStart = 16723;
constexpr UINT kIdsRealAudioNotReady = 17111;
constexpr UINT kIdsWindowsMediaNotReady = 105;

void RegisterStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {kIdsCannotStart, "MP3-Encoderanwendung kann nicht gestartet werden."},
        {kIdsRealAudioNotReady, "RealAudio-DLLs wurden nicht richtig initialisiert.\nPrüfen Sie die Installation von PNC3250.dll."},
        {kIdsWindowsMediaNotReady, "Windows-Media DLL konnte nicht geladen werden."}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

void Warn(UINT id) {
  RegisterStrings();
  AfxMessageBox(kv::ui::LoadResString(id).GetString(), MB_ICONEXCLAMATION);
}

std::string& ProgramFolder() {
  static std::string folder;
  return folder;
}

// Double quotes become apostrophes; at most `keep` characters.
std::string TextArgument(const char* option, const CString& text, std::size_t keep) {
  std::string value = text.GetString();
  for (char& c : value) {
    if (c == '"') c = '\'';
  }
  // Whole characters are kept: a UTF-8 sequence is never cut.
  std::size_t at = 0, characters = 0;
  while (at < value.size() && characters < keep) {
    ++at;
    while (at < value.size() && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80) ++at;
    ++characters;
  }
  value.resize(at);
  return option + value;
}

void PumpWaiting() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

}  // namespace

namespace kv::edit {

void SetProgramFolderText(const std::string& folder) { ProgramFolder() = folder; }
const std::string& GetProgramFolderText() { return ProgramFolder(); }

std::vector<std::string> Mp3EncoderArguments(const std::string& source, const std::string& target, CSeq* seq) {
  std::vector<std::string> args = {"/i:" + source, "/o:" + target};
  if (seq == nullptr) return args;
  args.push_back(TextArgument("/t:", seq->m_title, 30));
  args.push_back(TextArgument("/c:", seq->m_description, 28));
  args.push_back(TextArgument("/a:", seq->m_author, 30));
  const std::string copyright = seq->m_copyright.GetString();
  std::size_t digit = 0;
  while (digit < copyright.size() && !std::isdigit(static_cast<unsigned char>(copyright[digit]))) ++digit;
  if (digit > 0 && digit < copyright.size()) args.push_back("/y:" + copyright.substr(digit, 4));
  return args;
}

}  // namespace kv::edit

std::string MakeExportTargetName(const std::string& temporaryPath, const std::string& targetFolder) {
  std::size_t cut = temporaryPath.find_last_of("\\/");
  if (cut == std::string::npos) cut = temporaryPath.find_last_of(':');
  const std::string name = cut == std::string::npos ? temporaryPath : temporaryPath.substr(cut + 1);
  return targetFolder + name;
}

int ExportMp3File(const char* source, const char* target, const tWAVEFORMATEX*, CSeq* seq) {
  RegisterStrings();
  const std::string& folder = kv::edit::GetProgramFolderText();
  if (folder.empty()) {
    Warn(kIdsCannotStart);
    return 0;
  }
  std::string encoder = folder + "/" + kv::edit::kDefaultMp3Encoder;
  if (CBaseApp* app = GetBaseApp()) {
    CString configured;
    app->GetIniString(configured, "MP3Encoder");
    if (!configured.IsEmpty()) encoder = configured.GetString();
  }
  const std::string out = target != nullptr ? target : "";
  const pid_t pid = kv::SpawnProcess(encoder, kv::edit::Mp3EncoderArguments(source != nullptr ? source : "", out, seq));
  if (pid <= 0) {
    Warn(kIdsCannotStart);
    return 0;
  }
  // The encoder's end is awaited with the window responding; Cancel ends it.
  int status = 0;
  bool cancelled = false;
  {
    CAudProgress progress("MP3-Kodierung", kAudProgressCancel);
    for (;;) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid || (done < 0 && errno != EINTR)) break;
      if (!cancelled && !progress.Update(0, 100)) {
        cancelled = true;
        ::kill(pid, SIGTERM);
      }
      PumpWaiting();
      ::usleep(10000);
    }
  }
  if (cancelled) {
    DeleteFileOrFolder(out.c_str());
    return 0;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}

namespace {
ExportStep g_realAudioStep = nullptr;
ExportStep g_windowsMediaStep = nullptr;
}  // namespace

void InstallCompressedExportSteps(ExportStep realAudio, ExportStep windowsMedia) {
  g_realAudioStep = realAudio;
  g_windowsMediaStep = windowsMedia;
}

int ExportRealAudioFile(const char* source, const char* target, const tWAVEFORMATEX* format, CSeq* seq) {
  if (g_realAudioStep != nullptr) return g_realAudioStep(source, target, format, seq);
  Warn(kIdsRealAudioNotReady);
  return 0;
}

int ExportWindowsMediaFile(const char* source, const char* target, const tWAVEFORMATEX* format, CSeq* seq) {
  if (g_windowsMediaStep != nullptr) return g_windowsMediaStep(source, target, format, seq);
  Warn(kIdsWindowsMediaNotReady);
  return 0;
}

int DeleteFileOrFolder(const char* path) {
  if (path == nullptr || *path == '\0') return 1;
  struct stat info {};
  if (::lstat(path, &info) != 0) return errno == ENOENT ? 1 : 0;
  if (!S_ISREG(info.st_mode)) return 0;
  return ::unlink(path) == 0 ? 1 : 0;
}
