#pragma once
// The linked driver libraries over a fixed list of simulated cameras.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tesk::testing {

// Locks of this process's cameras go to a folder of its own; the simulated cameras are
// the same list for every test.
class LinkedDrivers : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/camera-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    m_runtime = tmpl;
    ::setenv("TESK_RUNTIME_DIR", m_runtime.c_str(), 1);
    ::setenv("TESK_CAMERAS", "tarn:2a1tq,welk:2b3tq,quor:2c2tq,welk:2b1tq", 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(m_runtime, ec);
  }
  std::string m_runtime;
};

}  // namespace tesk::testing
