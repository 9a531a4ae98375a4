// corvadock-cli and corvadock-sim as processes in a private port folder, for the tests of the
// command line's modes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/json_value.h"
#include "support/process.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"

namespace corva::test {

// A simulator in `ports` whose every exchange is traced into the file `trace`: what the dock
// heard (nothing, when a run was refused before its port was opened). Quick reboots unless
// `options` set their delays.
inline std::unique_ptr<BackgroundProcess> StartTracedSimulator(const std::string& ports, const std::string& name,
                                                               const std::string& trace,
                                                               std::vector<std::string> options = {}) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "trace=$1; shift; exec \"$@\" 2>\"$trace\"", "sh", trace,
                                   BinDir() + "/corvadock-sim", "--port-dir", ports, "--name", name, "-v"};
  for (const auto& [option, value] : {std::pair{"--loader-delay", "300"}, std::pair{"--boot-delay", "500"}}) {
    if (std::find(options.begin(), options.end(), option) == options.end()) argv.insert(argv.end(), {option, value});
  }
  argv.insert(argv.end(), options.begin(), options.end());
  auto sim = std::make_unique<BackgroundProcess>(argv);
  EXPECT_EQ(sim->FirstLine().rfind(ports + "/" + name, 0), 0u);
  return sim;
}

struct CliProcessFixture : ::testing::Test {
  TempDir dir;
  std::string ports = dir / "ports";

  // A simulator with quick reboots; `name` is its port's name in the folder.
  std::unique_ptr<BackgroundProcess> StartSimulator(std::vector<std::string> options = {},
                                                    const std::string& name = "corvadock") {
    std::vector<std::string> argv = {BinDir() + "/corvadock-sim", "--port-dir", ports, "--name", name,
                                     "--loader-delay", "300", "--boot-delay", "500"};
    argv.insert(argv.end(), options.begin(), options.end());
    auto sim = std::make_unique<BackgroundProcess>(argv);
    EXPECT_EQ(sim->FirstLine().rfind(ports + "/" + name, 0), 0u);
    return sim;
  }
  // A simulator named "corvadock" with every exchange traced (StartTracedSimulator), its
  // finished images written into `flash`.
  std::unique_ptr<BackgroundProcess> StartTracedSimulator(const std::string& trace, const std::string& flash) {
    return test::StartTracedSimulator(ports, "corvadock", trace, {"--flash-out", flash});
  }
  std::string Stack(const std::string& version) {
    return dir.Write("stack-" + version + ".cbz", pack::MakePackage({{"stack.bin", MeridoxStack(version)}}));
  }
  ProcessResult Cli(std::vector<std::string> options, const std::string& portDir = {}) {
    std::vector<std::string> argv = {BinDir() + "/corvadock-cli", "--port-dir", portDir.empty() ? ports : portDir};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunProcess(argv);
  }
  // Every line of standard output as a JSON object; a line that is not one fails the test.
  static std::vector<JsonValue> JsonLines(const std::string& out) {
    std::vector<JsonValue> lines;
    size_t from = 0;
    while (from < out.size()) {
      const size_t end = out.find('\n', from);
      EXPECT_NE(end, std::string::npos) << "unterminated last line";
      const std::string line = out.substr(from, end == std::string::npos ? std::string::npos : end - from);
      from = end == std::string::npos ? out.size() : end + 1;
      const auto value = ParseJson(line);
      EXPECT_TRUE(value.has_value() && value->kind == JsonValue::Kind::Object) << "not a JSON object: " << line;
      if (value) lines.push_back(*value);
    }
    return lines;
  }
};

}  // namespace corva::test
