/*
 * Defines the program's one executor hook table, shared through its header.
 */
#include "runtime/hooks/executor_hooks.h"

// Constant initialisation leaves every hook empty before dynamic initialisers run.
constinit ExecutorHooks ExecutorCalls;
