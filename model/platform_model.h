// The modelled platform of one call: a configuration window of 4 KiB
// functions, the processor's MSR 0x1B, CPUID and local APIC ID, the progress
// port, and the caller's HostBlock at a physical address. Every access the
// module makes is counted and, when tracing is on, recorded.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flow/records.h"

namespace linkinit::model {

enum class Op : std::uint8_t { kRead, kWrite, kIoWrite, kRdmsr, kWrmsr, kCpuid, kHlt };

struct Access {
  Op op;
  std::uint8_t width;     // reads and writes: 1, 2 or 4
  std::uint32_t address;  // memory address, I/O port, MSR number or CPUID leaf
  std::uint64_t value;    // read or written; CPUID: eax
  std::uint32_t subleaf;  // CPUID only
  std::uint32_t ebx, ecx, edx;
};

enum class CallEnd { kReturned, kHalted, kFatal, kAccessLimit };
const char* CallEndName(CallEnd end);

// Thrown by the backend to end a call (halt, fatal loop, access limit);
// caught only by Platform::Run.
struct CallEnded {
  CallEnd how;
};

struct ProcessorState {
  std::uint64_t apic_base_msr = 0xFEE00900;
  std::uint32_t apic_id = 0;
  std::uint32_t cpuid_0b_1_eax = 1;
};

inline constexpr std::uint32_t kWindowSize = 0x10000000;
inline constexpr std::uint32_t kFunctionSize = 4096;

// bus·256 + device·8 + function
inline std::uint16_t FunctionKey(unsigned bus, unsigned device, unsigned function) {
  return static_cast<std::uint16_t>((bus & 0xFF) << 8 | (device & 0x1F) << 3 | (function & 7));
}

struct Function {
  std::uint16_t key;
  std::array<std::uint8_t, kFunctionSize> bytes{};
};

class Platform;
// Makes `p` the platform that the host backend serves and returns the one before.
Platform* Activate(Platform* p);

class Platform {
 public:
  Platform();

  // Configuration space. A function that is not added is absent.
  Function& AddFunction(unsigned bus, unsigned device, unsigned function);
  Function* FindFunction(unsigned bus, unsigned device, unsigned function);
  const Function* FindFunction(unsigned bus, unsigned device, unsigned function) const;
  const std::vector<std::unique_ptr<Function>>& functions() const { return functions_; }
  std::uint32_t ReadReg32(unsigned bus, unsigned device, unsigned function, unsigned reg) const;
  void WriteReg32(unsigned bus, unsigned device, unsigned function, unsigned reg,
                  std::uint32_t value);

  ProcessorState& processor() { return processor_; }
  const ProcessorState& processor() const { return processor_; }

  HostBlock& host_block() { return *host_block_; }
  const HostBlock& host_block() const { return *host_block_; }
  std::uint32_t host_block_address() const { return host_block_address_; }
  void set_host_block_address(std::uint32_t a) { host_block_address_ = a; }

  void set_tracing(bool on) { tracing_ = on; }
  const std::vector<Access>& trace() const { return trace_; }
  std::uint64_t access_count() const { return access_count_; }
  // A call that makes more accesses than this ends as kAccessLimit.
  void set_access_limit(std::uint64_t limit) { access_limit_ = limit; }

  // The modelled hardware's answer to a store: called after every store that
  // reaches a function, with the function and the register offset written.
  using StoreHook = std::function<void(Function& f, unsigned reg, unsigned width)>;
  void set_store_hook(StoreHook hook) { store_hook_ = std::move(hook); }

  // Calls LinkInitEntry once with the HostBlock and reports how it ended.
  CallEnd Call();

  // Runs any module code against this platform (tests call single steps
  // this way) and reports how it ended. The trace and count start afresh.
  template <typename F>
  CallEnd Run(F&& f) {
    trace_.clear();
    access_count_ = 0;
    window_base_ = host_block_->window_base;
    Platform* previous = Activate(this);
    CallEnd how = CallEnd::kReturned;
    try {
      f();
    } catch (const CallEnded& ended) {
      how = ended.how;
    }
    Activate(previous);
    return how;
  }

  // The backend's operations (model/host_backend.cpp forwards to these).
  std::uint32_t Load(std::uint32_t address, unsigned width);
  void Store(std::uint32_t address, unsigned width, std::uint32_t value);
  void OutByte(std::uint16_t port, std::uint8_t value);
  std::uint64_t ReadMsr(std::uint32_t msr);
  void WriteMsr(std::uint32_t msr, std::uint64_t value);
  void Cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t out[4]);
  [[noreturn]] void Halt();
  [[noreturn]] void Spin();
  std::uint32_t PhysOf(const void* p) const;
  void* FromPhys(std::uint32_t phys);

 private:
  void Count();
  void Record(const Access& a) {
    if (tracing_) trace_.push_back(a);
  }
  Function* WindowFunction(std::uint32_t offset);

  std::vector<std::unique_ptr<Function>> functions_;
  // FunctionKey -> index + 1, 0 when absent; zeroed in one go (a platform is
  // made for every fuzz input).
  std::unique_ptr<std::uint16_t[]> slot_;
  ProcessorState processor_;
  // An allocation of its own, so that a sanitizer build catches any access
  // the module makes past either end of the caller's block.
  std::unique_ptr<HostBlock> host_block_ = std::make_unique<HostBlock>();
  std::uint32_t host_block_address_ = 0x00090000;
  std::uint32_t window_base_ = 0;
  bool tracing_ = false;
  std::vector<Access> trace_;
  std::uint64_t access_count_ = 0;
  std::uint64_t access_limit_ = 1u << 20;
  StoreHook store_hook_;
};

// The platform that the host backend serves while a call runs.
Platform* ActivePlatform();

}  // namespace linkinit::model
