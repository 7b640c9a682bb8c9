#pragma once
// The linked driver libraries over a fixed list of simulated cameras.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/testing/env_guard.h"

namespace tesk::testing {

// Locks of this process's cameras go to a folder of its own; the simulated cameras are
// the same list for every test.
class LinkedDrivers : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/camera-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    m_runtime = tmpl;
    m_env.Set("TESK_RUNTIME_DIR", m_runtime);
    m_env.Set("TESK_CAMERAS", "tarn:2a1tq,welk:2b3tq,quor:2c2tq,welk:2b1tq");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(m_runtime, ec);
  }
  std::string m_runtime;
  ScopedEnv m_env;
};

}  // namespace tesk::testing
