/*
 * Turns recorded platform accesses into JSON Lines. AccessJson picks the keys by operation and
 * adds them in output order; WriteTrace takes the window base from the host block, passes it with
 * each access in trace order, then writes the closing object with the way the call ended and the
 * host block's bytes.
 */
#include "model/trace_json.h"

#include <nlohmann/json.hpp>
#include <string>

#include "model/scenario.h"
#include "model/text_format.h"

namespace linkinit::model {

namespace {

// The contract fixes the key order of each line: ordered_json keeps the
// order of insertion.
using Line = nlohmann::ordered_json;

}  // namespace

std::string AccessJson(const Access& a, std::uint32_t window_base) {
  Line line;
  switch (a.op) {
    case Op::kRead:
    case Op::kWrite: {
      line["op"] = a.op == Op::kRead ? "read" : "write";
      line["width"] = a.width;
      line["addr"] = a.address;
      line["value"] = a.value;
      // Unsigned subtraction wraps for an address below the base, so the one comparison that
      // follows rejects both sides of the window. With base 0xE0000000, address 0xE00A2044 gives
      // offset 0xA2044: function key 0xA2, register 0x44.
      const std::uint32_t offset = a.address - window_base;
      if (offset < kWindowSize) {
        const FunctionAddress at = UnpackFunctionKey(static_cast<std::uint16_t>(offset >> 12));
        line["bdf"] = Bdf(at.bus, at.device, at.function);
        line["reg"] = offset & 0xFFF;
      }
      break;
    }
    case Op::kIoWrite:
      line["op"] = "io_write";
      line["port"] = a.address;
      line["value"] = a.value;
      break;
    case Op::kRdmsr:
    case Op::kWrmsr:
      line["op"] = a.op == Op::kRdmsr ? "rdmsr" : "wrmsr";
      line["msr"] = a.address;
      line["value"] = a.value;
      break;
    case Op::kCpuid:
      line["op"] = "cpuid";
      line["leaf"] = a.address;
      line["subleaf"] = a.subleaf;
      line["eax"] = a.value;
      line["ebx"] = a.ebx;
      line["ecx"] = a.ecx;
      line["edx"] = a.edx;
      break;
    case Op::kHlt:
      line["op"] = "hlt";
      break;
  }
  return line.dump();
}

void WriteTrace(std::ostream& out, const Platform& p, CallEnd how) {
  const std::uint32_t window_base = p.host_block().window_base;
  for (const Access& a : p.trace()) out << AccessJson(a, window_base) << '\n';
  Line end;
  end["op"] = "end";
  end["how"] = CallEndName(how);
  // These are the block's bytes at the time of writing, not a snapshot from the call's start.
  end["host_block"] =
      HexBytes(reinterpret_cast<const std::uint8_t*>(&p.host_block()), HOST_BLOCK_SIZE);
  out << end.dump() << '\n';
}

}  // namespace linkinit::model
