// Placeholder: no table yet.
#include "alphabeta/table.h"

namespace alphabeta::table {

bool resize(std::size_t) { return true; }
void clear() {}
void new_search() {}
int hashfull() { return 0; }

}  // namespace alphabeta::table
