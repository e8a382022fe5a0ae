// The modelled platform of one call: a configuration window of 4 KiB
// functions, the processor's MSR 0x1B, CPUID and local APIC ID, the progress
// port, and the caller's HostBlock at a physical address. Every access the
// module makes is counted and, when tracing is on, recorded.
#pragma once

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ground/records.h"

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
// caught only by Platform::Run. Platform::Call ends its calls by a jump
// instead, which costs far less than unwinding.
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

// A FunctionKey taken apart again.
struct FunctionAddress {
  std::uint8_t bus, device, function;
};
inline FunctionAddress UnpackFunctionKey(std::uint16_t key) {
  return {static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>((key >> 3) & 0x1F),
          static_cast<std::uint8_t>(key & 7)};
}

struct Function {
  std::uint16_t key;
  bool store_hooked = false;  // its stores reach the platform's store hook
  std::array<std::uint8_t, kFunctionSize> bytes{};
};

// A function goes back to a pool of its thread's when its platform goes, so
// that platform after platform does not allocate its pages afresh.
struct FunctionDeleter {
  void operator()(Function* f) const;
};
using FunctionPtr = std::unique_ptr<Function, FunctionDeleter>;

class Platform;
namespace detail {
// One per thread: each thread serves the module from its own platform.
inline thread_local Platform* g_active = nullptr;
}  // namespace detail
// Makes `p` the platform that the host backend serves and returns the one before.
inline Platform* Activate(Platform* p) {
  Platform* previous = detail::g_active;
  detail::g_active = p;
  return previous;
}
// The platform that the host backend serves while a call runs.
inline Platform* ActivePlatform() {
  return detail::g_active;
}

class Platform {
 public:
  Platform();

  // Configuration space. A function that is not added is absent.
  Function& AddFunction(unsigned bus, unsigned device, unsigned function);
  Function* FindFunction(unsigned bus, unsigned device, unsigned function);
  const Function* FindFunction(unsigned bus, unsigned device, unsigned function) const;
  const std::vector<FunctionPtr>& functions() const { return functions_; }
  std::uint32_t ReadReg32(unsigned bus, unsigned device, unsigned function, unsigned reg) const;
  void WriteReg32(unsigned bus, unsigned device, unsigned function, unsigned reg,
                  std::uint32_t value);

  ProcessorState& processor() { return processor_; }
  const ProcessorState& processor() const { return processor_; }

  HostBlock& host_block() { return *host_block_; }
  const HostBlock& host_block() const { return *host_block_; }
  std::uint32_t host_block_address() const { return host_block_address_; }
  void set_host_block_address(std::uint32_t a) { host_block_address_ = a; }

  // Where the platform's configuration window is when it is not where the
  // HostBlock's window_base says; reads outside it then give all ones.
  void set_window(std::uint32_t base) {
    own_window_ = true;
    own_window_base_ = base;
  }
  // The base the functions answer at during a call.
  std::uint32_t window_base() const { return window_base_; }

  void set_tracing(bool on) {
    if (on && trace_.capacity() == 0) trace_.reserve(1024);
    tracing_ = on;
    tracing_reads_ = on && trace_reads_;
  }
  // Off: the trace keeps the writes, the I/O writes, wrmsr and hlt only.
  void set_trace_reads(bool on) {
    trace_reads_ = on;
    tracing_reads_ = tracing_ && on;
  }
  const std::vector<Access>& trace() const { return trace_; }
  std::uint64_t access_count() const { return access_count_; }
  // A call that makes more accesses than this ends as kAccessLimit.
  void set_access_limit(std::uint64_t limit) { access_limit_ = limit; }

  // The modelled hardware's answer to a store: called after every store that
  // reaches a function, with the function and the register offset written.
  // Once functions are named by WatchStores, only stores to those reach it,
  // which spares every other store the call.
  using StoreHook = std::function<void(Function& f, unsigned reg, unsigned width)>;
  void set_store_hook(StoreHook hook);
  void WatchStores(unsigned bus, unsigned device, unsigned function);

  // Calls LinkInitEntry once with the HostBlock and reports how it ended.
  CallEnd Call();

  // Runs any module code against this platform (tests call single steps
  // this way) and reports how it ended. The trace and count start afresh.
  template <typename F>
  CallEnd Run(F&& f) {
    Begin();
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
  // Inline, so that each backend function is the whole access; an access
  // record is only built when tracing is on.
  std::uint32_t Load(std::uint32_t address, unsigned width) {
    Count();
    const std::uint32_t offset = address - window_base_;
    std::uint32_t value;
    if (offset < kWindowSize && (offset & 0xFFF) + width <= kFunctionSize) [[likely]] {
      if (const Function* f = page_[offset >> 12]) {
        value = 0;
        std::memcpy(&value, &f->bytes[offset & 0xFFF], width);
      } else {
        value = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
      }
    } else {
      value = LoadOther(address, width);
    }
    if (tracing_reads_) [[unlikely]]
      Record(Op::kRead, width, address, value);
    return value;
  }

  void Store(std::uint32_t address, unsigned width, std::uint32_t value) {
    Count();
    const std::uint32_t offset = address - window_base_;
    if (offset < kWindowSize && (offset & 0xFFF) + width <= kFunctionSize) [[likely]] {
      if (Function* f = page_[offset >> 12]) {
        std::memcpy(&f->bytes[offset & 0xFFF], &value, width);
        if (f->store_hooked) CallStoreHook(*f, offset & 0xFFF, width);
      }
    } else if (offset < kWindowSize) {
      StoreAcross(offset, width, value);
    }
    if (tracing_) [[unlikely]]
      Record(Op::kWrite, width, address, value);
  }

  void OutByte(std::uint16_t port, std::uint8_t value) {
    Count();
    if (tracing_) [[unlikely]]
      Record(Op::kIoWrite, 1, port, value);
  }

  std::uint64_t ReadMsr(std::uint32_t msr);
  void WriteMsr(std::uint32_t msr, std::uint64_t value);
  void Cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t out[4]);
  [[noreturn]] void Halt();
  [[noreturn]] void Spin();

  // The module only ever takes the address of records inside the HostBlock.
  std::uint32_t PhysOf(const void* p) const {
    const auto* base = reinterpret_cast<const std::uint8_t*>(host_block_.get());
    const auto* q = static_cast<const std::uint8_t*>(p);
    if (q < base || q >= base + sizeof(HostBlock)) [[unlikely]]
      std::abort();
    return host_block_address_ + static_cast<std::uint32_t>(q - base);
  }

  void* FromPhys(std::uint32_t phys) {
    if (phys == 0) return nullptr;
    const std::uint32_t offset = phys - host_block_address_;
    if (offset >= sizeof(HostBlock)) [[unlikely]]
      std::abort();
    return reinterpret_cast<std::uint8_t*>(host_block_.get()) + offset;
  }

 private:
  // FunctionKey -> its function, null when absent. A table goes back to a
  // pool of its thread's, all null again, so that a platform made after
  // another does not clear half a megabyte.
  class PageTable {
   public:
    PageTable();
    ~PageTable() { Release(); }
    PageTable(PageTable&& other) noexcept : table_(other.table_), keys_(std::move(other.keys_)) {
      other.table_ = nullptr;
      other.keys_.clear();
    }
    PageTable& operator=(PageTable&& other) noexcept {
      if (this != &other) {
        Release();
        table_ = other.table_;
        keys_ = std::move(other.keys_);
        other.table_ = nullptr;
        other.keys_.clear();
      }
      return *this;
    }
    Function* operator[](std::uint32_t key) const { return table_[key]; }
    void Set(std::uint16_t key, Function* f) {
      if (table_[key] == nullptr) keys_.push_back(key);
      table_[key] = f;
    }

   private:
    void Release() noexcept;
    Function** table_;
    std::vector<std::uint16_t> keys_;  // the entries set
  };

  void Begin() {
    trace_.clear();
    access_count_ = 0;
    window_base_ = own_window_ ? own_window_base_ : host_block_->window_base;
  }
  void Count() {
    if (++access_count_ > access_limit_) [[unlikely]]
      End(CallEnd::kAccessLimit);
  }
  [[noreturn]] void End(CallEnd how);
  // Out of line: the hot path carries only the test of `tracing_`.
  void Record(Op op, unsigned width, std::uint32_t address, std::uint64_t value);
  void Record(const Access& a);
  std::uint32_t LoadOther(std::uint32_t address, unsigned width) const;
  void StoreAcross(std::uint32_t offset, unsigned width, std::uint32_t value);
  void CallStoreHook(Function& f, unsigned reg, unsigned width);
  bool Hooked(std::uint16_t key) const;

  std::vector<FunctionPtr> functions_;
  ProcessorState processor_;
  // An allocation of its own, so that a sanitizer build catches any access
  // the module makes past either end of the caller's block.
  std::unique_ptr<HostBlock> host_block_ = std::make_unique<HostBlock>();
  std::uint32_t host_block_address_ = 0x00090000;
  std::uint32_t window_base_ = 0;
  bool own_window_ = false;
  std::uint32_t own_window_base_ = 0;
  bool tracing_ = false;
  bool trace_reads_ = true;
  bool tracing_reads_ = false;  // both
  std::vector<Access> trace_;
  std::uint64_t access_count_ = 0;
  std::uint64_t access_limit_ = 1u << 20;
  StoreHook store_hook_;
  std::vector<std::uint16_t> watched_;  // FunctionKeys; empty: every function
  std::jmp_buf* end_jump_ = nullptr;    // armed while Call runs
  CallEnd ended_ = CallEnd::kReturned;
  Platform* previous_ = nullptr;
  // One load per access. Last: placed before the members every access
  // reads, its bookkeeping moved them apart and cost each call 4%.
  PageTable page_;
};

}  // namespace linkinit::model
