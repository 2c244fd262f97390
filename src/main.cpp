#include "lib/run.h"

int main() { vorn::run(); }
