#include "containers/link1.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace diffci {

namespace {

using Point = std::pair<int, int>;

std::vector<Point> points_of(const PointList& list) {
  std::vector<Point> points;
  for (const PointNode* node = list.first(); node != nullptr;
       node = node->next) {
    points.emplace_back(node->x1, node->x2);
  }
  return points;
}

// The invariants every operation keeps: count matches the chain, tail is
// its last node, the cursor is on a node of a non-empty list and previous
// is the node before it.
void expect_consistent(const PointList& list) {
  int reachable = 0;
  const PointNode* last = nullptr;
  bool cursor_found = list.current() == nullptr;
  const PointNode* before = nullptr;
  for (const PointNode* node = list.first(); node != nullptr;
       node = node->next) {
    ++reachable;
    last = node;
    if (node == list.current()) {
      cursor_found = true;
      EXPECT_EQ(list.before_current(), before);
    }
    before = node;
  }
  EXPECT_EQ(list.size(), reachable);
  EXPECT_EQ(list.last(), last);
  EXPECT_TRUE(cursor_found);
  EXPECT_EQ(list.current() != nullptr, list.size() != 0);
  EXPECT_EQ(list.cursor_valid(), list.size() != 0);
}

TEST(NodeChainTest, PushInsertFindPopAndClear) {
  PointNode* head = nullptr;
  EXPECT_EQ(find_point(head, 0, 0), nullptr);

  push_front(head, 1, 1, 0.5);
  push_front(head, 0, 0, 0.25);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->x1, 0);
  EXPECT_EQ(head->value, 0.25);
  insert_after(head, 7, 3, -1.0);
  insert_after(head->next->next, 2, 9, 4.0);  // after the last node

  // Order: (0,0), (7,3), (1,1), (2,9).
  PointNode* found = find_point(head, 1, 1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->value, 0.5);
  EXPECT_EQ(found, head->next->next);
  EXPECT_EQ(find_point(head, 2, 9)->next, nullptr);
  // Both coordinates must match.
  EXPECT_EQ(find_point(head, 1, 3), nullptr);
  EXPECT_EQ(find_point(head, 3, 7), nullptr);
  // The search starts at the node it is given.
  EXPECT_EQ(find_point(head->next, 0, 0), nullptr);

  set_chain_values(head->next, 8.0);
  EXPECT_EQ(head->value, 0.25);
  for (PointNode* node = head->next; node != nullptr; node = node->next) {
    EXPECT_EQ(node->value, 8.0);
  }

  pop_front(head);
  EXPECT_EQ(head->x1, 7);
  EXPECT_EQ(head->x2, 3);
  clear_chain(head);
  EXPECT_EQ(head, nullptr);
  clear_chain(head);  // an empty chain stays empty
  EXPECT_EQ(head, nullptr);
}

TEST(PointListTest, EmptyList) {
  PointList list;
  EXPECT_EQ(list.size(), 0);
  EXPECT_EQ(list.first(), nullptr);
  EXPECT_EQ(list.last(), nullptr);
  EXPECT_FALSE(list.contains(0, 0));
  EXPECT_FALSE(list.cursor_valid());
  list.rewind();
  EXPECT_EQ(list.current(), nullptr);
  EXPECT_EQ(list.before_current(), nullptr);
  list.set_all_values(1.0);  // nothing to set
  EXPECT_EQ(list.size(), 0);
}

TEST(PointListTest, FirstInsertIsHeadTailAndCursor) {
  PointList list;
  list.insert(3, 4, -0.5);
  EXPECT_EQ(list.size(), 1);
  ASSERT_NE(list.first(), nullptr);
  EXPECT_EQ(list.first(), list.last());
  EXPECT_EQ(list.current(), list.first());
  EXPECT_EQ(list.before_current(), nullptr);
  EXPECT_TRUE(list.cursor_valid());
  EXPECT_TRUE(list.contains(3, 4));
  EXPECT_FALSE(list.contains(4, 3));
  EXPECT_EQ(list.value_at_cursor(), -0.5);
}

TEST(PointListTest, PresentPointChangesNothing) {
  PointList list;
  list.insert(0, 0, 1.0);
  list.insert(0, 1, 2.0);
  list.insert(1, 0, 3.0);
  list.rewind();
  const PointNode* cursor = list.current();
  const PointNode* previous = list.before_current();

  list.insert(0, 1, 99.0);
  EXPECT_EQ(list.size(), 3);
  EXPECT_EQ(list.current(), cursor);
  EXPECT_EQ(list.before_current(), previous);
  EXPECT_EQ(list.first()->next->value, 2.0);
  EXPECT_EQ(points_of(list), (std::vector<Point>{{0, 0}, {0, 1}, {1, 0}}));
  expect_consistent(list);
}

TEST(PointListTest, FreshInsertionsAppendInCallOrder) {
  PointList list;
  list.insert(0, 0, 0.1);
  list.insert(0, 1, 0.2);
  list.insert(1, 0, 0.3);
  EXPECT_EQ(points_of(list), (std::vector<Point>{{0, 0}, {0, 1}, {1, 0}}));
  EXPECT_EQ(list.current(), list.last());
  EXPECT_EQ(list.before_current(), list.first()->next);
  expect_consistent(list);

  list.set_all_values(-0.9995);
  for (const PointNode* node = list.first(); node != nullptr;
       node = node->next) {
    EXPECT_EQ(node->value, -0.9995);
  }
  list.rewind();
  EXPECT_EQ(list.current(), list.first());
  EXPECT_EQ(list.before_current(), nullptr);
  EXPECT_EQ(list.value_at_cursor(), -0.9995);
}

TEST(PointListTest, InsertAfterRewindGoesBehindTheHead) {
  PointList list;
  list.insert(0, 0, 0.0);
  list.insert(0, 1, 0.0);
  const PointNode* tail = list.last();
  list.rewind();
  list.insert(5, 5, 0.0);
  EXPECT_EQ(points_of(list), (std::vector<Point>{{0, 0}, {5, 5}, {0, 1}}));
  EXPECT_EQ(list.current()->x1, 5);
  EXPECT_EQ(list.current()->x2, 5);
  EXPECT_EQ(list.before_current(), list.first());
  EXPECT_EQ(list.last(), tail);
  expect_consistent(list);

  // The cursor stays on the newest node, so the next points follow it and
  // all go in front of the old tail.
  list.insert(6, 6, 0.0);
  list.insert(7, 7, 0.0);
  EXPECT_EQ(points_of(list),
            (std::vector<Point>{{0, 0}, {5, 5}, {6, 6}, {7, 7}, {0, 1}}));
  EXPECT_EQ(list.last(), tail);
  EXPECT_EQ(list.before_current()->x1, 6);
  expect_consistent(list);

  // On a single-node list the rewound cursor is the tail: appending.
  PointList single;
  single.insert(1, 1, 0.0);
  single.rewind();
  single.insert(2, 2, 0.0);
  EXPECT_EQ(points_of(single), (std::vector<Point>{{1, 1}, {2, 2}}));
  EXPECT_EQ(single.last()->x1, 2);
  expect_consistent(single);
}

// A region as the recording step stores it: every cell of a lattice in scan
// order, each once, then the delta of the list.
TEST(PointListTest, RecordsARegionInScanOrder) {
  PointList list;
  std::vector<Point> expected;
  for (int x1 = 0; x1 <= 12; ++x1) {
    for (int x2 = 0; x2 <= 9; ++x2) {
      if ((x1 + x2) % 3 == 0) continue;
      list.insert(x1, x2, 0.0);
      list.insert(x1, x2, 1.0);  // a repeat is ignored
      expected.emplace_back(x1, x2);
    }
  }
  list.set_all_values(-0.0005);
  EXPECT_EQ(points_of(list), expected);
  expect_consistent(list);
  for (int x1 = 0; x1 <= 12; ++x1) {
    for (int x2 = 0; x2 <= 9; ++x2) {
      EXPECT_EQ(list.contains(x1, x2), (x1 + x2) % 3 != 0) << x1 << "," << x2;
    }
  }
  list.rewind();
  EXPECT_EQ(list.value_at_cursor(), -0.0005);
}

// Ownership: the leak checker of the sanitizer build reports any node that
// the destruction of a list, or of the whole array, leaves behind.
TEST(PointListTest, DestroyingTheArrayFreesEveryNode) {
  constexpr int LISTS = 1000;
  std::unique_ptr<PointList[]> lists(new PointList[LISTS]);
  for (int k = 0; k < LISTS; ++k) {
    for (int cell = 0; cell < k % 17; ++cell) {
      lists[k].insert(cell / 4, cell % 4, 0.0);
    }
    lists[k].set_all_values(k);
  }
  EXPECT_EQ(lists[16].size(), 16);
  EXPECT_EQ(lists[17].size(), 0);
  lists.reset();
}

}  // namespace

}  // namespace diffci
