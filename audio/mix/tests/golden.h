// Reads the golden arrays that scripts/kernel_golden.py computes from the kernels' formulas (run
// it with --regenerate after changing a formula). One array a line: name, type letter, values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/mix/kernellevel.h"

namespace kvgolden {

class GoldenFile {
 public:
  explicit GoldenFile(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string name, type, word;
      words >> name >> type;
      Entry& e = m_entries[name];
      e.type = type.empty() ? '?' : type[0];
      while (words >> word) {
        if (e.type == 'i')
          e.values.push_back(static_cast<std::uint64_t>(std::stoll(word)));
        else
          e.values.push_back(std::stoull(word, nullptr, 16));
      }
    }
  }

  std::vector<std::int64_t> Ints(const std::string& name) const {
    std::vector<std::int64_t> out;
    for (std::uint64_t v : Get(name, 'i')) out.push_back(static_cast<std::int64_t>(v));
    return out;
  }
  std::vector<float> Floats(const std::string& name) const {
    std::vector<float> out;
    for (std::uint64_t v : Get(name, 'f')) {
      const auto bits = static_cast<std::uint32_t>(v);
      float f;
      std::memcpy(&f, &bits, 4);
      out.push_back(f);
    }
    return out;
  }
  std::vector<double> Doubles(const std::string& name) const {
    std::vector<double> out;
    for (std::uint64_t v : Get(name, 'd')) {
      double d;
      std::memcpy(&d, &v, 8);
      out.push_back(d);
    }
    return out;
  }

 private:
  struct Entry {
    char type = '?';
    std::vector<std::uint64_t> values;
  };
  const std::vector<std::uint64_t>& Get(const std::string& name, char type) const {
    static const std::vector<std::uint64_t> kNone;
    const auto it = m_entries.find(name);
    EXPECT_TRUE(it != m_entries.end()) << "no golden array " << name;
    if (it == m_entries.end()) return kNone;
    EXPECT_EQ(it->second.type, type) << name;
    return it->second.values;
  }
  std::map<std::string, Entry> m_entries;
};

// Bit patterns, so that -0.0, NaN and exact equality are all checked.
inline std::uint32_t Bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Runs body once per kernel level the processor has (scalar, SSE2, AVX2), then restores the best.
template <typename Body>
void ForEachKernelLevel(Body body) {
  const int best = static_cast<int>(kvaudio::BestKernelLevel());
  for (int level = 0; level <= best; ++level) {
    kvaudio::SetKernelLevel(static_cast<kvaudio::KernelLevel>(level));
    SCOPED_TRACE("kernel level " + std::to_string(level));
    body();
  }
  kvaudio::SetKernelLevel(kvaudio::BestKernelLevel());
}

}  // namespace kvgolden
