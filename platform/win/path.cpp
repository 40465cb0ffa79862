#include "platform/win/path.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/win/files.h"
#include "platform/win/sync.h"

namespace kv::path {
namespace {

bool HasDrive(std::string_view p) {
  return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// Index of the last separator, or npos.
size_t LastSeparator(std::string_view p) {
  for (size_t i = p.size(); i > 0; --i) {
    if (IsSeparator(p[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string ToPosix(std::string_view path) {
  std::string out;
  if (HasDrive(path)) {
    path.remove_prefix(2);
    if (path.empty()) return ".";
  }
  out.reserve(path.size());
  for (char c : path) out.push_back(c == '\\' ? '/' : c);
  return out;
}

Parts Split(std::string_view path) {
  Parts parts;
  std::string_view file = path;
  const size_t sep = LastSeparator(path);
  if (sep != std::string_view::npos) {
    // A root keeps its separator, so that joining gives back the same path.
    const bool root = sep == 0 || (sep == 2 && HasDrive(path));
    parts.folder = std::string(path.substr(0, root ? sep + 1 : sep));
    file = path.substr(sep + 1);
  } else if (HasDrive(path)) {
    parts.folder = std::string(path.substr(0, 2));
    file = path.substr(2);
  }
  const size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) {
    parts.name = std::string(file);
  } else {
    parts.name = std::string(file.substr(0, dot));
    parts.extension = std::string(file.substr(dot));
  }
  return parts;
}

std::string FolderOf(std::string_view path) { return Split(path).folder; }

std::string FileNameOf(std::string_view path) {
  Parts p = Split(path);
  return p.name + p.extension;
}

std::string ExtensionOf(std::string_view path) { return Split(path).extension; }

std::string Join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && !IsSeparator(out.back())) out.push_back('/');
  out.append(name);
  return out;
}

bool IsPlainAbsolute(std::string_view path) {
  if (path.empty() || path[0] != '/' || path.find('\\') != std::string_view::npos) return false;
  for (size_t start = 1; start < path.size();) {
    const size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

std::string Absolute(std::string_view path) {
  if (IsPlainAbsolute(path)) return std::string(path);
  std::string posix = ToPosix(path);
  std::string full;
  if (posix.empty() || posix[0] != '/') {
    char cwd[4096];
    full = getcwd(cwd, sizeof cwd) ? cwd : "/";
    full.push_back('/');
  }
  full += posix;
  const bool trailing = full.size() > 1 && full.back() == '/';

  std::vector<std::string_view> parts;
  std::string_view rest = full;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out.push_back('/');
    out.append(part);
  }
  if (out.empty()) return "/";
  if (trailing) out.push_back('/');
  return out;
}

namespace {

struct LoadedObject {
  std::uintptr_t base = 0;  // where the first loaded segment starts (dladdr's dli_fbase)
  std::uintptr_t bias = 0;  // the load bias (dlpi_addr)
  std::string file;         // empty for the running program
};

std::vector<LoadedObject> LoadedObjects() {
  std::vector<LoadedObject> out;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* list = static_cast<std::vector<LoadedObject>*>(data);
        LoadedObject obj;
        obj.bias = info->dlpi_addr;
        std::uintptr_t lowest = UINTPTR_MAX;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type == PT_LOAD && ph.p_vaddr < lowest) lowest = ph.p_vaddr;
        }
        obj.base = info->dlpi_addr + (lowest == UINTPTR_MAX ? 0 : (lowest & ~static_cast<std::uintptr_t>(getpagesize() - 1)));
        obj.file = info->dlpi_name ? info->dlpi_name : "";
        list->push_back(std::move(obj));
        return 0;
      },
      &out);
  return out;
}

std::string ProgramFile() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The file of a module, or false when no loaded object is that module.
bool ModuleFile(HMODULE module, std::string& file) {
  if (!module) {
    file = ProgramFile();
    return !file.empty();
  }
  const auto value = reinterpret_cast<std::uintptr_t>(module);
  const std::vector<LoadedObject> objects = LoadedObjects();
  for (size_t i = 0; i < objects.size(); ++i) {
    const LoadedObject& obj = objects[i];
    if (value != obj.base && value != obj.bias) continue;
    // The first object is the program itself; its name is not reported.
    file = (i == 0 || obj.file.empty()) ? ProgramFile() : obj.file;
    return !file.empty();
  }
  return false;
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

HMODULE ModuleFromAddress(const void* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0 || !info.dli_fbase) return nullptr;
  return reinterpret_cast<HMODULE>(info.dli_fbase);
}

}  // namespace kv::path

namespace {

// Copies a Win32 string result: length on success, else the size needed with the terminator.
DWORD CopyStringResult(const std::string& s, LPSTR buffer, DWORD size) {
  if (!buffer || s.size() + 1 > size) return static_cast<DWORD>(s.size() + 1);
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return static_cast<DWORD>(s.size());
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  std::string file;
  if (!kv::path::ModuleFile(module, file)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (file.size() + 1 > size) {
    std::memcpy(buffer, file.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, file.c_str(), file.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(file.size());
}

HMODULE GetModuleHandleA(LPCSTR name) {
  const std::vector<kv::path::LoadedObject> objects = kv::path::LoadedObjects();
  if (objects.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (!name) return reinterpret_cast<HMODULE>(objects[0].base);
  const std::string wanted = kv::path::FileNameOf(name);
  for (size_t i = 0; i < objects.size(); ++i) {
    const std::string file = i == 0 ? kv::path::ProgramFile() : objects[i].file;
    if (!file.empty() && kv::path::EqualNoCase(kv::path::FileNameOf(file), wanted)) {
      return reinterpret_cast<HMODULE>(objects[i].base);
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string full = kv::path::Absolute(name);
  const DWORD result = CopyStringResult(full, buffer, size);
  if (filePart && result == full.size()) {
    const size_t slash = full.rfind('/');
    *filePart = slash + 1 < full.size() ? buffer + slash + 1 : nullptr;
  }
  return result;
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  std::string dir = "/tmp";
  if (const char* env = std::getenv("TMPDIR"); env && env[0] == '/') dir = env;
  if (dir.back() != '/') dir.push_back('/');
  return CopyStringResult(dir, buffer, size);
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) {
    SetLastError(kv::Win32ErrorFromErrno(errno));
    return 0;
  }
  return CopyStringResult(cwd, buffer, size);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (chdir(kv::path::ToPosix(path).c_str()) != 0) {
    SetLastError(kv::Win32ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
  auto put = [](char* out, std::string_view text, size_t limit) {
    if (!out) return;
    const size_t n = text.size() < limit - 1 ? text.size() : limit - 1;
    if (n > 0) std::memcpy(out, text.data(), n);
    out[n] = '\0';
  };
  std::string_view p = path ? path : "";
  std::string_view d;
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    d = p.substr(0, 2);
    p.remove_prefix(2);
  }
  size_t sep = std::string_view::npos;
  for (size_t i = p.size(); i > 0; --i) {
    if (kv::path::IsSeparator(p[i - 1])) {
      sep = i - 1;
      break;
    }
  }
  const std::string_view folder = sep == std::string_view::npos ? std::string_view() : p.substr(0, sep + 1);
  const std::string_view file = sep == std::string_view::npos ? p : p.substr(sep + 1);
  const size_t dot = file.rfind('.');
  put(drive, d, _MAX_DRIVE);
  put(dir, folder, _MAX_DIR);
  put(fname, dot == std::string_view::npos ? file : file.substr(0, dot), _MAX_FNAME);
  put(ext, dot == std::string_view::npos ? std::string_view() : file.substr(dot), _MAX_EXT);
}

char* _fullpath(char* buffer, const char* path, size_t size) {
  const std::string full = kv::path::Absolute(path && *path ? path : ".");
  if (!buffer) {
    buffer = static_cast<char*>(std::malloc(full.size() + 1));
    if (!buffer) return nullptr;
  } else if (full.size() + 1 > size) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  return buffer;
}

namespace {

// The dlopen handles behind the modules LoadLibraryA handed out, with their load counts.
struct LoadedLibraries {
  std::mutex mutex;
  std::vector<std::pair<HMODULE, std::pair<void*, int>>> entries;
};
LoadedLibraries& Libraries() {
  static LoadedLibraries libraries;
  return libraries;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR path) {
  void* handle = path != nullptr ? ::dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  struct link_map* map = nullptr;
  if (handle == nullptr || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    if (handle != nullptr) ::dlclose(handle);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto module = reinterpret_cast<HMODULE>(map->l_addr);
  LoadedLibraries& libs = Libraries();
  std::lock_guard<std::mutex> lock(libs.mutex);
  for (auto& e : libs.entries) {
    if (e.first == module) {
      ++e.second.second;
      return module;
    }
  }
  libs.entries.push_back({module, {handle, 1}});
  return module;
}

BOOL FreeLibrary(HMODULE module) {
  LoadedLibraries& libs = Libraries();
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(libs.mutex);
    for (auto it = libs.entries.begin(); it != libs.entries.end(); ++it) {
      if (it->first != module) continue;
      handle = it->second.first;
      if (--it->second.second == 0) libs.entries.erase(it);
      break;
    }
  }
  if (handle == nullptr) return FALSE;
  return ::dlclose(handle) == 0 ? TRUE : FALSE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  LoadedLibraries& libs = Libraries();
  std::lock_guard<std::mutex> lock(libs.mutex);
  for (auto& e : libs.entries)
    if (e.first == module) return reinterpret_cast<FARPROC>(::dlsym(e.second.first, name));
  return nullptr;
}
