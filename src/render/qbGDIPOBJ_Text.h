// GDI+ wrappers of text: font families and collections, fonts and string
// formats. Family and face names are 0-terminated UTF-16.
#pragma once

#include <vector>

#include "platform/gdiplus/GdiPlusFlat.h"
#include "render/qbGDIPOBJ_Base.h"

namespace qb {

// Metrics are in the face's design units: GetEmHeight is the em square,
// the others relative to it.
class TGPFontFamily : public TGdiplusBase {
public:
  TGPFontFamily();  // no family: a null handle and status Ok
  // FontFamilyNotFound for a family that is not installed.
  explicit TGPFontFamily(const char16_t* name, const TGPFontCollection* fontCollection = nullptr);
  ~TGPFontFamily() override;

  // The generic families, created on first use and kept by the module until
  // qbGDIPOBJFinalize: callers must not free them.
  static TGPFontFamily* GenericSansSerif();
  static TGPFontFamily* GenericSerif();
  static TGPFontFamily* GenericMonospace();

  Status GetFamilyName(char16_t name[gdiplus::LF_FACESIZE], LANGID language = 0) const;
  std::unique_ptr<TGPFontFamily> Clone() const;
  bool IsAvailable() const { return nativeFamily != nullptr; }
  bool IsStyleAvailable(int style) const;
  uint16_t GetEmHeight(int style) const;
  uint16_t GetCellAscent(int style) const;
  uint16_t GetCellDescent(int style) const;
  uint16_t GetLineSpacing(int style) const;

protected:
  friend struct GdipAccess;
  TGPFontFamily(gdiplus::GpFontFamily* native, Status status);
  void SetNativeFamily(gdiplus::GpFontFamily* native) { nativeFamily = native; }

  gdiplus::GpFontFamily* nativeFamily = nullptr;
};

class TGPFontCollection : public TGdiplusBase {
public:
  ~TGPFontCollection() override = default;

  int GetFamilyCount() const;
  // Up to `numSought` families, as new wrappers appended to `families`;
  // `numFound` receives how many.
  Status GetFamilies(int numSought, std::vector<std::unique_ptr<TGPFontFamily>>& families, int& numFound) const;

protected:
  friend struct GdipAccess;
  TGPFontCollection() = default;
  void SetNativeFontCollection(gdiplus::GpFontCollection* native) { nativeFontCollection = native; }

  gdiplus::GpFontCollection* nativeFontCollection = nullptr;
};

// The fonts installed on the system, as listed when first asked for.
class TGPInstalledFontCollection : public TGPFontCollection {
public:
  TGPInstalledFontCollection();
};

// Fonts the program adds from files or memory.
class TGPPrivateFontCollection : public TGPFontCollection {
public:
  TGPPrivateFontCollection();
  ~TGPPrivateFontCollection() override;

  Status AddFontFile(const char16_t* filename);
  Status AddMemoryFont(const void* memory, int length);
};

class TGPFont : public TGdiplusBase {
public:
  // The font selected into the device context.
  explicit TGPFont(gdiplus::HDC hdc);
  TGPFont(gdiplus::HDC hdc, const gdiplus::LOGFONTW* logfont);
  TGPFont(const TGPFontFamily* family, REAL emSize, int style = FontStyleRegular, Unit unit = UnitPoint);
  TGPFont(const char16_t* familyName, REAL emSize, int style = FontStyleRegular, Unit unit = UnitPoint,
          const TGPFontCollection* fontCollection = nullptr);
  ~TGPFont() override;

  // lfHeight is minus the em height in the graphics' device pixels.
  Status GetLogFontW(const TGPGraphics* g, gdiplus::LOGFONTW* logfontW) const;
  std::unique_ptr<TGPFont> Clone() const;
  bool IsAvailable() const { return nativeFont != nullptr; }
  int GetStyle() const;
  REAL GetSize() const;
  Unit GetUnit() const;
  // Line spacing in the graphics' page units, or in pixels at `dpi`.
  REAL GetHeight(const TGPGraphics* graphics) const;
  REAL GetHeight(REAL dpi) const;
  // A new wrapper of the font's family.
  std::unique_ptr<TGPFontFamily> GetFamily() const;

protected:
  friend struct GdipAccess;
  TGPFont(gdiplus::GpFont* native, Status status);
  void SetNativeFont(gdiplus::GpFont* native) { nativeFont = native; }

  gdiplus::GpFont* nativeFont = nullptr;
};

class TGPStringFormat : public TGdiplusBase {
public:
  explicit TGPStringFormat(int formatFlags = 0, LANGID language = 0);
  // A copy of `format` (a null format gives a wrapper with a null handle).
  explicit TGPStringFormat(const TGPStringFormat* format);
  ~TGPStringFormat() override;

  // The generic formats, created on first use and kept by the module until
  // qbGDIPOBJFinalize: callers must not free them, and changing them changes
  // them for every user. Copy one before changing it.
  static TGPStringFormat* GenericDefault();
  static TGPStringFormat* GenericTypographic();

  std::unique_ptr<TGPStringFormat> Clone() const;
  // Replaces this format by a copy of `source`.
  Status Assign(const TGPStringFormat* source);
  Status SetFormatFlags(int flags);
  int GetFormatFlags() const;
  Status SetAlignment(StringAlignment align);
  StringAlignment GetAlignment() const;
  Status SetLineAlignment(StringAlignment align);
  StringAlignment GetLineAlignment() const;
  Status SetHotkeyPrefix(HotkeyPrefix hotkeyPrefix);
  HotkeyPrefix GetHotkeyPrefix() const;
  Status SetTabStops(REAL firstTabOffset, int count, const REAL* tabStops);
  int GetTabStopCount() const;
  Status GetTabStops(int count, REAL* firstTabOffset, REAL* tabStops) const;
  Status SetDigitSubstitution(LANGID language, StringDigitSubstitute substitute);
  LANGID GetDigitSubstitutionLanguage() const;
  StringDigitSubstitute GetDigitSubstitutionMethod() const;
  Status SetTrimming(StringTrimming trimming);
  StringTrimming GetTrimming() const;
  Status SetMeasurableCharacterRanges(int rangeCount, const TCharacterRange* ranges);
  int GetMeasurableCharacterRangeCount() const;

protected:
  friend struct GdipAccess;
  TGPStringFormat(gdiplus::GpStringFormat* native, Status status);
  void SetNativeFormat(gdiplus::GpStringFormat* native) { nativeFormat = native; }

  gdiplus::GpStringFormat* nativeFormat = nullptr;
};

}  // namespace qb
