/*
 * Hands control to vorn::run(), which ends the process itself.
 */
#include "shell/run.h"

int main() { vorn::run(); }
