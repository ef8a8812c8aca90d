/*
 * Pins down the text forms that number parsing accepts and the ones that formatting writes, for
 * double, float and int. Parsing is checked from both sides: accepted texts must give the exact
 * value, and rejected ones must return false and leave the output variable as it was. The last
 * test joins the two directions by parsing back what was formatted, under a locale whose decimal
 * separator may be a comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/rtl/Conversions.h"
#include "platform/rtl/SysUtils.h"

namespace qb {
namespace {

TEST(Conversions, AcceptedNumberTexts) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1", 1},           {"-.5", -0.5},       {"5.", 5},         {"+1e3", 1000},
      {" 2.5E-2 ", 0.025}, {"007", 7},          {"1e+2", 100},     {"-0", -0.0},
      {"0.1", 0.1},       {"1e-400", 0},       {"123456789.125", 123456789.125},
      {"1E0010", 1e10},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_TRUE(TryStrToFloat(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // -0.0 == 0.0 holds, so the table cannot see the sign of a zero; signbit can. The text
  // underflows to zero and must still keep its minus.
  double negativeZero = 1;
  ASSERT_TRUE(TryStrToFloat("-1e-999", negativeZero));
  EXPECT_TRUE(std::signbit(negativeZero));
}

TEST(Conversions, RejectedTextsLeaveTheValue) {
  // Overflow (1e400) is an error, while underflow (1e-400 above) is accepted as zero.
  for (const char* text : {"", " ", ".", "e5", "1e", "1e+", "1,5", "0x1p3", "inf", "-inf", "nan",
                           "INF", "1 2", "1\t", "\t1", "--1", "+-1", "1..2", "1e5.5", "1e400", "1f", "$10"}) {
    double v = 42;
    EXPECT_FALSE(TryStrToFloat(text, v)) << '[' << text << ']';
    EXPECT_EQ(v, 42) << text;
  }
  float f = 3;
  EXPECT_FALSE(TryStrToFloat("1e39", f));  // beyond single range
  EXPECT_EQ(f, 3);
  EXPECT_TRUE(TryStrToFloat("1e-50", f));  // underflow reads as zero
  EXPECT_EQ(f, 0);
  EXPECT_TRUE(TryStrToFloat("0.1", f));
  EXPECT_EQ(f, 0.1f);
  try {
    StrToFloat("abc");
    // Reached only when the call returns without throwing.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid floating point value");
  }
  EXPECT_EQ(StrToFloatDef("x", 2.5), 2.5);
}

// Decimal with one optional sign, or hexadecimal after "$" or "0x"; a second
// sign anywhere is no integer.
TEST(Conversions, IntegerTextsInThePlatformsForms) {
  // Hexadecimal digits fill the 32-bit pattern, so $FFFFFFFF is -1. A sign may stand before the
  // prefix (-$10) but not after it ($-5), and a space may lead but not trail.
  const struct {
    const char* text;
    int value;
  } accepted[] = {
      {"0", 0},       {"-12", -12},  {"+7", 7},          {" 42", 42},          {"$ff", 255},
      {"0x1F", 31},   {"-$10", -16}, {"$FFFFFFFF", -1},  {"-2147483648", INT32_MIN},
  };
  for (const auto& c : accepted) {
    int v = 99;
    EXPECT_TRUE(TryStrToInt(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  for (const char* text : {"", "-", "$", "--5", "+-5", "-+5", "$-5", "0x-5", "0x+5", "5 ", "1.5", "2147483648",
                           "12a"}) {
    int v = 99;
    EXPECT_FALSE(TryStrToInt(text, v)) << '[' << text << ']';
    EXPECT_EQ(v, 99) << text;
  }
  EXPECT_EQ(StrToIntDef("--5", 3), 3);
  try {
    StrToInt("x1");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x1' is not a valid integer value");
  }
}

TEST(Conversions, FloatToStrWritesShortestPlatformText) {
  // The cases sit on both sides of the switch to exponent form: 1e14 is written out but 1e15 is
  // not, and 0.00001 is but 0.000001 is not. Negative zero loses its sign.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},          {-0.0, "0"},         {1.5, "1.5"},          {-0.25, "-0.25"},
      {100, "100"},      {0.1, "0.1"},        {1e14, "100000000000000"}, {1e15, "1E15"},
      {1.25e-7, "1.25E-7"}, {0.00001, "0.00001"}, {0.000001, "1E-6"}, {123.456, "123.456"},
      {-1e300, "-1E300"}, {1.0 / 3, "0.3333333333333333"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text);
  // Floats need the shortest text that identifies a single; widened to double, 0.1f would read
  // 0.10000000149011612.
  EXPECT_EQ(FloatToStr(0.1f), "0.1");
  EXPECT_EQ(FloatToStr(1.0f / 3), "0.33333334");
}

TEST(Conversions, FormattingReadsBackExactlyInEveryLocale) {
  // A locale with a decimal comma must change nothing (when one is installed).
  const char* saved = std::setlocale(LC_ALL, nullptr);
  // A later setlocale call may overwrite the string it returned, so the name is copied.
  const std::string savedLocale = saved ? saved : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  // The fixed seed makes every run test the same numbers.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t bits = rng();
    double d;
    static_assert(sizeof d == sizeof bits);
    // Random bit patterns reach the whole exponent range, subnormals included; infinities and NaNs
    // are skipped because their texts are not accepted back.
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    double back = 0;
    ASSERT_TRUE(TryStrToFloat(FloatToStr(d), back)) << FloatToStr(d);
    ASSERT_EQ(back, d) << FloatToStr(d);
    // Gives floats from -1000 to about 1006, mostly with long fractions.
    const float f = static_cast<float>(rng() % 2000000) / 997.0f - 1000.0f;
    float fb = 0;
    ASSERT_TRUE(TryStrToFloat(FloatToStr(f), fb));
    ASSERT_EQ(fb, f);
  }
  // Messages carry numbers in the same text.
  EXPECT_EQ(Format("%d of %s: %g", 3, "x", 1234567.5), "3 of x: 1234567.5");
  // C's own %g would write -2.5e-07 here.
  EXPECT_EQ(Format("%g %g", 0.1f, -2.5e-7), "0.1 -2.5E-7");
  std::setlocale(LC_ALL, savedLocale.c_str());
}

}  // namespace
}  // namespace qb
