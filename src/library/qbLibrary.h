// Start-up and shut-down of the whole library. A host calls
// qbLibraryInitialize once before using the library and qbLibraryFinalize
// once when it is done (a TLibraryScope does both). The order is fixed: it
// decides which picture class the picture registry finds first for a file
// extension, and shut-down runs exactly in reverse.
//
// Every module also works without this sequence (each creates its shared
// state on first use), so tests and small tools may skip it.
#pragma once

namespace qb {

void qbLibraryInitialize();
void qbLibraryFinalize();
bool qbLibraryInitialized() noexcept;

// Initialises the library for the lifetime of the scope.
class TLibraryScope {
public:
  TLibraryScope() { qbLibraryInitialize(); }
  ~TLibraryScope() { qbLibraryFinalize(); }
  TLibraryScope(const TLibraryScope&) = delete;
  TLibraryScope& operator=(const TLibraryScope&) = delete;
};

}  // namespace qb
