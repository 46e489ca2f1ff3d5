#pragma once

// The plain text model that forms own and field widgets bind to, for the forms of other features.

#include "features/expense/src/state/text_controller.h"
