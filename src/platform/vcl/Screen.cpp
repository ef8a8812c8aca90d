// The screen object and its font list, taken from the font catalogue.
#include "platform/vcl/Screen.h"

#include "platform/gdi/FontCatalog.h"

namespace qb {

const TStringList& TScreen::Fonts() {
  std::lock_guard<std::mutex> guard(FLock);
  if (!FFonts) {
    auto list = std::make_unique<TStringList>();
    for (const std::string& family : gdi::FontCatalog::Instance().InstalledFamilies()) list->Add(family);
    list->SetSorted(true);
    FFonts = std::move(list);
  }
  return *FFonts;
}

void TScreen::ResetFonts() {
  std::lock_guard<std::mutex> guard(FLock);
  FFonts.reset();
}

TScreen* Screen() {
  static TScreen screen;
  return &screen;
}

}  // namespace qb
