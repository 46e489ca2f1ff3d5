#pragma once

// What the rest of the application uses of the assistant: the gate in front of the chat route
// (opened by the shell's assistant buttons and commands, asked by the route's redirect).

#include "features/assistant/src/state/assistant_gate.h"
