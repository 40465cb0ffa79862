#include "edit/kal/kalfiles.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <filesystem>
#include <utility>

#include "app/framework/baseapp.h"
#include "app/framework/userpath.h"
#include "base/strres.h"
#include "base/waitcursor.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"

namespace kv::kal {
namespace {

constexpr UINT kIdsFileTooLarge = 16587;
constexpr UINT kIdsOpenFilter = 16701;
constexpr UINT kIdsDefaultExtension = 16721;
constexpr UINT kIdsNoMemory = 17146;
constexpr const char* kAutoExec = "AUTOEXEC.KAL";

void RegisterKalStrings() {
  static const bool once = [] {
    static const StringTableEntry kStrings[] = {
        {365, "\nKAL\nKAL\nKAL-Skripte (*.KAL)\n.KAL\nKAL.Document\nKAL Document"},
        {16587, "KAL-Datei ist zu groß"},
        {16701, "KAL^*.KAL"},
        {16703, "KAL-Ansicht"},
        {16704, "\r\n\t;-- Beginn der Aufnahme --\r\n"},
        {16705, "\t;-- Ende der Aufnahme --\r\n"},
        {16721, "KAL"},
        {17146, "Kein Arbeitsspeicher verfügbar."},
        {18058,
         "Sie müssem mindestens ein Korvanta-Projekt öffnen.\n Aktivieren Sie eines der Fenster des Projekts, "
         "aktivieren Sie dann diese KAL-Ansicht, und klicken Sie die Ausführen-Taste."},
    };
    for (const StringTableEntry& entry : kStrings) {
      if (!kv::FindStringResource(nullptr, entry.id)) kv::RegisterStringTable(nullptr, &entry, 1);
    }
    return true;
  }();
  (void)once;
}

bool DefaultOpenDialog(const std::string& filter, const std::string& folder, const std::string& extension,
                       std::string& path) {
  CFileDialog dialog(TRUE, extension.c_str(), nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, nullptr, AfxGetMainWnd());
  dialog.m_ofn.lpstrFilter = filter.c_str();
  dialog.m_ofn.lpstrInitialDir = folder.c_str();
  if (dialog.DoModal() != IDOK) return false;
  path = dialog.GetPathName().GetString();
  return !path.empty();
}

KalFileHooks& Hooks() {
  static KalFileHooks hooks;
  return hooks;
}

std::unique_ptr<CUserPath>& FolderSlot() {
  static std::unique_ptr<CUserPath> folder;
  return folder;
}

void Warn(UINT id, const std::string& text) {
  if (GetKalUi().warning) GetKalUi().warning(id, text);
}

bool HasFolderPart(std::string_view name) { return name.find_first_of("\\/:") != std::string_view::npos; }

std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

std::string ToPosix(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Converts a whole text; a character that does not convert becomes `bad` (one input unit is
// skipped: a byte, or a whole UTF-8 sequence when reading UTF-8).
std::string Convert(const char* to, const char* from, std::string_view in, bool fromUtf8) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out(in.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  std::size_t il = in.size();
  char* op = out.data();
  std::size_t ol = out.size();
  while (il > 0) {
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      const std::size_t done = static_cast<std::size_t>(op - out.data());
      out.resize(out.size() * 2);
      op = out.data() + done;
      ol = out.size() - done;
      continue;
    }
    if (ol == 0) continue;
    *op++ = '?';
    --ol;
    std::size_t skip = 1;
    if (fromUtf8) {
      while (skip < il && (static_cast<unsigned char>(ip[skip]) & 0xC0) == 0x80) ++skip;
    }
    ip += skip;
    il -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(static_cast<std::size_t>(op - out.data()));
  iconv_close(cd);
  return out;
}

}  // namespace

CString KalString(UINT id) {
  RegisterKalStrings();
  if (std::optional<std::string> text = kv::FindStringResource(nullptr, id)) return CString(text->c_str());
  return kv::ui::LoadResString(id);
}

void InstallKalFileHooks(KalFileHooks hooks) { Hooks() = std::move(hooks); }

CUserPath& KalFolder() {
  if (!FolderSlot()) FolderSlot() = std::make_unique<CUserPath>(0, "KalFolder", nullptr);
  return *FolderSlot();
}

void ReloadKalFolder() { FolderSlot().reset(); }

KalViewSettings ReadKalViewSettings() {
  KalViewSettings settings;
  if (CBaseApp* app = GetBaseApp()) {
    const int tab = app->GetIniInt("TabSize", settings.tabSize, "KAL View");
    const int kiss = app->GetIniInt("KissTime", settings.kissTime, "KAL View");
    if (tab >= 1 && tab <= 16) settings.tabSize = tab;
    if (kiss >= 0 && kiss <= 2000) settings.kissTime = kiss;
  }
  return settings;
}

std::string KalTextFromOem(std::string_view bytes) { return Convert("UTF-8", "CP850", bytes, false); }

std::string KalTextToOem(std::string_view text) { return Convert("CP850//TRANSLIT", "UTF-8", text, true); }

bool KalRunText(CKorvantaDoc* doc, std::string_view text, char* result, std::size_t resultSize,
                const char* exchangeName, std::int32_t* exchangeValue, KalSourceKind source) {
  if (result != nullptr && resultSize > 0) result[0] = '\0';
  kv::CWaitCursorScope wait;
  const bool ran = KalRun(doc, text, result, resultSize > 0 ? resultSize - 1 : 0, exchangeName, exchangeValue, source);
  if (result != nullptr && resultSize > 0) result[resultSize - 1] = '\0';
  return ran;
}

bool KalRunFile(CKorvantaDoc* doc, const char* name) {
  RegisterKalStrings();
  CUserPath& folder = KalFolder();
  std::string path;
  bool autoExec = false;
  if (name != nullptr) {
    const std::string given = name;
    autoExec = !given.empty() && given[0] == '.';
    if (autoExec) {
      path = HasFolderPart(given) ? InFolder(std::filesystem::path(ToPosix(given)).parent_path().string(), kAutoExec)
                                  : InFolder(folder.GetStoredPath().GetString(), kAutoExec);
    } else {
      path = HasFolderPart(given) ? given : InFolder(folder.GetStoredPath().GetString(), given);
    }
  } else {
    std::string filter = KalString(kIdsOpenFilter).GetString();
    std::replace(filter.begin(), filter.end(), '^', '\0');
    filter.push_back('\0');
    const auto& open = Hooks().openDialog ? Hooks().openDialog : DefaultOpenDialog;
    if (!open(filter, folder.GetWorkingPath().GetString(), KalString(kIdsDefaultExtension).GetString(), path)) {
      return false;
    }
  }
  path = ToPosix(path);
  std::ifstream file(path, std::ios::binary);
  std::error_code ec;
  if (!file || std::filesystem::is_directory(path, ec)) {
    if (!autoExec) Warn(0, "File not found");
    return false;
  }
  folder.SetWorkingPath(std::filesystem::path(path).parent_path().string().c_str());
  const std::uintmax_t length = std::filesystem::file_size(path, ec);
  if (ec || length > kMaxKalFileSize) {
    Warn(kIdsFileTooLarge, KalString(kIdsFileTooLarge).GetString());
    return false;
  }
  std::string text;
  try {
    text.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    Warn(kIdsNoMemory, KalString(kIdsNoMemory).GetString());
    return false;
  }
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  file.close();
  if (autoExec && Hooks().closeSplash) Hooks().closeSplash();
  return KalRunText(doc, KalTextFromOem(text));
}

}  // namespace kv::kal
