/*
 * Keeps points in a singly linked chain, with a list class built on free functions that link,
 * search and free nodes. Each insertion first searches the chain for the point, so filling a list
 * takes quadratic time. The free functions know nothing of count, tail or cursor, so the list
 * methods must update these themselves.
 */
#include "containers/link1.h"

#include <cassert>

namespace diffci {

void push_front(PointNode*& head, int x1, int x2, double value) {
  head = new PointNode{x1, x2, value, head};
}

void insert_after(PointNode* node, int x1, int x2, double value) {
  assert(node != nullptr);
  // The initializer reads the old node->next before the assignment replaces it, keeping the rest
  // attached.
  node->next = new PointNode{x1, x2, value, node->next};
}

PointNode* find_point(PointNode* first, int x1, int x2) {
  for (PointNode* node = first; node != nullptr; node = node->next) {
    if (node->x1 == x1 && node->x2 == x2) return node;
  }
  return nullptr;
}

void pop_front(PointNode*& head) {
  assert(head != nullptr);
  PointNode* gone = head;
  // Read the successor before the delete ends the node's life.
  head = gone->next;
  delete gone;
}

void clear_chain(PointNode*& head) {
  while (head != nullptr) pop_front(head);
}

void set_chain_values(PointNode* first, double value) {
  for (PointNode* node = first; node != nullptr; node = node->next) {
    node->value = value;
  }
}

PointList::~PointList() {
  clear_chain(head);
  count = 0;
  tail = nullptr;
  cursor = nullptr;
  previous = nullptr;
}

void PointList::insert(int x1, int x2, double value) {
  // A present point keeps everything as it is, its value included.
  if (find_point(head, x1, x2) != nullptr) return;
  if (count == 0) {
    push_front(head, x1, x2, value);
    cursor = tail = head;
    previous = nullptr;
  } else if (cursor_valid() && cursor->next != nullptr) {
    // Rewound on (0,0), (0,1), inserting (5,5) gives (0,0), (5,5), (0,1); tail stays.
    previous = cursor;
    insert_after(cursor, x1, x2, value);
    cursor = cursor->next;
  } else {
    // A non-empty list always has its cursor on a node, so here it is on
    // the tail.
    assert(cursor == tail);
    previous = cursor;
    insert_after(tail, x1, x2, value);
    tail = tail->next;
    cursor = tail;
  }
  ++count;
}

bool PointList::contains(int x1, int x2) const {
  return find_point(head, x1, x2) != nullptr;
}

void PointList::rewind() {
  // The head has no predecessor; on an empty list cursor becomes null too.
  previous = nullptr;
  cursor = head;
}

double PointList::value_at_cursor() const {
  assert(cursor != nullptr);
  return cursor->value;
}

void PointList::set_all_values(double value) { set_chain_values(head, value); }

bool PointList::cursor_valid() const { return count != 0 && cursor != nullptr; }

}  // namespace diffci
