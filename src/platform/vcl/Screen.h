// The VCL's Screen: the display the host runs on, as far as the library asks
// about it: its resolution and the installed screen fonts.
#pragma once

#include "platform/rtl/StringList.h"

#include <mutex>

namespace qb {

class TScreen {
public:
  TScreen() = default;
  TScreen(const TScreen&) = delete;
  TScreen& operator=(const TScreen&) = delete;

  // Installed font family names, sorted, compared without regard to case
  // (TStringList's rule); includes the metric-compatible aliases the font
  // configuration binds as "same" (Arial when Liberation Sans is installed).
  // Built on first use; the same list object for the life of the screen.
  const TStringList& Fonts();
  // Reads the installed fonts again (into the same list) on the next Fonts().
  void ResetFonts();

  int PixelsPerInch() const { return 96; }
  int Width() const { return 1920; }
  int Height() const { return 1080; }

private:
  std::mutex FLock;
  TStringList FFonts;
  bool FFontsRead = false;
};

// The process-wide screen object (the VCL's Screen variable).
TScreen* Screen();

}  // namespace qb
