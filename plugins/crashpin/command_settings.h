// The instrumenter settings the crash-locating command runs with: guard variable, removal
// marker and crash message of the command, and the position mark the opened row asks for.
#pragma once

#include <cstdint>

#include "plugins/crashpin/instrumenter.h"

namespace tolvane::crashpin {

InstrumentSettings CrashLocateSettings(int32_t positionMode);

}  // namespace tolvane::crashpin
