// The chunks of a project's bag set as tests write and read them, and what an independent reader
// (python3's struct and uuid modules) makes of stored bytes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/seqbag.h"
#include "testing/outsideprogram.h"

namespace kvtest {

inline std::vector<BYTE> ChunkBytes(CSeqBagSet& bags, const char* name) {
  CSeqBag* bag = nullptr;
  if (!bags.Find(name, &bag) || bag == nullptr || bag->GetData() == nullptr) return {};
  return std::vector<BYTE>(bag->GetData(), bag->GetData() + bag->GetSize());
}

inline void PutChunk(CSeqBagSet& bags, const char* name, const std::vector<BYTE>& bytes) {
  bags.Remove(name, TRUE);
  CSeqBag* bag = CSeqBag::Create();
  bag->SetName(name);
  bag->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  bags.Add(bag);
}

// What an independent reader makes of the bytes: python3's struct and uuid modules.
inline std::string Decode(const std::string& script, const std::vector<BYTE>& bytes) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kvconsolechunks_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "data.bin", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::ofstream(dir / "decode.py") << "import struct, sys, uuid\nd = open(sys.argv[1], 'rb').read()\n" << script;
  std::string out;
  if (FILE* pipe = kvtest::Popen("python3 " + (dir / "decode.py").string() + " " + (dir / "data.bin").string())) {
    char buffer[256];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove_all(dir);
  return out;
}

}  // namespace kvtest
