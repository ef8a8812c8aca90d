/*
 * Checks small helpers by comparing their results with known values and with each other. Many
 * tests walk a table of inputs and expected outputs. MD5 is first held against published vectors
 * and then serves as the reference for stream and file digests and as the key of the digest map.
 * Ownership in the object list is watched from outside, through a counter that each test item
 * raises when built and lowers when destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <vector>

#include "corelib/qbCoreUtils.h"
#include "support/TestSupport.h"

namespace qb {
namespace {

using Pieces = std::vector<std::string>;

TEST(CoreUtils, ChoicesAndLimits) {
  EXPECT_EQ(qbIfInt(true, 1, 2), 1);
  EXPECT_EQ(qbIfReal(false, 1.5, 2.5), 2.5);
  EXPECT_EQ(qbIfStr(false, "a", "b"), "b");
  EXPECT_EQ(qbLimit(1.5f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(qbLimit(-2.0f, 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(qbLimit(0.25f, 0.0f, 1.0f), 0.25f);
  // Comparisons with NaN are all false, so plain limiting could let it through; here the lower
  // bound is the answer.
  EXPECT_EQ(qbLimit(std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(qbLimit(300, 0, 255), 255);
  EXPECT_EQ(qbLimit(-1, 0, 255), 0);
  // The shortest text that names the float is expected, not its widened value 0.100000001.
  EXPECT_EQ(qbFloatToStr(0.1f), "0.1");
  EXPECT_EQ(qbFloatToStr(-12.5), "-12.5");
  EXPECT_EQ(qbFloatToStr(3), "3");
}

TEST(CoreUtils, ToStringListDropsEmptyPieces) {
  EXPECT_EQ(qbToStringList("en-US,fr", ',')->ToVector(), (Pieces{"en-US", "fr"}));
  EXPECT_EQ(qbToStringList(",a,,b,", ',')->ToVector(), (Pieces{"a", "b"}));
  // Two spaces in a row enclose an empty piece, which is dropped, so readers need not test for it.
  EXPECT_EQ(qbToStringList("underline  overline", ' ')->ToVector(), (Pieces{"underline", "overline"}));
  EXPECT_EQ(qbToStringList(" a b ", ',')->ToVector(), (Pieces{" a b "}));  // not trimmed
  EXPECT_EQ(qbToStringList("", ' ')->Count(), 0);
  EXPECT_FALSE(qbToStringList("b,a", ',')->Sorted());  // order kept
}

TEST(CoreUtils, NormalizeScientificNotationSplitsRunTogetherNumbers) {
  // A sign starts a new number unless it follows the exponent's "e", and so does a dot when the
  // number already has one or is in its exponent. Thus "1e-3-2.5.5" gives 1e-3, -2.5 and .5. After
  // a unit, a hyphen splits before a digit, as in "2ex-1", but "-moz-x" stays whole.
  const struct {
    const char* text;
    const char* normal;
  } cases[] = {
      {"1e-3-2.5.5", "1e-3 -2.5 .5"},
      {"1,2 3", "1 2 3"},
      {"-.5e+2", "-.5e+2"},
      {"  10   20\n\t30  ", "10 20 30"},
      {"10-20+30", "10 -20 +30"},
      {"1E+5.5", "1E+5 .5"},
      {".5.5.5", ".5 .5 .5"},
      {"10px-5px 1em 2ex-1", "10px -5px 1em 2ex -1"},
      {"50%-3", "50% -3"},
      {"-moz-x", "-moz-x"},
      {"1e", "1e"},
      {"", ""},
      {" , ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qbNormalizeScientificNotation(c.text), c.normal) << c.text;
    // What the number-list readers do with it: split at spaces, read each piece.
    for (const auto& piece : qbToStringList(qbNormalizeScientificNotation(c.text), ' ')->ToVector())
      EXPECT_FALSE(piece.empty());
  }
}

TEST(CoreUtils, MD5MatchesTheRfc1321Vectors) {
  const struct {
    const char* text;
    const char* digest;
  } vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& v : vectors) EXPECT_EQ(qbMD5String(v.text), v.digest) << v.text;
  EXPECT_EQ(qbMD5String(std::string("\0\xff", 2)), qbMD5String(std::string("\0\xff", 2)));
  // The explicit length keeps the zero byte in the string; hashing must go by length and not stop
  // there.
  EXPECT_NE(qbMD5String(std::string("\0", 1)), qbMD5String(""));
}

TEST(CoreUtils, MD5OfStreamsAndFilesCoversAllBytesAndKeepsThePosition) {
  // Larger than one read buffer, so the digest is built in pieces.
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
  TStringStream s(big);
  s.SetPosition(s.Size());  // as after a graphic saved itself into it
  // With the position at the end, hashing from there on would give the digest of no bytes at all.
  EXPECT_EQ(qbMD5Stream(s), qbMD5String(big));
  EXPECT_EQ(s.Position(), s.Size());
  // Also from the middle: the digest covers the bytes before position 5, and the position is put
  // back to 5 instead of the start or the end.
  s.SetPosition(5);
  EXPECT_EQ(qbMD5Stream(s), qbMD5String(big));
  EXPECT_EQ(s.Position(), 5);

  const std::string path = (test::ScratchDir("corelib_md5") / "big.bin").string();
  {
    // The enclosing block closes the file, so all bytes are written out before it is hashed.
    std::ofstream f(path, std::ios::binary);
    f.write(big.data(), static_cast<std::streamsize>(big.size()));
  }
  EXPECT_EQ(qbMD5File(path), qbMD5String(big));
  EXPECT_THROW(qbMD5File(path + ".absent"), EFOpenError);
}

TEST(CoreUtils, Base64Vectors) {
  // RFC 4648 test vectors, both ways.
  const struct {
    const char* plain;
    const char* encoded;
  } vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    EXPECT_EQ(qbBase64Encode(v.plain), v.encoded);
    EXPECT_EQ(qbBase64Decode(v.encoded), v.plain);
  }
  EXPECT_EQ(qbBase64Decode("Zm9v\r\nYmE"), "fooba");  // line break, no padding
  EXPECT_EQ(qbBase64Decode(" Zm 9v YmFy "), "foobar");
  EXPECT_EQ(qbBase64Decode("Zg==Zm9v"), "f");  // padding ends the data
  EXPECT_EQ(qbBase64Decode("Z"), "");          // a lone group carries no byte
  // A character outside the alphabet is skipped and does not end the data, unlike "=".
  EXPECT_EQ(qbBase64Decode("Zm9v*YmFy"), "foobar");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(qbBase64Encode(all).substr(0, 8), "AAECAwQF");
  // 256 bytes are 85 groups of three and one byte over, so the round trip includes padding.
  EXPECT_EQ(qbBase64Decode(qbBase64Encode(all)), all);
  // Every byte value as input: only alphabet characters before the '=' count.
  EXPECT_EQ(qbBase64Decode(all), qbBase64Decode("+/0123456789"));
  // In byte order, "+", "/" and the ten digits come before "=". These 12 characters make 9 bytes.
  EXPECT_EQ(qbBase64Decode(all).size(), 9u);
}

struct TCounted {
  // Holds a reference to the test's counter, which must outlive the item. The destructor below is
  // virtual because the list frees derived items through a TCounted pointer.
  explicit TCounted(int& alive, int id = 0) : FAlive(alive), FId(id) { ++FAlive; }
  virtual ~TCounted() { --FAlive; }
  int& FAlive;
  int FId;
};
struct TDerivedCounted : TCounted {
  using TCounted::TCounted;
};

TEST(CoreUtils, OwnObjListFreesWhatItOwns) {
  int alive = 0;
  {
    TqbOwnObjList<TCounted> list;
    list.Add(new TCounted(alive, 1));
    list.Add(std::make_unique<TCounted>(alive, 3));
    list.Insert(1, new TCounted(alive, 2));
    // New builds the item inside the list and returns a plain pointer; the list remains the owner.
    TDerivedCounted* derived = list.New<TDerivedCounted>(alive, 4);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.GetItem(1)->FId, 2);
    EXPECT_EQ(list.IndexOf(derived), 3);
    EXPECT_THROW(list.GetItem(4), EListError);
    // With four items, an insert position may run from 0 to 4.
    EXPECT_THROW(list.Insert(6, nullptr), EListError);
    EXPECT_THROW(list.Insert(-1, std::make_unique<TCounted>(alive, 9)), EListError);
    EXPECT_EQ(alive, 4);  // an item refused at a bad index is freed, not leaked
    list.Delete(0);
    EXPECT_EQ(alive, 3);
    // Extract hands the item over without freeing it. The list held 2, 3 and 4; now 3 and 4
    // remain, which puts `derived` at index 1.
    std::unique_ptr<TCounted> taken = list.Extract(0);
    EXPECT_EQ(taken->FId, 2);
    EXPECT_EQ(list.Remove(derived), 1);
    EXPECT_EQ(alive, 2);  // `taken` and the one left in the list
    // Left in the list on purpose, so that its destructor has something to free.
    list.Add(new TCounted(alive, 5));
  }
  EXPECT_EQ(alive, 0);

  TCounted a(alive, 1), b(alive, 2);
  {
    TqbOwnObjList<TCounted> links(false);
    links.Add(&a);
    links.Add(&b);
    links.Delete(0);
    // Extract returns an owning pointer, which a list that merely links to its items cannot give;
    // here it would later delete an object on the stack.
    EXPECT_THROW(links.Extract(0), EListError);
    links.Add(&a);
    links.Clear();
    links.Add(&b);
  }
  EXPECT_EQ(alive, 2);  // a list that does not own its items never frees them
}

TEST(CoreUtils, DataHashMapFindsByDigest) {
  TqbDataHashMap map;
  EXPECT_EQ(map.FindPicture("x"), -1);
  const std::string a = qbMD5String("picture a");
  const std::string b = qbMD5String("picture b");
  // Answers the entry's position, counted from 0. The caller's own number, 10 here, is read
  // separately with GetData.
  EXPECT_EQ(map.AddPicture(a, 10), 0);
  EXPECT_EQ(map.AddPicture(b, 20), 1);
  EXPECT_EQ(map.AddPicture(a, 30), 2);  // a repeated digest keeps answering its first entry
  EXPECT_EQ(map.Count(), 3);
  EXPECT_EQ(map.FindPicture(a), 0);
  EXPECT_EQ(map.FindPicture(b), 1);
  EXPECT_EQ(map.GetData(map.FindPicture(b)), 20);
  EXPECT_EQ(map.GetData(2), 30);
  EXPECT_EQ(map.FindPicture(qbMD5String("picture c")), -1);
  EXPECT_THROW(map.GetData(3), EListError);
  // Many entries make the map grow. Each datum sits three positions after its own value, so 4321
  // is found only if digest, position and data stay together.
  for (int i = 0; i < 5000; ++i) map.AddPicture(qbMD5String(std::to_string(i)), i);
  EXPECT_EQ(map.GetData(map.FindPicture(qbMD5String("4321"))), 4321);
  map.Clear();
  EXPECT_EQ(map.FindPicture(a), -1);
}

TEST(CoreUtils, ThreadSynchronizeRunsOnTheMainThread) {
  bool onMain = false;
  qbThreadSynchronize([&] { onMain = IsMainThread(); });  // main thread: at once
  EXPECT_TRUE(onMain);
  // The worker's call is carried out when the main thread runs CheckSynchronize, so the loop must
  // come before join; joining first would leave the call with nobody to run it. Were it run on the
  // worker itself, false would be stored and the loop would not end.
  std::atomic<bool> workerSawMain{false};
  std::thread worker([&] { qbThreadSynchronize([&] { workerSawMain.store(IsMainThread()); }); });
  while (!workerSawMain.load()) CheckSynchronize(10);
  worker.join();
  EXPECT_TRUE(workerSawMain.load());
}

}  // namespace
}  // namespace qb
