/*
 * Reports true just when isatty returns 1 for standard output.
 */
#include "host/terminal.h"

#include <unistd.h>

bool StandardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}
