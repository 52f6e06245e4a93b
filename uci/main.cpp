// The UCI engine program: the protocol on standard input and output.
#include <cstdio>

#include "uci/uci.h"

int main() { return uci::run(stdin, stdout); }
