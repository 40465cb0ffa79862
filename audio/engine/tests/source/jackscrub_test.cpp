// Scrubbing through a real server from a stopped transport: the play document's graph is built,
// its audio reaches the server's client while the scrub moves and the device position follows;
// once scrubbing ends the outputs fall silent.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/engine/tests/source/playfixtures.h"

namespace {

using namespace std::chrono_literals;
using srctest::JackPlayTest;
using srctest::kJackRate;

// The loudest captured sample of either channel.
float Loudest(const srctest::JackCapture& capture) {
  float peak = 0.0f;
  for (int c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < capture.Captured(); ++i) peak = std::max(peak, std::abs(capture.Channel(c)[i]));
  return peak;
}

void ConnectOutputs(srctest::JackCapture& capture) {
  for (int c = 0; c < 2; ++c) {
    const int done = jack_connect(capture.Get(), c == 0 ? "kvwave:out_1_L" : "kvwave:out_1_R", capture.PortName(c).c_str());
    ASSERT_TRUE(done == 0 || done == EEXIST) << done;
  }
}

TEST_F(JackPlayTest, ScrubFromAStoppedTransportIsHeardThenSilent) {
  const int frames = 4 * static_cast<int>(kJackRate);
  Clip(0, frames);
  ASSERT_NO_FATAL_FAILURE(ConnectOutputs(*capture));
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  ASSERT_FALSE(CAudTransport::IsPlaying());

  capture->Capture(true);
  ASSERT_TRUE(CAudTransport::EnableScrubbing(TRUE, 0)) << std::hex << _theAudHR;
  // The target walks ahead at about the real speed, as a drag across the clip does.
  const auto began = std::chrono::steady_clock::now();
  LONG target = 0;
  for (LONG at = 0; at < static_cast<LONG>(kJackRate); at += static_cast<LONG>(kJackRate) / 20) {
    target = at + static_cast<LONG>(kJackRate) / 4;
    ASSERT_TRUE(CAudTransport::ScrubTo(target)) << at;
    CAudTransport::PumpData();
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(kvtest::WaitFor([] { return CAudTransport::GetPosition() > static_cast<LONG>(kJackRate) / 4; }, std::chrono::seconds(5)))
      << "the scrub did not move the device, at " << CAudTransport::GetPosition();
  EXPECT_LE(CAudTransport::GetPosition(), target + static_cast<LONG>(kJackRate) / 10) << "the scrub ran past its target";
  capture->Capture(false);
  EXPECT_GT(Loudest(*capture), 0.05f) << "nothing heard in " << capture->Captured() << " frames over "
                                       << std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() << " s";

  ASSERT_TRUE(CAudTransport::EnableScrubbing(FALSE, 0)) << std::hex << _theAudHR;
  std::this_thread::sleep_for(200ms);
  capture->Capture(true);
  ASSERT_TRUE(kvtest::WaitFor([] { return capture->Captured() >= kJackRate / 2; }));
  capture->Capture(false);
  EXPECT_EQ(Loudest(*capture), 0.0f) << "the outputs still sound after the scrub";
  ASSERT_TRUE(CAudTransport::SetPlayDocument(nullptr, FALSE));
}

}  // namespace
