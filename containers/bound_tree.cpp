#include "containers/bound_tree.h"

#include <cassert>

namespace diffci {

void tree_insert(BoundNode*& root, int x1, int x2, double key) {
  BoundNode* node = new BoundNode{x1, x2, key, nullptr, nullptr, nullptr};
  BoundNode* above = nullptr;
  BoundNode* at = root;
  // Only "smaller" is asked: an equal key, or a NaN that orders against
  // nothing, goes right, so among equal keys the latest is the rightmost.
  while (at != nullptr) {
    above = at;
    at = key < at->key ? at->left : at->right;
  }
  node->parent = above;
  if (above == nullptr) {
    root = node;
  } else if (key < above->key) {
    above->left = node;
  } else {
    above->right = node;
  }
}

BoundNode* leftmost(BoundNode*& node) {
  assert(node != nullptr);
  while (node->left != nullptr) node = node->left;
  return node;
}

BoundNode* rightmost(BoundNode*& node) {
  assert(node != nullptr);
  while (node->right != nullptr) node = node->right;
  return node;
}

// Recursion depth is the height of the tree; the keys of one outcome arrive
// in order and make a chain, at most twice the delta count deep.
void destroy_tree(BoundNode*& root) {
  if (root == nullptr) return;
  destroy_tree(root->left);
  destroy_tree(root->right);
  delete root;
  root = nullptr;
}

}  // namespace diffci
