#include "containers/bound_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace diffci {

namespace {

// Keys in order, with the x1 field of each node (used here as the number of
// the insertion), and a check of the links and the ordering on the way.
void in_order(const BoundNode* node, const BoundNode* parent,
              std::vector<std::pair<double, int>>* out) {
  if (node == nullptr) return;
  EXPECT_EQ(node->parent, parent);
  if (node->left != nullptr) {
    EXPECT_LT(node->left->key, node->key);
  }
  if (node->right != nullptr) {
    EXPECT_GE(node->right->key, node->key);
  }
  in_order(node->left, node, out);
  out->emplace_back(node->key, node->x1);
  in_order(node->right, node, out);
}

// The length of the path that takes the left link where there is one; the
// height when every node has at most one child.
int height(const BoundNode* node) {
  int h = 0;
  for (; node != nullptr; node = node->left != nullptr ? node->left : node->right) {
    ++h;
  }
  return h;
}

TEST(BoundTreeTest, FirstInsertIsTheRoot) {
  BoundNode* root = nullptr;
  tree_insert(root, 3, 7, -0.25);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->x1, 3);
  EXPECT_EQ(root->x2, 7);
  EXPECT_EQ(root->key, -0.25);
  EXPECT_EQ(root->parent, nullptr);
  EXPECT_EQ(root->left, nullptr);
  EXPECT_EQ(root->right, nullptr);

  // A single node is both extremes, and the walks leave it in place.
  BoundNode* walk = root;
  EXPECT_EQ(leftmost(walk), root);
  EXPECT_EQ(walk, root);
  EXPECT_EQ(rightmost(walk), root);
  EXPECT_EQ(walk, root);

  destroy_tree(root);
  EXPECT_EQ(root, nullptr);
  destroy_tree(root);  // the empty tree
  EXPECT_EQ(root, nullptr);
}

TEST(BoundTreeTest, RisingKeysChainRightFallingKeysChainLeft) {
  BoundNode* root = nullptr;
  for (double key : {-0.5, -0.4, -0.3}) tree_insert(root, 0, 0, key);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->left, nullptr);
  ASSERT_NE(root->right, nullptr);
  EXPECT_EQ(root->right->left, nullptr);
  ASSERT_NE(root->right->right, nullptr);
  EXPECT_EQ(root->right->right->parent, root->right);
  BoundNode* walk = root;
  EXPECT_EQ(leftmost(walk)->key, -0.5);
  walk = root;
  BoundNode* top = rightmost(walk);
  EXPECT_EQ(top->key, -0.3);
  EXPECT_EQ(walk, top);  // the walking pointer has moved
  EXPECT_EQ(root->key, -0.5);
  destroy_tree(root);
  EXPECT_EQ(root, nullptr);

  for (double key : {0.3, 0.2, 0.1}) tree_insert(root, 0, 0, key);
  EXPECT_EQ(root->right, nullptr);
  ASSERT_NE(root->left, nullptr);
  ASSERT_NE(root->left->left, nullptr);
  EXPECT_EQ(root->left->right, nullptr);
  walk = root;
  BoundNode* bottom = leftmost(walk);
  EXPECT_EQ(bottom->key, 0.1);
  EXPECT_EQ(walk, bottom);
  walk = root;
  EXPECT_EQ(rightmost(walk)->key, 0.3);
  destroy_tree(root);
  EXPECT_EQ(root, nullptr);
}

TEST(BoundTreeTest, EqualAndUnorderedKeysGoRight) {
  BoundNode* root = nullptr;
  tree_insert(root, 1, 0, 0.5);
  tree_insert(root, 2, 0, 0.5);
  ASSERT_NE(root->right, nullptr);
  EXPECT_EQ(root->left, nullptr);
  EXPECT_EQ(root->right->x1, 2);
  BoundNode* walk = root;
  EXPECT_EQ(rightmost(walk)->x1, 2);  // the later of the equal largest keys
  walk = root;
  EXPECT_EQ(leftmost(walk)->x1, 1);

  // Nothing compares smaller against NaN, nor NaN against anything.
  tree_insert(root, 3, 0, std::nan(""));
  EXPECT_EQ(root->right->right->x1, 3);
  destroy_tree(root);

  tree_insert(root, 4, 0, std::nan(""));
  tree_insert(root, 5, 0, -1.0);
  EXPECT_EQ(root->left, nullptr);
  EXPECT_EQ(root->right->x1, 5);
  destroy_tree(root);
  EXPECT_EQ(root, nullptr);
}

// Whatever the order of insertion, the in-order walk is the keys sorted,
// equal keys in the order they came, and the extremes are its ends.
TEST(BoundTreeTest, InOrderWalkIsAStableSort) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 50; ++trial) {
    const int size = 1 + trial * 7;
    std::vector<std::pair<double, int>> keys;
    BoundNode* root = nullptr;
    for (int i = 0; i < size; ++i) {
      const double key = static_cast<int>(rng() % 21) / 10.0 - 1.0;
      keys.emplace_back(key, i);
      tree_insert(root, i, 0, key);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const std::pair<double, int>& a,
                        const std::pair<double, int>& b) {
                       return a.first < b.first;
                     });
    std::vector<std::pair<double, int>> walked;
    in_order(root, nullptr, &walked);
    EXPECT_EQ(walked, keys);

    BoundNode* walk = root;
    EXPECT_EQ(rightmost(walk)->x1, keys.back().second);
    walk = root;
    EXPECT_EQ(leftmost(walk)->x1, keys.front().second);
    destroy_tree(root);
    EXPECT_EQ(root, nullptr);
  }
}

// The report's worst case: every delta accepts the outcome directly and
// through its mirror, 2000 keys, rising negatives and falling positives.
// Each key lies between all earlier negatives and all earlier positives, so
// the tree is one zigzag chain and destruction recurses 2000 deep.
TEST(BoundTreeTest, TheDeepestTreeOfAnOutcome) {
  BoundNode* root = nullptr;
  for (int k = 0; k < 1000; ++k) {
    const double delta = -(1999 - 2 * k) / 2000.0;
    tree_insert(root, 0, 0, delta);
    tree_insert(root, 9, 9, -delta);
  }
  EXPECT_EQ(height(root), 2000);
  std::vector<std::pair<double, int>> walked;
  in_order(root, nullptr, &walked);
  EXPECT_EQ(walked.size(), 2000u);
  BoundNode* walk = root;
  EXPECT_EQ(rightmost(walk)->key, 0.9995);
  walk = root;
  EXPECT_EQ(leftmost(walk)->key, -0.9995);
  EXPECT_EQ(root->key, -0.9995);
  // The leak checker of the sanitizer build sees any node left behind.
  destroy_tree(root);
  EXPECT_EQ(root, nullptr);
}

}  // namespace

}  // namespace diffci
