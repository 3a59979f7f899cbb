#ifndef CONTAINERS_LINK1_H_
#define CONTAINERS_LINK1_H_

namespace diffci {

// A lattice point (x1, x2) carrying a double value, in a singly linked chain.
struct PointNode {
  int x1;
  int x2;
  double value;
  PointNode* next;
};

// Node-chain operations. Each allocates or frees single nodes.
void push_front(PointNode*& head, int x1, int x2, double value);
void insert_after(PointNode* node, int x1, int x2, double value);
PointNode* find_point(PointNode* first, int x1, int x2);
void pop_front(PointNode*& head);
void clear_chain(PointNode*& head);
void set_chain_values(PointNode* first, double value);

// A list of distinct lattice points with a cursor; owns its nodes.
// A new point goes directly after the cursor and the cursor moves onto it,
// so insertions into a fresh list append in call order.
class PointList {
 public:
  PointList() = default;
  ~PointList();
  PointList(const PointList&) = delete;
  PointList& operator=(const PointList&) = delete;

  // Adds the point unless it is present; a present point keeps its value.
  void insert(int x1, int x2, double value);
  bool contains(int x1, int x2) const;
  void rewind();
  // The list must not be empty.
  double value_at_cursor() const;
  void set_all_values(double value);
  bool cursor_valid() const;

  int size() const { return count; }
  const PointNode* first() const { return head; }
  const PointNode* last() const { return tail; }
  const PointNode* current() const { return cursor; }
  const PointNode* before_current() const { return previous; }

 private:
  int count = 0;
  PointNode* head = nullptr;
  PointNode* tail = nullptr;
  PointNode* cursor = nullptr;
  PointNode* previous = nullptr;
};

}  // namespace diffci

#endif  // CONTAINERS_LINK1_H_
