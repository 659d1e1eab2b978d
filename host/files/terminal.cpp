/*
 * Uses isatty, so output redirected to a file or pipe gives false.
 */
#include "host/files/terminal.h"

#include <unistd.h>

bool StandardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}
