// The record guard: release hands the record on, every way out of a scope frees it once, and a
// move carries the ownership over without freeing twice.
#include <gtest/gtest.h>

#include <utility>

#include "TestSupport.h"
#include "core/CompactMatrix.h"
#include "core/Owned.h"

namespace {

// A record in the Init/Free convention that counts its live storage.
int live = 0;

struct Record {
  int* storage = nullptr;
};

int InitRecord(Record* r, int value) {
  r->storage = new int(value);
  ++live;
  return 0;
}

void FreeRecord(Record* r) {
  if (r->storage == nullptr) return;
  delete r->storage;
  r->storage = nullptr;
  --live;
}

using OwnedRecord = Owned<Record, FreeRecord>;

// Leaves by an early return for a negative value, after the guard took its record.
int Use(int value, Record* out) {
  OwnedRecord r;
  if (InitRecord(r.get(), value) != 0) return 1;
  if (value < 0) return 2;
  *out = r.release();
  return 0;
}

class OwnedTest : public testing::Test {
 protected:
  void SetUp() override { live = 0; }
  void TearDown() override { EXPECT_EQ(live, 0); }
};

}  // namespace

TEST_F(OwnedTest, EarlyReturnFreesAndReleaseHandsOn) {
  Record out;
  EXPECT_EQ(Use(-1, &out), 2);
  EXPECT_EQ(live, 0);
  EXPECT_EQ(out.storage, nullptr);

  EXPECT_EQ(Use(7, &out), 0);
  ASSERT_EQ(live, 1);
  ASSERT_NE(out.storage, nullptr);
  EXPECT_EQ(*out.storage, 7);
  FreeRecord(&out);
}

TEST_F(OwnedTest, ReleasedGuardHoldsAFreshRecordItMayOwnAgain) {
  OwnedRecord r;
  InitRecord(r.get(), 1);
  Record first = r.release();
  EXPECT_EQ(r->storage, nullptr);
  InitRecord(r.get(), 2);
  EXPECT_EQ(live, 2);
  FreeRecord(&first);
  // r frees the second record when it leaves the scope; TearDown checks.
}

TEST_F(OwnedTest, MoveCarriesOwnershipOnce) {
  OwnedRecord a;
  InitRecord(a.get(), 3);
  const int* storage = a->storage;
  OwnedRecord b(std::move(a));
  EXPECT_EQ(a->storage, nullptr);
  EXPECT_EQ(b->storage, storage);
  EXPECT_EQ(live, 1);

  // Assignment frees what the target held before taking the other's record.
  OwnedRecord c;
  InitRecord(c.get(), 4);
  c = std::move(b);
  EXPECT_EQ(live, 1);
  EXPECT_EQ(c->storage, storage);
  EXPECT_EQ(*c->storage, 3);
  c = std::move(c);
  EXPECT_EQ(live, 1);
}

TEST_F(OwnedTest, TakesOverAnInitialisedRecord) {
  Record r;
  InitRecord(&r, 5);
  {
    OwnedRecord owner(r);
    EXPECT_EQ(*owner->storage, 5);
  }
  EXPECT_EQ(live, 0);
}

// A compact matrix whose Init fails part-way still holds its name buffer: the guard releases it
// (the leak checker of the sanitizer build would see it otherwise).
TEST_F(OwnedTest, FreesARealRecordWhoseInitFailed) {
  Owned<CompactMatrixType, FreeCompactMatrix> m;
  m->Ni = 1u << 20;
  m->Nj = 1u << 20;  // more elements than a compact matrix can count
  EXPECT_NE(Quietly([&] { return InitCompactMatrix(m.get()); }), 0);
}

// Scratch arrays: only a failed allocation gives null, also for no elements, and calloc zeroes.
TEST(OwnedScratch, EmptyRequestsGetRoomAndCallocZeroes) {
  EXPECT_NE(MallocArray<double>(0), nullptr);
  EXPECT_NE(CallocArray<int>(0), nullptr);
  auto zeroed = CallocArray<double>(1000);
  ASSERT_NE(zeroed, nullptr);
  for (size_t k = 0; k < 1000; ++k) ASSERT_EQ(zeroed[k], 0.0) << k;
}
