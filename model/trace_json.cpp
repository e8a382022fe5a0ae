#include "model/trace_json.h"

#include <cstdio>

#include "model/scenario.h"

namespace linkinit::model {

std::string AccessJson(const Access& a, std::uint32_t window_base) {
  char buf[256];
  switch (a.op) {
    case Op::kRead:
    case Op::kWrite: {
      int n =
          std::snprintf(buf, sizeof buf, "{\"op\":\"%s\",\"width\":%u,\"addr\":%u,\"value\":%llu",
                        a.op == Op::kRead ? "read" : "write", a.width, a.address,
                        static_cast<unsigned long long>(a.value));
      const std::uint32_t offset = a.address - window_base;
      if (offset < kWindowSize) {
        std::snprintf(buf + n, sizeof buf - n, ",\"bdf\":\"%02x:%02x.%x\",\"reg\":%u}",
                      (offset >> 20) & 0xFF, (offset >> 15) & 0x1F, (offset >> 12) & 7,
                      offset & 0xFFF);
      } else {
        std::snprintf(buf + n, sizeof buf - n, "}");
      }
      break;
    }
    case Op::kIoWrite:
      std::snprintf(buf, sizeof buf, "{\"op\":\"io_write\",\"port\":%u,\"value\":%llu}", a.address,
                    static_cast<unsigned long long>(a.value));
      break;
    case Op::kRdmsr:
    case Op::kWrmsr:
      std::snprintf(buf, sizeof buf, "{\"op\":\"%s\",\"msr\":%u,\"value\":%llu}",
                    a.op == Op::kRdmsr ? "rdmsr" : "wrmsr", a.address,
                    static_cast<unsigned long long>(a.value));
      break;
    case Op::kCpuid:
      std::snprintf(buf, sizeof buf,
                    "{\"op\":\"cpuid\",\"leaf\":%u,\"subleaf\":%u,\"eax\":%llu,\"ebx\":%u,"
                    "\"ecx\":%u,\"edx\":%u}",
                    a.address, a.subleaf, static_cast<unsigned long long>(a.value), a.ebx, a.ecx,
                    a.edx);
      break;
    case Op::kHlt:
      std::snprintf(buf, sizeof buf, "{\"op\":\"hlt\"}");
      break;
  }
  return buf;
}

void WriteTrace(std::ostream& out, const Platform& p, CallEnd how) {
  const std::uint32_t window_base = p.host_block().window_base;
  for (const Access& a : p.trace()) out << AccessJson(a, window_base) << '\n';
  out << "{\"op\":\"end\",\"how\":\"" << CallEndName(how) << "\",\"host_block\":\""
      << HexBytes(reinterpret_cast<const std::uint8_t*>(&p.host_block()), HOST_BLOCK_SIZE)
      << "\"}\n";
}

}  // namespace linkinit::model
