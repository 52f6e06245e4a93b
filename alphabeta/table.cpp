// Placeholder: no table yet.
#include "alphabeta/table.h"

namespace alphabeta::table {

bool resize(std::size_t) { return true; }
void clear() {}
int hashfull() { return 0; }

}  // namespace alphabeta::table
