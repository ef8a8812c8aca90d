// The installed fonts, as fontconfig knows them: the family names a host may
// ask for, and the face file that serves a family, weight and slant.
//
// A family counts as installed when fontconfig has it, or when the
// configuration binds it as "same" (a metric-compatible alias) to a family
// that is installed: Arial is installed when Liberation Sans is.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qb::gdi {

struct FaceLocation {
  std::string File;
  int Index = 0;       // face index inside the file
  std::string Family;  // the family the face belongs to
  int Weight = 400;    // Win32 weight scale (100..900)
  bool Italic = false;
};

class FontCatalog {
public:
  // The process-wide catalogue, built on first use.
  static FontCatalog& Instance();

  // Installed family names (with the metric-compatible aliases), sorted
  // without regard to case, each once.
  std::vector<std::string> InstalledFamilies();
  bool IsInstalled(std::string_view family);
  // The family fontconfig serves `family` from: itself when installed, its
  // installed "same" alias otherwise; empty when neither.
  std::string ResolveFamily(std::string_view family);
  // The face fontconfig picks for the request (an installed alias's face for
  // an aliased name); a default face for unknown families; nullopt only when
  // fontconfig knows no font at all. `weight` on the Win32 scale.
  std::optional<FaceLocation> FindFace(std::string_view family, int weight, bool italic);
  // An installed family that has a glyph for the character (fontconfig's
  // best match for a font covering it); empty when none has one.
  std::string FamilyForChar(char32_t c);

private:
  FontCatalog() = default;
  void Load();  // caller holds FLock
  // fontconfig's match for a resolved request; caller holds FLock.
  std::optional<FaceLocation> MatchFace(const std::string& request, int weight, bool italic);

  std::mutex FLock;
  bool FLoaded = false;
  std::vector<std::string> FFamilies;                                   // fontconfig's own
  std::unordered_map<std::string, std::string> FInstalledByLower;       // lower-case -> display name
  std::unordered_map<std::string, std::vector<std::string>> FSameLinks;  // lower-case -> linked families
  std::vector<std::string> FAll;                                        // families + aliases, sorted
  // Answers of FindFace by request ("family\x1fweight\x1fitalic"): the
  // configuration does not change while the process runs, and a metafile
  // asks for the same few faces once per text record.
  std::unordered_map<std::string, std::optional<FaceLocation>> FFaces;
  std::unordered_map<char32_t, std::string> FCharFamilies;  // answers of FamilyForChar
};

}  // namespace qb::gdi
