// The sliders' magic bitboards of position/bitboard.h: their attack tables
// filled once, before main, from the magics below. The only writer of these
// tables.
#include "position/bitboard.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace position::detail {

std::array<Magic, 64> rook_magics;
std::array<Magic, 64> bishop_magics;

namespace {

// A magic for each square, a1 to h8, found by the usual search: sparse
// random numbers (the "and" of three) tried until one sends every
// occupancy of the square's mask to an entry that holds its attacks, or
// that it shares with occupancies of the same attacks.
constexpr std::array<Bitboard, 64> rook_magic_numbers = {
    0x0a80004000801220u, 0x10c0100040002000u, 0x0100102000410009u, 0x0b0021000c100008u,
    0x4080080080040002u, 0x0200019004080200u, 0x0400080a10112684u, 0x20800a4d00062080u,
    0x0800800080400024u, 0x0001402000401000u, 0x3000801000802001u, 0x0422001020420008u,
    0x0092001008060020u, 0x0022000201049008u, 0x0a14001004010208u, 0x0020800455000880u,
    0x0040048001458024u, 0x20400a8044802000u, 0x4220004010004802u, 0x010242000a001220u,
    0x0200060010220066u, 0x0009010008040002u, 0x0701810100020004u, 0x0401020010811044u,
    0x0080400880008421u, 0x40201000c0004061u, 0x1020200080100080u, 0x0400100480080081u,
    0x0000080100050010u, 0x0800020080040080u, 0x0200110400428810u, 0x0030188200004504u,
    0x0080002000400040u, 0x0000804000802004u, 0x0000120022004080u, 0x000a100101000a21u,
    0x2005040081800800u, 0x420600c802005004u, 0x0400020001010004u, 0x1081084302001184u,
    0x0080002000504000u, 0x4000200050044000u, 0x6030080024002000u, 0x0015002010010008u,
    0x0014000408008080u, 0x080a008004008002u, 0x0520900108040002u, 0x48a5804100820004u,
    0x0080204000800080u, 0x0400200040008080u, 0xa000801001200480u, 0x0820100021000900u,
    0x2046002008108600u, 0x0000020080040080u, 0x4000102108820400u, 0x5008310080441200u,
    0x0020850200244012u, 0x0081002602411082u, 0x000820000a401103u, 0x0811006048051001u,
    0x000200a005100802u, 0x00010086480c0013u, 0xa00021108a301804u, 0x0002010040802402u,
};
constexpr std::array<Bitboard, 64> bishop_magic_numbers = {
    0x40106000a1160020u, 0x0230106090808800u, 0x4010210041000800u, 0x02240400980c2000u,
    0x1304030800402088u, 0x140a0f1008000002u, 0x0001043002088080u, 0x0431240044102800u,
    0x0000120222042400u, 0x8442822202440100u, 0x8000480094208000u, 0x01100404308000a0u,
    0x0040020210200100u, 0x0400250118420008u, 0x0800120210020850u, 0x0400290048440400u,
    0x0004001004082820u, 0x0010000810010048u, 0x1014004208081300u, 0x0048402404028802u,
    0x8882010420210400u, 0x0101802410040901u, 0x4084050441041100u, 0x800201008c840166u,
    0x1004400004100410u, 0x0004240010a10800u, 0x8b00480004002400u, 0x8242002008008020u,
    0x041084022c802000u, 0x0008020005888400u, 0x0011010400441000u, 0x0001110000242100u,
    0x0808080400082121u, 0x0000880840216204u, 0x811c020440280040u, 0x0202200802010104u,
    0x6040010100001040u, 0x0024008080080816u, 0x0530108501020900u, 0x1008010241011254u,
    0x04081a0816002000u, 0x0000681208005000u, 0x0102042208012100u, 0x0a00004200810805u,
    0x0800480104000041u, 0x2040100400405020u, 0x1288023802001040u, 0x0802041100202211u,
    0x0602010120110040u, 0x0800220804040c03u, 0x0001510488900008u, 0x8006000084040040u,
    0x0041021002020801u, 0x0801210401220000u, 0x4004200202220000u, 0x0008021820410010u,
    0x0001008044200440u, 0x4101004400c41000u, 0x0100888504210410u, 0x0008120008840400u,
    0x0000000040104100u, 0x0000010408100104u, 0x0000401084008088u, 0x0005240082020201u,
};

// Every occupancy of a rook's (4,096 at most) or a bishop's mask, each
// square's share of the table being as large.
std::array<Bitboard, 102400> rook_table;
std::array<Bitboard, 5248> bishop_table;

// Fills each square's share of table with the attacks of every occupancy
// of its mask, square after square. A magic that sent two occupancies of
// other attacks to one entry would be a fault of the table above: the
// program stops.
template <std::size_t n>
void fill(std::array<Magic, 64>& magics, const std::array<Bitboard, 64>& magic_numbers,
          Bitboard* table, const int (&directions)[n][2]) {
  std::array<bool, 4096> written{};
  for (Square s = 0; s < 64; ++s) {
    // The board's edges are no obstacle to a ray that ends there.
    const Bitboard edges = ((rank_bb(0) | rank_bb(7)) & ~rank_bb(rank_of(s))) |
                           ((file_bb(0) | file_bb(7)) & ~file_bb(file_of(s)));
    Magic& m = magics[s];
    m.mask = slide(s, 0, directions) & ~edges;
    m.magic = magic_numbers[s];
    m.shift = 64 - popcount(m.mask);
    m.attacks = table;
    const int size = 1 << popcount(m.mask);
    std::fill_n(written.begin(), size, false);
    Bitboard subset = 0;
    do {  // each subset of the mask, by the carry-rippler
      const unsigned index = m.index(subset);
      const Bitboard reached = slide(s, subset, directions);
      if (written[index] && table[index] != reached) {
        std::abort();
      }
      written[index] = true;
      table[index] = reached;
      subset = (subset - m.mask) & m.mask;
    } while (subset != 0);
    table += size;
  }
}

[[maybe_unused]] const bool filled = [] {
  fill(rook_magics, rook_magic_numbers, rook_table.data(), rook_directions);
  fill(bishop_magics, bishop_magic_numbers, bishop_table.data(), bishop_directions);
  return true;
}();

}  // namespace

}  // namespace position::detail
