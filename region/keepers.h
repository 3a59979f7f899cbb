#ifndef REGION_KEEPERS_H_
#define REGION_KEEPERS_H_

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "region/cell_bitset.h"
#include "region/point_heaps.h"

namespace diffci {

struct DeltaWorkspace;

// The trimming's keepers: the candidates whose removal leaves the lowest
// coverage sum as it is (a drop of 0, the best there is). Removing a keeper
// subtracts nothing visible at the point L of the lowest sum, so while that
// point and sum stay as they are, the keepers of the following passes are
// those of the first still keeping it, plus new candidates that keep it: a
// slack that falls below the lowest sum never rises again, since within a
// delta the coverage only falls and rounding is monotone.
//
// The keepers are held by cell number (one bit each: a keeper filed again is
// still one member), to find the first in scan order, and by an upper bound
// of their second slack (the smallest over every point but L), to find the
// largest: like the candidates, in one heap per point h, keyed by the
// probability at h, where coverage[h] minus it bounds the second slack from
// above. Each member has a record of its own, with the generation of its
// latest entry; the records and the entries go with the set. A keeper added
// is filed when a look next needs the heaps: the heaps then see the same
// pushes and pops, in the same order, as if it had been filed at once.
//
// The set is a cache of the full look's answer: choose() returns a cell only
// where the full look would choose that cell, and -1 wherever it cannot
// tell, so how many keepers it holds changes no result. It reads the
// coverage, the probabilities, the candidate marks and the region of the
// workspace it is given, and relies on the coverage only falling between
// one begin_delta() and the next: each bound it keeps is a slack found
// earlier.
class Keepers {
 public:
  Keepers() = default;
  Keepers(const Keepers&) = delete;
  Keepers& operator=(const Keepers&) = delete;

  // Up to this many cells the members are found through a table of every
  // cell, which then stays in cache; beyond it, by hashing. Either way
  // they are the same members.
  static constexpr int DIRECT_MEMBER_CELLS = 1 << 16;
  // Room for `cells` cells; keeps no keeper. The table of every cell is
  // used where cells <= direct_cells.
  void resize(int cells, int direct_cells = DIRECT_MEMBER_CELLS);
  // Starts a delta built from `points` points: no keeper.
  void begin_delta(int points);

  // Forgets every keeper.
  void clear();
  // Forgets every keeper and starts the set of the lowest sum `lowest` at
  // point `lowest_index`; the candidates that keep it are then added.
  void start(double lowest, int lowest_index);
  // Whether a set is held, and whether it is that of this lowest sum.
  bool active() const { return active_; }
  bool holds(double lowest, int lowest_index) const {
    return active_ && lowest == lowest_ && lowest_index == index_;
  }
  double lowest() const { return lowest_; }
  // The point of the lowest sum while a set is held, else -1.
  int except_index() const { return active_ ? index_ : -1; }

  // Adds candidate c, a keeper whose second slack was last found at point
  // second_index (-1 for none). Requires active().
  void add(int c, int second_index);

  // The cell the full look would remove, when it is a keeper and can be
  // told from the keepers alone; -1 otherwise (and the set is dropped when
  // no keeper is left). Requires holds(lowest, lowest_index), with the
  // candidates of ws up to date.
  int choose(const DeltaWorkspace& ws, double lowest, int lowest_index);

 private:
  // A member's record: its generation (that of its latest entry; older
  // entries are dead), and the point but L where its second slack last lay
  // (-1 for none) with its probability there: its slack there, with
  // today's coverage, bounds its second slack from above.
  struct Member {
    double prob;
    int point;
    int cell;
    std::uint32_t generation;
    int pos;  // its place in member_index_ (hashed members only)
  };
  // The records of the cells filed since the set started, found by cell
  // number: through a table of every cell on small lattices, else through
  // an open-addressed index. They are a few hundred at most sizes, so the
  // index stays in cache where a table of every cell would not. find()
  // gives nullptr for a cell without a record, member() requires one.
  Member* find(int c);
  const Member* find(int c) const;
  Member& member(int c);
  const Member& member(int c) const;
  Member& find_or_add(int c);
  void forget_members();
  void size_index(std::size_t size);
  void grow_index();

  // Makes c a member, and lowers the walk's prefix to it.
  void join(int c);
  bool entry_live(const DeltaWorkspace& ws, const PointEntry& e) const;
  // Cell c's probability at point second_index (0 for none).
  static double filing_prob(const DeltaWorkspace& ws, int c, int second_index);
  // Files cell c, a keeper whose second slack was last found at point
  // second_index, under that point (0 for none), where its probability is
  // prob, with a new generation.
  void file(int c, int second_index, double prob);
  // Files the keepers added since the last look.
  void file_pending(const DeltaWorkspace& ws);
  void drop(int c);
  // As heaps_.note_tops_largest over the delta's points.
  template <class Live>
  int note_tops_largest(const double* coverage, int points, Live live, double* bound);
  // Whether member c's second slack is surely below `second`.
  bool below(const double* coverage, int c, double second) const;
  // Notes that member c's second slack lies at point h (-1 for none).
  void note_second(const DeltaWorkspace& ws, int c, int h);
  // Puts member c, found wanting, into the walk's prefix.
  void pass(int c);
  void bound_passed(const Member& at);
  // Looks again at the prefix where its bounds reach best_second: true with
  // the choice in *chosen when a member there has it, false (with the
  // prefix and its bounds up to date) when none has.
  bool recheck(const DeltaWorkspace& ws, double lowest, int lowest_index, double best_second, int* chosen);

  bool active_ = false;
  double lowest_ = 0.0;
  int index_ = -1;
  // The cells whose latest keeper entry is live (a candidate only while
  // ws.trimming.candidate says so: a free cell may become one again).
  CellBitset cells_;
  // No member lies below it (INT_MAX while there is none): the walks for
  // the first member start there rather than at cell 0.
  int first_member_ = INT_MAX;
  PointHeaps heaps_;
  int heap_points_ = 0;
  // The points where an entry was filed since the set started, once each,
  // and whether the set's first look noted every heap's top.
  std::vector<int> filed_points_;
  std::vector<std::uint8_t> point_filed_;
  bool tops_noted_ = false;
  // The keepers added since the last look, with their second points: they
  // are filed when a look needs the heaps. On large square lattices about
  // half the sets end before any look, and their keepers are never filed.
  struct Pending {
    int cell;
    int second_index;
  };
  std::vector<Pending> pending_;
  std::vector<Member> members_;
  // Each cell's slot in members_ where the cells are few, else empty.
  std::vector<int> member_slot_;
  std::vector<int> member_index_;  // -1 where empty; a power of two long
  int index_shift_ = 32;           // 32 - log2 of its length
  // The walk's prefix: the members below passed_to_ were found wanting;
  // passed_ lists those that were candidates, in scan order, and
  // passed_prob_[h] is the least probability at h of those whose last
  // second point is h (see recheck).
  int passed_to_ = 0;
  std::vector<int> passed_;
  std::vector<double> passed_prob_;
  std::vector<std::uint8_t> suspect_;
};

}  // namespace diffci

#endif  // REGION_KEEPERS_H_
