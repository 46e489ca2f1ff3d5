#pragma once

// What other features use of the statement screens: the PDF pill and the exporters behind it.
#include "features/statement/src/ui/statement_preview.h"
