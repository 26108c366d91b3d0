#include "sandbox_server.h"

// Filled in by the sandbox work.
int main() { return 0; }
