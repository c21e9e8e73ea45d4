#pragma once
// Moved to tests/support/cliRun.h, where every suite finds it.
#include "tests/support/cliRun.h"
