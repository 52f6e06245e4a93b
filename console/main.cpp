// The program's entry: the console loop on standard input and output. It
// takes no arguments.
#include <cstdio>

#include "console/console.h"

int main() { return console::run(stdin, stdout); }
