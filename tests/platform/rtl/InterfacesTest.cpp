/*
 * Checks reference-counted interfaces: GUID text conversion, lifetime through smart pointers,
 * lookup of an interface by GUID, and counting under threads. TSquare implements two of the three
 * test interfaces and adjusts a counter owned by the test, so a test sees when the object dies.
 * The lifetime tests hold their pointers in an inner block and expect the counter to be back at
 * zero after it.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/rtl/Interfaces.h"

namespace qb {
namespace {

class IShape : public IInterface {
public:
  static constexpr TGUID IID = StringToGUID("{06FD066C-726D-4BC0-811D-94150807E798}");
  virtual int Area() = 0;
};

class INamed : public IInterface {
public:
  static constexpr TGUID IID = StringToGUID("{13da72e5-e8d1-4dea-931a-8a729cb877e1}");
  virtual std::string Name() = 0;
};

class IUnrelated : public IInterface {
public:
  static constexpr TGUID IID = StringToGUID("{1E87267F-436A-4BFF-A6E9-0D03DD69F56C}");
};

class TSquare : public TInterfacedObject<IShape, INamed> {
public:
  // The counter is held by reference, so it must outlive each square built on it.
  TSquare(int side, int& alive) : FSide(side), FAlive(alive) { ++FAlive; }
  ~TSquare() override { --FAlive; }
  int Area() override { return FSide * FSide; }
  std::string Name() override { return "square"; }

private:
  int FSide;
  int& FAlive;
};

TEST(Interfaces, GuidConstantsAndText) {
  static_assert(IShape::IID.D1 == 0x06FD066C && IShape::IID.D2 == 0x726D && IShape::IID.D4[7] == 0x98);
  EXPECT_EQ(GUIDToString(INamed::IID), "{13DA72E5-E8D1-4DEA-931A-8A729CB877E1}");
  TGUID g;
  // The fourth string keeps the full 38 characters but has a digit where the last hyphen belongs,
  // so checking the length alone would accept it.
  for (const char* bad : {"", "06FD066C-726D-4BC0-811D-94150807E798", "{06FD066C-726D-4BC0-811D-94150807E79G}",
                          "{06FD066C-726D-4BC0-811D94150807E7980}", "{06FD066C-726D-4BC0-811D-94150807E798"})
    EXPECT_FALSE(TryStringToGUID(bad, g)) << bad;
  EXPECT_THROW(StringToGUID("{nope}"), EConvertError);
  EXPECT_TRUE(TryStringToGUID(GUIDToString(IShape::IID), g));
  EXPECT_EQ(g, IShape::IID);
}

TEST(Interfaces, LastReferenceFreesTheObject) {
  int alive = 0;
  {
    TIntfPtr<TSquare> square = MakeIntf<TSquare>(3, alive);
    EXPECT_EQ(square->RefCount(), 1);
    TIntfPtr<IShape> shape = square;  // conversion to an implemented interface
    EXPECT_EQ(shape->Area(), 9);
    EXPECT_EQ(square->RefCount(), 2);
    square.reset();
    EXPECT_EQ(alive, 1);  // the interface reference keeps it
    // A move hands over the reference without adding one; shape is left empty and only moved
    // releases the object at the end of the block.
    TIntfPtr<IShape> moved = std::move(shape);
    EXPECT_FALSE(shape);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST(Interfaces, QueryInterfaceByGuid) {
  int alive = 0;
  {
    TIntfPtr<IShape> shape = MakeIntf<TSquare>(2, alive);
    TIntfPtr<INamed> named;
    ASSERT_TRUE(Supports(shape, named));
    EXPECT_EQ(named->Name(), "square");
    TIntfPtr<IUnrelated> none;
    EXPECT_FALSE(Supports(shape, none));
    TIntfPtr<IInterface> base = named.Query<IInterface>();
    ASSERT_TRUE(base);
    // Starts non-null so that the check below proves a failed query clears the output pointer.
    void* raw = reinterpret_cast<void*>(1);
    EXPECT_FALSE(base->QueryInterface(IUnrelated::IID, &raw));
    EXPECT_EQ(raw, nullptr);
    shape.reset();
    named.reset();
    EXPECT_EQ(alive, 1);  // the IInterface reference still holds it
  }
  EXPECT_EQ(alive, 0);
}

TEST(Interfaces, CountIsSafeAcrossThreads) {
  int alive = 0;
  auto shared = MakeIntf<TSquare>(1, alive);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([shared] {
      for (int i = 0; i < 10000; ++i) {
        TIntfPtr<IShape> copy = shared;
        (void)copy->Area();
      }
    });
  // Each thread drops its captured copy as it ends, so after the joins shared holds the only
  // reference.
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared->RefCount(), 1);
  shared.reset();
  EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace qb
