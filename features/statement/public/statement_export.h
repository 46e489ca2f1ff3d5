#pragma once

// What other features use of the statement screens: the PDF pill and the exporters behind it.
#include "features/statement/screens/statement_preview.h"
