// A HostBlock image field by field: the caller's inputs, the LinkContext's
// records (pointers as physical addresses with what they point to,
// signatures) and the outputs (outcome bits by name, reset kind, rates).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ground/records.h"

namespace linkinit::model {

// `address` is the physical address at which the block lay; without it the
// address is taken from the context's `host` pointer (or from the processor
// node's `context`), and pointers are shown bare when neither is set.
std::vector<std::string> DescribeHostBlock(const HostBlock& host,
                                           std::optional<std::uint32_t> address = {});

}  // namespace linkinit::model
