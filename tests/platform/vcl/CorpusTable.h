// Reading the corpus manifests (tab-separated, one header row) and comparing
// decoded pictures with reference pictures, for the graphic-class tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/vcl/DibImage.h"
#include "platform/vcl/Graphics.h"
#include "support/TestSupport.h"

namespace qb::test {

// One manifest row: column name -> text.
using TManifestRow = std::map<std::string, std::string>;
// The rows of `<corpus>/<relativePath>`; empty when the corpus is absent.
std::vector<TManifestRow> ReadManifest(const std::string& relativePath);

// The largest per-channel difference between two pictures of the same size
// compared as straight B,G,R,A (alpha compared too when `withAlpha`; colour
// ignored where both alphas are 0). -1 when the sizes differ.
int MaxChannelDifference(const TDibImage& a, const TDibImage& b, bool withAlpha);

// Reads the whole file into memory and loads `graphic` from that stream.
void LoadGraphic(const std::filesystem::path& path, TGraphic& graphic);

// A reference PNG decoded to straight 32-bit pixels.
TDibImage LoadReferencePng(const std::filesystem::path& path);

}  // namespace qb::test
