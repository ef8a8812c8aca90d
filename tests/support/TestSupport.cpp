#include "support/TestSupport.h"

#include <fstream>
#include <functional>
#include <iterator>

namespace qb::test {

namespace fs = std::filesystem;

fs::path CorpusDir() {
  std::error_code ec;
  const fs::path dir(QB_CORPUS_DIR);
  return fs::is_directory(dir, ec) ? dir : fs::path();
}

fs::path CorpusPath(const std::string& sub) {
  const fs::path root = CorpusDir();
  if (root.empty()) return {};
  std::error_code ec;
  const fs::path p = root / sub;
  return fs::exists(p, ec) ? p : fs::path();
}

fs::path DataPath(const std::string& sub) { return fs::path(QB_SOURCE_DIR) / "tests" / "data" / sub; }

std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path ScratchDir(const std::string& name) {
  // One folder per checkout, so that test runs of two clones on one machine
  // never empty each other's folders.
  const std::string checkout = std::to_string(std::hash<std::string>()(QB_SOURCE_DIR) % 1000000);
  const fs::path dir = fs::temp_directory_path() / "qbgraphics-tests" / checkout / name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

}  // namespace qb::test
