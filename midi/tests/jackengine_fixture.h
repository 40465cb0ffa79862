// The MIDI engine opened on its JACK core for one test: a JACK server of the test's own (dummy
// driver, a name of its own) on which the test's listening client runs first, and the engine
// with its two output ports "JACK MIDI Out 1" and "JACK MIDI Out 2".
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "engine_fixture.h"
#include "midi/midiports.h"
#include "testing/jackd.h"

namespace kvtest {

inline constexpr std::chrono::seconds kJackWait{20};

class JackEngineTest : public EngineTest {
 protected:
  // After EngineTest::SetUp: the server under a name that starts with prefix, the listener opened
  // on it (openListener) and running (its cycles counted past a few), then the engine.
  void StartJackEngine(const std::string& prefix, const std::function<bool(const std::string&)>& openListener,
                       const std::function<int()>& cycles) {
    JackStartLock lock;
    static std::atomic<int> serial{0};
    m_server = prefix + std::to_string(getpid()) + "-" + std::to_string(serial++);
    m_jackd = SpawnJackd(m_server, 48000, 256);
    ASSERT_NE(m_jackd, 0);
    ASSERT_TRUE(WaitFor([&] { return openListener(m_server); }, kJackWait)) << "the JACK server did not come up";
    ASSERT_TRUE(WaitFor([&] { return cycles() > 4; }, kJackWait));
    lock.Release();
    setenv("JACK_DEFAULT_SERVER", m_server.c_str(), 1);
    WritePrivateProfileStringA("Options", "SeqCoreDriver", "jack", kSeqIniName);
    WritePrivateProfileStringA("Options", "JackMidiPorts", "2", kSeqIniName);
    WritePrivateProfileStringA("Options", "SendLocalOff", "0", kSeqIniName);
    OutPorts({"JACK MIDI Out 1", "JACK MIDI Out 2"});
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(GetMidiOutDeviceCount(), 2);
  }
  // The engine closed, then the listener (closeListener), then the server.
  void StopJackEngine(const std::function<void()>& closeListener) {
    EngineTest::TearDown();
    closeListener();
    unsetenv("JACK_DEFAULT_SERVER");
    EndJackd(m_jackd);
  }

  std::string m_server;
  pid_t m_jackd = 0;
};

}  // namespace kvtest
