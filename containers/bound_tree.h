#ifndef CONTAINERS_BOUND_TREE_H_
#define CONTAINERS_BOUND_TREE_H_

namespace diffci {

// A node of an unbalanced binary search tree keyed by a double. Keys smaller
// than a node's key go left; equal keys (and unordered ones) go right.
struct BoundNode {
  int x1;
  int x2;
  double key;
  BoundNode* left;
  BoundNode* right;
  BoundNode* parent;
};

// The tree is its root pointer (null when empty); it owns its nodes.
void tree_insert(BoundNode*& root, int x1, int x2, double key);
// Follow left (right) links from `node` to the end, move `node` there and
// return it. `node` must not be null.
BoundNode* leftmost(BoundNode*& node);
BoundNode* rightmost(BoundNode*& node);
// Frees every node, post-order, and leaves `root` null.
void destroy_tree(BoundNode*& root);

}  // namespace diffci

#endif  // CONTAINERS_BOUND_TREE_H_
