#include "model/trace_json.h"

#include <string>

#include "model/scenario.h"

namespace linkinit::model {

namespace {

std::string Hex(unsigned v, int digits) {
  static const char* kDigits = "0123456789abcdef";
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) {
    out[static_cast<std::size_t>(i)] = kDigits[v & 15];
  }
  return out;
}

}  // namespace

std::string AccessJson(const Access& a, std::uint32_t window_base) {
  std::string out = "{\"op\":\"";
  switch (a.op) {
    case Op::kRead:
    case Op::kWrite: {
      out += a.op == Op::kRead ? "read" : "write";
      out += "\",\"width\":" + std::to_string(a.width);
      out += ",\"addr\":" + std::to_string(a.address);
      out += ",\"value\":" + std::to_string(a.value);
      const std::uint32_t offset = a.address - window_base;
      if (offset < kWindowSize) {
        out += ",\"bdf\":\"" + Hex((offset >> 20) & 0xFF, 2);
        out += ":" + Hex((offset >> 15) & 0x1F, 2);
        out += "." + Hex((offset >> 12) & 7, 1);
        out += "\",\"reg\":" + std::to_string(offset & 0xFFF);
      }
      break;
    }
    case Op::kIoWrite:
      out += "io_write\",\"port\":" + std::to_string(a.address);
      out += ",\"value\":" + std::to_string(a.value);
      break;
    case Op::kRdmsr:
    case Op::kWrmsr:
      out += a.op == Op::kRdmsr ? "rdmsr" : "wrmsr";
      out += "\",\"msr\":" + std::to_string(a.address);
      out += ",\"value\":" + std::to_string(a.value);
      break;
    case Op::kCpuid:
      out += "cpuid\",\"leaf\":" + std::to_string(a.address);
      out += ",\"subleaf\":" + std::to_string(a.subleaf);
      out += ",\"eax\":" + std::to_string(a.value);
      out += ",\"ebx\":" + std::to_string(a.ebx);
      out += ",\"ecx\":" + std::to_string(a.ecx);
      out += ",\"edx\":" + std::to_string(a.edx);
      break;
    case Op::kHlt:
      out += "hlt\"";
      break;
  }
  out += "}";
  return out;
}

void WriteTrace(std::ostream& out, const Platform& p, CallEnd how) {
  const std::uint32_t window_base = p.host_block().window_base;
  for (const Access& a : p.trace()) out << AccessJson(a, window_base) << '\n';
  out << "{\"op\":\"end\",\"how\":\"" << CallEndName(how) << "\",\"host_block\":\""
      << HexBytes(reinterpret_cast<const std::uint8_t*>(&p.host_block()), HOST_BLOCK_SIZE)
      << "\"}\n";
}

}  // namespace linkinit::model
