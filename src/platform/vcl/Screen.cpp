// The screen object and its font list, taken from the font catalogue.
#include "platform/vcl/Screen.h"

#include "platform/gdi/FontCatalog.h"

namespace qb {

const TStringList& TScreen::Fonts() {
  std::lock_guard<std::mutex> guard(FLock);
  if (!FFontsRead) {
    FFonts.SetSorted(false);
    FFonts.Clear();
    for (const std::string& family : gdi::FontCatalog::Instance().InstalledFamilies()) FFonts.Add(family);
    FFonts.SetSorted(true);
    FFontsRead = true;
  }
  return FFonts;
}

void TScreen::ResetFonts() {
  std::lock_guard<std::mutex> guard(FLock);
  FFontsRead = false;
}

TScreen* Screen() {
  static TScreen screen;
  return &screen;
}

}  // namespace qb
