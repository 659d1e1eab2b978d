/*
 * Defines the one interface hook table that its header declares.
 */
#include "runtime/hooks/interface_hooks.h"

constinit InterfaceHooks InterfaceCalls;
