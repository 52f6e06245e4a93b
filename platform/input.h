// Standard input as both programs read it: a byte at a time, waiting for
// more when the descriptor is non-blocking and has nothing to read yet, so
// that only a real end of input (or a read error) ends it.
#pragma once

#include <cstdio>

namespace platform {

// The next byte of in, as std::getc gives it, or EOF at the end of input or
// on a read error other than "try again".
int next_byte(std::FILE* in);

}  // namespace platform
