// Helpers shared by the test suites: where the shared corpus and the
// project's own fixtures are, and reading whole files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qb::test {

// The shared corpus folder (../shared/corpus beside the clone), or an empty
// path when it is not there.
std::filesystem::path CorpusDir();
// A folder of the corpus, e.g. CorpusPath("gif/suite"); empty when absent.
std::filesystem::path CorpusPath(const std::string& sub);
// A fixture of the project, under tests/data.
std::filesystem::path DataPath(const std::string& sub);
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
std::string ReadFileText(const std::filesystem::path& path);
// A fresh, empty folder for one test's output files (removed by the OS's
// temp cleaning, not by the test, so results can be looked at).
std::filesystem::path ScratchDir(const std::string& name);

}  // namespace qb::test

// Skips the current test with a message when a corpus folder is absent and
// binds `var` to its path otherwise.
#define QB_REQUIRE_CORPUS(var, sub)                                              \
  const std::filesystem::path var = ::qb::test::CorpusPath(sub);                 \
  if (var.empty()) GTEST_SKIP() << "shared corpus folder '" << (sub) << "' is absent"
