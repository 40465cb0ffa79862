#include "platform/win/path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/files.h"
#include "platform/win/sync.h"

namespace {

namespace fs = std::filesystem;

TEST(PathTest, SplittingAcceptsBothSeparators) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* ext;
  } cases[] = {
      {"C:\\Music\\song.wav", "C:\\Music", "song", ".wav"},
      {"/home/user/song.wav", "/home/user", "song", ".wav"},
      {"C:/Music\\mixed/song.mid", "C:/Music\\mixed", "song", ".mid"},
      {"C:\\file", "C:\\", "file", ""},
      {"\\file.txt", "\\", "file", ".txt"},
      {"/file.txt", "/", "file", ".txt"},
      {"C:name.ini", "C:", "name", ".ini"},
      {"file", "", "file", ""},
      {"archive.tar.gz", "", "archive.tar", ".gz"},
      {"C:\\dir.x\\file", "C:\\dir.x", "file", ""},
      {"dir/.ini", "dir", "", ".ini"},
      {"trailing.", "", "trailing", "."},
      {"C:\\dir\\", "C:\\dir", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    const kv::path::Parts p = kv::path::Split(c.path);
    EXPECT_EQ(p.folder, c.folder) << c.path;
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(p.extension, c.ext) << c.path;
    EXPECT_EQ(kv::path::FileNameOf(c.path), std::string(c.name) + c.ext) << c.path;
  }
  EXPECT_EQ(kv::path::Join("C:\\dir\\", "a.txt"), "C:\\dir\\a.txt");
  EXPECT_EQ(kv::path::Join("/dir", "a.txt"), "/dir/a.txt");
  EXPECT_EQ(kv::path::Join("", "a.txt"), "a.txt");
  // Split and Join give back the path they started from.
  for (const char* path : {"C:\\Music\\song.wav", "/a/b.c", "C:\\x", "/x"}) {
    const kv::path::Parts p = kv::path::Split(path);
    EXPECT_EQ(kv::path::ToPosix(kv::path::Join(p.folder, p.name + p.extension)), kv::path::ToPosix(path));
  }
}

TEST(PathTest, WindowsPathsMapToPosix) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\Music\\song.wav", "/Music/song.wav"},
      {"d:/Audio Data/take 1.wav", "/Audio Data/take 1.wav"},
      {"C:song.wav", "song.wav"},
      {"C:", "."},
      {"C:\\", "/"},
      {"relative\\dir\\f.txt", "relative/dir/f.txt"},
      {"/already/posix", "/already/posix"},
      {"\\\\server\\share\\f", "//server/share/f"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::path::ToPosix(c.in), c.out) << c.in;
}

TEST(PathTest, FullPathsResolveDotsAgainstTheCurrentFolder) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"C:\\a\\b\\..\\c\\.\\d.txt", "/a/c/d.txt"},
      {"/a//b/", "/a/b/"},
      {"/..", "/"},
      {"x\\y", here + "/x/y"},
      {"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::path::Absolute(c.in), c.out) << c.in;

  char buf[MAX_PATH];
  char* filePart = nullptr;
  EXPECT_EQ(GetFullPathNameA("C:\\dir\\song.mid", sizeof buf, buf, &filePart), 13u);
  EXPECT_STREQ(buf, "/dir/song.mid");
  EXPECT_STREQ(filePart, "song.mid");
  EXPECT_EQ(GetFullPathNameA("C:\\dir\\song.mid", 5, buf, nullptr), 14u);  // the size needed
  EXPECT_EQ(GetFullPathNameA("C:\\dir\\", sizeof buf, buf, &filePart), 5u);
  EXPECT_EQ(filePart, nullptr);

  char* full = _fullpath(nullptr, "a/../b", 0);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(std::string(full), here + "/b");
  std::free(full);
  EXPECT_EQ(_fullpath(buf, "a", 2), nullptr);
}

TEST(PathTest, SplitPathGivesTheRuntimesParts) {
  const struct {
    const char* path;
    const char* drive;
    const char* dir;
    const char* fname;
    const char* ext;
  } cases[] = {
      {"C:\\dir\\sub\\name.ext", "C:", "\\dir\\sub\\", "name", ".ext"},
      {"/home/u/take.wav", "", "/home/u/", "take", ".wav"},
      {"name", "", "", "name", ""},
      {"C:name.a.b", "C:", "", "name.a", ".b"},
  };
  for (const auto& c : cases) {
    char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    _splitpath(c.path, drive, dir, fname, ext);
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(fname, c.fname) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
  char fname[_MAX_FNAME];
  _splitpath("C:\\x\\only.name", nullptr, nullptr, fname, nullptr);
  EXPECT_STREQ(fname, "only");
}

namespace {
int AFunctionOfThisProgram() { return 1; }
}  // namespace

TEST(PathTest, ModuleFileNamesOfTheProgramAndOfALibrary) {
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  char buf[4096];
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, sizeof buf), exe.size());
  EXPECT_EQ(buf, exe);

  // The module of an address in this program is the program.
  const HMODULE self = kv::path::ModuleFromAddress(reinterpret_cast<const void*>(&AFunctionOfThisProgram));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(GetModuleFileNameA(self, buf, sizeof buf), exe.size());
  EXPECT_EQ(buf, exe);
  EXPECT_EQ(GetModuleHandleA(nullptr), self);

  // A function of the maths library lives in a shared library of its own.
  double (*cosine)(double) = &std::cos;
  const HMODULE libm = kv::path::ModuleFromAddress(reinterpret_cast<const void*>(cosine));
  ASSERT_NE(libm, nullptr);
  EXPECT_NE(libm, self);
  const DWORD n = GetModuleFileNameA(libm, buf, sizeof buf);
  ASSERT_GT(n, 0u);
  const std::string file(buf, n);
  EXPECT_NE(file.find("libm"), std::string::npos) << file;
  EXPECT_EQ(GetModuleHandleA(kv::path::FileNameOf(file).c_str()), libm);

  // A short buffer gets the cut path, terminated, and the result is the buffer size.
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, 5), 5u);
  EXPECT_EQ(std::string(buf), exe.substr(0, 4));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  int local = 0;
  EXPECT_EQ(kv::path::ModuleFromAddress(&local), nullptr);
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(0x10), buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(GetModuleHandleA("NOSUCHLIB.DLL"), nullptr);
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "kvfiles-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string At(const std::string& name) const { return (dir_ / name).string(); }
  void Make(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string Contents(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir_;
};

TEST_F(FilesTest, FoldersAndAttributes) {
  const std::string sub = At("Sub");
  EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA(At("no\\such\\dir").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  Make("Sub/f.txt", "x");
  Make(".hidden", "x");
  EXPECT_EQ(GetFileAttributesA(sub.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA(At("Sub\\f.txt").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesA(At(".hidden").c_str()), FILE_ATTRIBUTE_HIDDEN);
  chmod(At("Sub/f.txt").c_str(), 0444);
  EXPECT_EQ(GetFileAttributesA(At("Sub/f.txt").c_str()), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(GetFileAttributesA(At("missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA(At("missing\\x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  EXPECT_FALSE(DeleteFileA(sub.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(RemoveDirectoryA(sub.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_TRUE(DeleteFileA(At("Sub\\f.txt").c_str()));
  EXPECT_FALSE(DeleteFileA(At("Sub\\f.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(RemoveDirectoryA(sub.c_str()));
  EXPECT_EQ(_access(sub.c_str(), 0), -1);
  EXPECT_EQ(_access(At(".hidden").c_str(), 0), 0);

  ULARGE_INTEGER avail{}, total{}, free{};
  EXPECT_TRUE(GetDiskFreeSpaceExA(dir_.c_str(), &avail, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(free.QuadPart, total.QuadPart);
}

TEST_F(FilesTest, MovesAndCopiesNeverClobberUnasked) {
  Make("a.txt", "alpha");
  Make("b.txt", "beta");
  const std::string a = At("a.txt"), b = At("b.txt"), c = At("c.txt");

  EXPECT_FALSE(MoveFileA(a.c_str(), b.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Contents("b.txt"), "beta");
  EXPECT_FALSE(CopyFileA(a.c_str(), b.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(Contents("b.txt"), "beta");

  // A copy keeps the source's last write time.
  const auto old = fs::last_write_time(a) - std::chrono::hours(24);
  fs::last_write_time(a, old);
  EXPECT_TRUE(CopyFileA(a.c_str(), c.c_str(), TRUE));
  EXPECT_EQ(Contents("c.txt"), "alpha");
  EXPECT_EQ(fs::last_write_time(c), old);
  EXPECT_TRUE(CopyFileA(b.c_str(), c.c_str(), FALSE));
  EXPECT_EQ(Contents("c.txt"), "beta");

  EXPECT_TRUE(MoveFileExA(a.c_str(), c.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Contents("c.txt"), "alpha");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(MoveFileA(c.c_str(), a.c_str()));
  EXPECT_EQ(Contents("a.txt"), "alpha");
  EXPECT_FALSE(MoveFileA(c.c_str(), b.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(CopyFileA(dir_.c_str(), At("d").c_str(), FALSE));  // a folder is not copied

  // Nothing but the files themselves is left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(FilesTest, FindListsMatchesWithoutRegardToCase) {
  for (const char* name : {"Song.MID", "a.txt", "b.TXT", "noext", "ab.txt.bak"}) Make(name, "x");
  fs::create_directory(dir_ / "sub");
  const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.txt", {"a.txt", "b.TXT"}},
      {"?.TXT", {"a.txt", "b.TXT"}},
      {"*.mid", {"Song.MID"}},
      {"noext.*", {"noext"}},
      {"*.*", {".", "..", "a.txt", "ab.txt.bak", "b.TXT", "noext", "Song.MID", "sub"}},
      {"*", {".", "..", "a.txt", "ab.txt.bak", "b.TXT", "noext", "Song.MID", "sub"}},
      {"SONG.mid", {"Song.MID"}},
      {"a*t", {"a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Stored projects name folders with backslashes.
    const std::string pattern = dir_.string() + "\\" + c.pattern;
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::string> found{data.cFileName};
    while (FindNextFileA(find, &data)) found.emplace_back(data.cFileName);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    EXPECT_EQ(found, c.names);
  }

  WIN32_FIND_DATAA data{};
  HANDLE find = FindFirstFileA(At("sub").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(find);
  find = FindFirstFileA(At("Song.MID").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 1u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  FindClose(find);

  EXPECT_EQ(FindFirstFileA(At("zzz*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileA(At("missing\\*.*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
  // Another kind of handle is not a search and stays open.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(FindClose(event));
  EXPECT_TRUE(SetEvent(event));
  CloseHandle(event);
}

TEST_F(FilesTest, TemporaryNamesAndFolders) {
  char path[MAX_PATH];
  const DWORD n = GetTempPathA(sizeof path, path);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(path[n - 1], '/');
  EXPECT_EQ(GetTempPathA(1, path), n + 1);

  char first[MAX_PATH], second[MAX_PATH];
  const UINT u1 = GetTempFileNameA(dir_.c_str(), "logfile", 0, first);
  const UINT u2 = GetTempFileNameA(dir_.c_str(), "logfile", 0, second);
  ASSERT_NE(u1, 0u);
  ASSERT_NE(u2, 0u);
  EXPECT_NE(std::string(first), std::string(second));
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  EXPECT_EQ(kv::path::FileNameOf(first).substr(0, 3), "log");
  EXPECT_EQ(kv::path::ExtensionOf(first), ".tmp");

  char named[MAX_PATH];
  EXPECT_EQ(GetTempFileNameA(dir_.c_str(), "ab", 0x1A2B, named), 0x1A2Bu);
  EXPECT_EQ(std::string(named), At("ab1A2B.tmp"));
  EXPECT_FALSE(fs::exists(named));
  EXPECT_EQ(GetTempFileNameA(At("missing").c_str(), "x", 0, named), 0u);

  char before[4096];
  ASSERT_GT(GetCurrentDirectoryA(sizeof before, before), 0u);
  EXPECT_EQ(GetCurrentDirectoryA(2, before), std::strlen(before) + 1);
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
  char now[4096];
  GetCurrentDirectoryA(sizeof now, now);
  EXPECT_EQ(fs::path(now), fs::canonical(dir_));
  EXPECT_FALSE(SetCurrentDirectoryA(At("missing").c_str()));
  ASSERT_TRUE(SetCurrentDirectoryA(before));
}

TEST_F(FilesTest, AtomicWritesReplaceWholeFilesAndKeepPermissions) {
  const std::string target = At("settings.ini");
  ASSERT_EQ(kv::WriteFileAtomically(target, "first", 0640), 0);
  struct stat st{};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777 & ~0640u, 0u);
  chmod(target.c_str(), 0600);
  ASSERT_EQ(kv::WriteFileAtomically(target, "second", 0666), 0);
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Contents("settings.ini"), "second");

  // A link is followed: the file it names is replaced, the link stays.
  fs::create_symlink(target, dir_ / "link.ini");
  ASSERT_EQ(kv::WriteFileAtomically(At("link.ini"), "third", 0666), 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.ini"));
  EXPECT_EQ(Contents("settings.ini"), "third");

  EXPECT_NE(kv::WriteFileAtomically(At("missing/x"), "x", 0666), 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.ini", "settings.ini"}));
}

// Whatever goes wrong before the rename leaves the old file as it was and no temporary file.
TEST_F(FilesTest, AReplacementTakesTheTargetsNameOnlyWhenCommitted) {
  const std::string target = At("song.kvp");
  Make("song.kvp", "old");
  chmod(target.c_str(), 0640);
  auto names = [&] {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_)) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  auto write = [](const kv::FileReplacement& r, const std::string& text) {
    return ::write(r.Descriptor(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
           ::fsync(r.Descriptor()) == 0;
  };
  {
    kv::FileReplacement abandoned(target, 0666);
    ASSERT_EQ(abandoned.Error(), 0);
    ASSERT_TRUE(write(abandoned, "never"));
    EXPECT_EQ(Contents("song.kvp"), "old");
  }
  EXPECT_EQ(names(), std::vector<std::string>{"song.kvp"});
  {
    kv::FileReplacement kept(target, 0666);
    ASSERT_TRUE(write(kept, "refused"));
    EXPECT_EQ(kept.Commit(true), EEXIST);
  }
  EXPECT_EQ(Contents("song.kvp"), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"song.kvp"});

  kv::FileReplacement done(target, 0666);
  ASSERT_TRUE(write(done, "new"));
  EXPECT_EQ(Contents("song.kvp"), "old");
  EXPECT_EQ(done.Commit(), 0);
  EXPECT_EQ(Contents("song.kvp"), "new");
  struct stat st{};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"song.kvp"});
}

// A large file replaced is let go of off the caller's path; nothing of it stays open.
TEST_F(FilesTest, ALargeFileReplacedLeavesNothingOpen) {
  auto openFiles = [] {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const std::string target = At("song.kvp");
  const std::string large(1 << 20, 'o');
  Make("song.kvp", large);
  const int before = openFiles();
  {
    // The temporary file gone from under it: the rename fails.
    kv::FileReplacement failed(target, 0666);
    ASSERT_EQ(::unlink(failed.TempPath().c_str()), 0);
    EXPECT_EQ(failed.Commit(), ENOENT);
  }
  EXPECT_EQ(Contents("song.kvp"), large);
  EXPECT_EQ(openFiles(), before);
  {
    kv::FileReplacement done(target, 0666);
    ASSERT_EQ(::write(done.Descriptor(), "new", 3), 3);
    ASSERT_EQ(::fsync(done.Descriptor()), 0);
    EXPECT_EQ(done.Commit(), 0);
  }
  EXPECT_EQ(Contents("song.kvp"), "new");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (openFiles() != before && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(openFiles(), before);
}

TEST_F(FilesTest, AReplacementThatCannotBeMadeOrMovedReportsItsError) {
  kv::FileReplacement nowhere(At("missing/song.kvp"), 0666);
  EXPECT_EQ(nowhere.Error(), ENOENT);
  EXPECT_EQ(nowhere.Commit(), ENOENT);

  // A folder in the target's place cannot be replaced by a file.
  ASSERT_TRUE(fs::create_directory(dir_ / "song.kvp"));
  Make("song.kvp/inside", "kept");
  {
    kv::FileReplacement blocked(At("song.kvp"), 0666);
    ASSERT_EQ(blocked.Error(), 0);
    EXPECT_NE(blocked.Commit(), 0);
  }
  EXPECT_EQ(Contents("song.kvp/inside"), "kept");
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir_)) found.push_back(e.path().filename().string());
  EXPECT_EQ(found, std::vector<std::string>{"song.kvp"});
}

}  // namespace

// A library loaded by path is the module its code lies in; each load is undone by one free, and
// only loads made here answer for their exports.
TEST(LibraryTest, LoadsCountAndTheHandleIsTheModule) {
  const HMODULE self = kv::path::ModuleFromAddress(reinterpret_cast<const void*>(&GetModuleHandleA));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(GetProcAddress(self, "cos"), nullptr) << "not loaded through LoadLibraryA";
  HMODULE first = LoadLibraryA("libm.so.6");
  HMODULE second = LoadLibraryA("libm.so.6");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(second, first);
  const FARPROC cosine = GetProcAddress(first, "cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(kv::path::ModuleFromAddress(reinterpret_cast<const void*>(cosine)), first);
  EXPECT_EQ(GetProcAddress(first, "NoSuchExport"), nullptr);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_NE(GetProcAddress(first, "cos"), nullptr) << "one load is left";
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_FALSE(FreeLibrary(second));
  EXPECT_EQ(GetProcAddress(first, "cos"), nullptr);
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("/nonexistent/library.so"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
}
