// The trace of one call as JSON Lines, one object per platform access, the
// `end` line last.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "model/platform_model.h"

namespace linkinit::model {

// `window_base` decodes window accesses into extra "bdf" and "reg" keys.
std::string AccessJson(const Access& a, std::uint32_t window_base);
void WriteTrace(std::ostream& out, const Platform& p, CallEnd how);

}  // namespace linkinit::model
