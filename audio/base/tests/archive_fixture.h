// The surroundings of the audio-chunk, compaction and missing-file tests: an open engine on the
// test's data folder, a document that takes every format, ramp files and clips over parts of them.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/base/filesys.h"
#include "audio/base/tests/aud_test_env.h"
#include "audio/base/tests/wave_test_util.h"
#include "platform/mfc/memfile.h"

namespace kvtest {

class AnyFormatDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
  BOOL SetBitDepth(int bits, int) override { return bits == refuseBits ? FALSE : TRUE; }
  BOOL SetSampleRate(int, int) override { return TRUE; }
  int refuseBits = 0;
};

// The names in a folder, without the hidden ones.
inline std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') names.insert(e->d_name);
    }
    ::closedir(d);
  }
  return names;
}

struct ClipDeleter {
  void operator()(CAudEvent* clip) const { CAudEvent::Destroy(clip); }
};
using ClipPtr = std::unique_ptr<CAudClip, ClipDeleter>;

class ArchiveTestBase : public EngineFilesTest {
 protected:
  // A ramp file in the data folder (or at a full path): channel c of frame i holds
  // RampValue(bits, i, c).
  std::string Ramp(const std::string& name, int channels, int bits, LONG frames) {
    const tWAVEFORMATEX f = Pcm(channels, 44100, bits);
    std::vector<unsigned char> bytes;
    for (LONG i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) {
        const std::int32_t v = RampValue(bits, i, c);
        for (int b = 0; b < bits / 8; ++b) bytes.push_back(static_cast<unsigned char>(v >> (8 * b)));
      }
    }
    const std::string path = name[0] == '/' ? name : data + "/" + name;
    EXPECT_TRUE(MakeWave(path, f, bytes));
    return path;
  }
  static std::int32_t RampValue(int bits, LONG i, int channel) {
    const std::int32_t v = bits == 16 ? static_cast<std::int32_t>(i % 30000) : static_cast<std::int32_t>(i) * 256 + 7;
    return channel == 0 ? v : -v;
  }
  // A clip playing [offset, offset + length) of the file.
  ClipPtr PartClip(const std::string& path, LONG offset, LONG length, const char* name = "clip") {
    ClipPtr clip(CAudClip::CreateClip());
    CRegion region;
    EXPECT_TRUE(region.Init(&doc, path.c_str()));
    // As in a saved project: the file outlives its clips.
    if (region.GetFileRef() != nullptr) region.GetFileRef()->SetArchived(TRUE);
    region.SetOffset(offset);
    region.SetLength(length);
    EXPECT_TRUE(clip->GetImp()->PasteRegion(region, 0));
    clip->SetName(name);
    return clip;
  }
  // The clip's samples as 32-bit values.
  static std::vector<LONG> Samples(const CAudClip& clip) {
    std::vector<LONG> out(static_cast<std::size_t>(clip.GetDuration()) * clip.GetInterleave() + 1);
    EXPECT_TRUE(clip.GetWaveDataLong(0, clip.GetDuration(), out.data()));
    out.pop_back();
    return out;
  }
  static std::vector<unsigned char> Contents(CMemFile& file) {
    const ULONGLONG length = file.GetLength();
    std::vector<unsigned char> out(static_cast<std::size_t>(length));
    file.SeekToBegin();
    if (length > 0) file.Read(out.data(), static_cast<UINT>(length));
    return out;
  }
  static bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }
  AnyFormatDocument doc;
};

}  // namespace kvtest
