// The modelled platform of one call: a configuration window of 4 KiB
// functions, the processor's MSR 0x1B, CPUID and local APIC ID, the progress
// port, and the caller's HostBlock at a physical address. Every access the
// module makes is counted and, when tracing is on, recorded.
#pragma once

#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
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
  std::uint16_t key = 0;
  // The register bytes whose stores take the slow path (the store hook, or
  // dropped); none while first > last. Set through Platform::HookStores.
  std::uint16_t hook_first = 0xFFFF, hook_last = 0;
  // The range that hooked_by holds. A platform brings it to hook_first..
  // hook_last when a call begins, or at once during one: a bring-up sets
  // each function's range several times before its first call, and each
  // setting would rewrite up to a page.
  std::uint16_t mapped_first = 0xFFFF, mapped_last = 0;
  // Its place in its platform's functions().
  std::uint16_t index = 0;
  // While listed, the slow path's stores are listed by dword (Platform::
  // ListStores), and only those that write a byte of call_first..call_last
  // reach the hook as well.
  bool listed = false;
  std::uint16_t call_first = 0xFFFF, call_last = 0;
  // Stores that write only bytes of pass_first..pass_last take the inline
  // path though the range holds them (Platform::PassStores); none while
  // first > last. mapped_pass_* is the span that hooked_by leaves out.
  std::uint16_t pass_first = 0xFFFF, pass_last = 0;
  std::uint16_t mapped_pass_first = 0xFFFF, mapped_pass_last = 0;
  // On a page of their own, so that a function's registers take one page of
  // the processor's address cache, not two (measured 5% a call). Not first:
  // with the bytes at offset 0 the fuzz build's ThinLTO link crashes now and
  // then.
  alignas(4096) std::array<std::uint8_t, kFunctionSize> bytes{};
  // Per register offset, the store widths (bit 0: 1, bit 1: 2, bit 2: 4)
  // that write a byte of hook_first..hook_last: a store tests one byte at a
  // fixed distance from the register it writes, not the range.
  std::array<std::uint8_t, kFunctionSize> hooked_by{};

  // Brings hooked_by to hook_first..hook_last.
  void MapHooks();
};

// A function goes back to a pool of its thread's when its platform goes, so
// that platform after platform does not allocate its pages afresh.
struct FunctionDeleter {
  void operator()(Function* f) const;
};
using FunctionPtr = std::unique_ptr<Function, FunctionDeleter>;

class Platform;
namespace detail {
// What the table holds for a function that is not there: reads see all
// ones, and all its bytes send stores to the path that drops them.
Function* AbsentFunction();

// A table entry: the function's bytes less its key's distance into the
// window, so that the byte at window offset o is at entry + o, with no
// masking of o.
inline std::uintptr_t EntryOf(const Function* f, std::uint32_t key) {
  return reinterpret_cast<std::uintptr_t>(f->bytes.data()) - std::uintptr_t{key} * kFunctionSize;
}
inline Function* FunctionOf(std::uintptr_t entry, std::uint32_t key) {
  return reinterpret_cast<Function*>(entry + std::uintptr_t{key} * kFunctionSize -
                                     offsetof(Function, bytes));
}
// What every access of the active platform needs, at fixed addresses: an
// access reaches it without first loading the platform's address. Activate
// fills it from the platform and gives the count back. One per thread: each
// thread serves the module from its own platform. One cache line is all
// that an access reads of the model but the function table, and no access
// writes it; the count, which every access writes, lies in the line just
// before the table (CountOf), so that an access reaches both from the one
// address it loads.
struct alignas(64) ActiveState {
  const std::uintptr_t* page = nullptr;  // the platform's FunctionKey table
  std::uint32_t window_base = 0;
  std::uint32_t host_block_address = 0;
  std::uint8_t* host_block = nullptr;
  Platform* platform = nullptr;
  bool tracing = false;       // the platform's: I/O writes go the slow way
  bool trace_memory = false;  // and loads and stores are traced too
  bool skip_answered_reads = false;
  std::uint64_t fast_run = 0;  // what the count started the run at
  std::uint64_t counted = 0;   // the accesses before the run
  std::uint64_t limit = 0;
};
inline thread_local ActiveState g_active;

// The ways off the inline path are taken so seldom that the module's
// helpers should keep their values in scratch registers and save them only
// on the way off; [[unlikely]] alone weighs too little for that.
inline bool Seldom(bool c) {
  return __builtin_expect_with_probability(c, 1, 0.001);
}

// A platform's function table comes after a line of its own that holds the
// count of its run: the accesses the inline path may still make. The one
// that takes it to 0 goes the slow way, which counts the run, ends the call
// at the limit and traces: one test per access for both, as tracing memory
// keeps it at 1. A platform is active on one thread at a time.
inline constexpr std::size_t kTableHead = 64 / sizeof(std::uintptr_t);  // entries
inline std::uint64_t& CountOf(const std::uintptr_t* page) {
  return *reinterpret_cast<std::uint64_t*>(const_cast<std::uintptr_t*>(page) - kTableHead);
}
// Counts one access off `left`; true when that ends the run. One subtract
// on memory: the compiler's own form keeps the count in a register between
// accesses and measured 7% slower a call.
inline bool CountDown(std::uint64_t& left) {
  bool zero;
  __asm__("subq $1, %0" : "+m"(left), "=@ccz"(zero));
  return zero;
}

// What the load stub calls: the value, and bit 32 set when the call must end
// at this access.
template <unsigned kWidth>
std::uint64_t LoadOffPathBody(std::uint32_t address) noexcept;
}  // namespace detail

// gcc weighs an asm by its lines when it decides what to inline: the stub
// call is three, but costs the inline path nothing.
#if defined(__clang__)
#define LINKINIT_MODEL_ASM_INLINE __asm__ volatile
#else
#define LINKINIT_MODEL_ASM_INLINE __asm__ __inline__ volatile
#endif
// A call of a stub of model/platform_model.cpp from inside a function: past
// the red zone, which the function may be using.
#define LINKINIT_MODEL_STUB_CALL(stub) \
  "lea -128(%%rsp), %%rsp\n\tcall " stub "\n\tlea 128(%%rsp), %%rsp"
#if defined(__AVX512F__)
#define LINKINIT_MODEL_STUB_VECTOR_CLOBBERS                                                     \
  "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25",     \
      "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31", "k0", "k1", "k2", "k3", "k4", "k5", \
      "k6", "k7",
#else
#define LINKINIT_MODEL_STUB_VECTOR_CLOBBERS
#endif
#define LINKINIT_MODEL_STUB_CLOBBERS                                                              \
  "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", \
      "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15",                                       \
      LINKINIT_MODEL_STUB_VECTOR_CLOBBERS "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)",      \
      "st(6)", "st(7)"
// Makes `p` the platform that the host backend serves and returns the one before.
Platform* Activate(Platform* p);
// The platform that the host backend serves while a call runs.
inline Platform* ActivePlatform() {
  return detail::g_active.platform;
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

  void set_tracing(bool on);
  // Off: the trace leaves out the reads that a fitted function answered in
  // the HostBlock's window, which a bring-up that records no changes never
  // looks at; what is left is a fraction of the accesses.
  void set_trace_answered_reads(bool on) { trace_answered_reads_ = on; }
  // Off: the trace keeps the I/O writes, MSR and CPUID accesses and halts
  // but no loads or stores; a bring-up then learns what it needs of those
  // from the store hook.
  void set_trace_memory(bool on);
  const std::vector<Access>& trace() const { return trace_; }
  // On: while tracing, the I/O writes leave the trace and their bytes go to
  // io_bytes() in order, which costs a call's progress codes a byte each.
  void set_io_bytes_apart(bool on) {
    io_bytes_apart_ = on;
    if (on && io_bytes_.capacity() == 0) io_bytes_.reserve(64);
  }
  bool io_bytes_apart() const { return io_bytes_apart_; }
  const std::vector<std::uint8_t>& io_bytes() const { return io_bytes_; }
  std::uint64_t access_count() const {
    return ActivePlatform() == this ? ActiveCount() : access_count_;
  }
  // A call that makes more accesses than this ends as kAccessLimit.
  void set_access_limit(std::uint64_t limit);

  // The modelled hardware's answer to a store: called after every store that
  // reaches a function, with the function and the register offset written.
  // Once functions are named by WatchStores, only stores to those reach it,
  // and of those only the stores that write a byte of first..last, which
  // spares every other store the call (several watches of one function
  // cover the span from the lowest first to the highest last). Called
  // through a plain function pointer, which takes the arguments in
  // registers where a std::function passes them through memory.
  template <typename F>
  void set_store_hook(F hook) {
    auto held = std::make_shared<F>(std::move(hook));
    hook_target_ = held.get();
    hook_call_ = [](void* target, Function& f, unsigned reg, unsigned width) {
      (*static_cast<F*>(target))(f, reg, width);
    };
    hook_owner_ = std::move(held);
    for (const auto& f : functions_) SetHook(*f);
  }
  void WatchStores(unsigned bus, unsigned device, unsigned function, unsigned first = 0,
                   unsigned last = kFunctionSize - 1);
  // The four-byte stores to register `reg` of `f` (none for nullptr) that
  // would reach the hook are noted here instead: a register written many
  // times a call costs a hook call each time otherwise. Its stores of other
  // widths still reach the hook.
  struct StoreNote {
    std::uint32_t last = 0;  // the value of the last noted store
    bool seen = false;       // since the note was cleared
  };
  void NoteStores(Function* f, unsigned reg) {
    SettleNote();
    noted_function_ = f;
    noted_reg_ = reg;
  }
  StoreNote& store_note() { return store_note_; }
  // Stores that write a byte of first..last of `f`, one of this platform's,
  // take the slow path; none when first > last.
  void HookStores(Function& f, unsigned first, unsigned last);
  void HookNoStores(Function& f) { HookStores(f, 0xFFFF, 0); }
  // The stores of `f` that write only bytes of first..last (whole dwords)
  // stay on the inline path, neither listed nor seen by the hook: the caller
  // puts that span back itself. None when first > last.
  void PassStores(Function& f, unsigned first, unsigned last);
  void PassNoStores(Function& f) { PassStores(f, 0xFFFF, 0); }
  // The stores that take the slow path of `f` are listed by the dword they
  // write, and only those that write a byte of call_first..call_last reach
  // the hook too: a caller that wants most stores only noted is spared a
  // hook call for each. The list holds at most kListedStores; past that it
  // is marked full and lists no more until cleared.
  void ListStores(Function& f, unsigned call_first, unsigned call_last) {
    f.listed = true;
    f.call_first = static_cast<std::uint16_t>(call_first);
    f.call_last = static_cast<std::uint16_t>(call_last);
  }
  void ListNoStores(Function& f) { f.listed = false; }
  struct ListedStore {
    std::uint16_t index;  // in functions()
    std::uint16_t reg;    // the dword's offset
  };
  static constexpr std::size_t kListedStores = 512;
  std::span<const ListedStore> listed_stores() const { return {listed_.get(), listed_count_}; }
  bool listed_full() const { return listed_full_; }
  void ClearListedStores() {
    listed_count_ = 0;
    listed_full_ = false;
  }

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
    SettleNote();
    Activate(previous);
    return how;
  }

  // The backend's operations (model/host_backend.cpp forwards to these) act
  // on the active platform. Inline, so that each backend function is the
  // whole access. A load leaves the fast path through a stub that keeps the
  // registers (LoadOffPath); every other way off it is a call in tail
  // position: the module's helpers that they inline into keep nothing across
  // either.
  template <unsigned kWidth>
  static std::uint32_t Load(std::uint32_t address) {
    const detail::ActiveState& a = detail::g_active;
    if (!detail::Seldom(detail::CountDown(detail::CountOf(a.page)))) {
      const std::uint32_t offset = address - a.window_base;
      if (!detail::Seldom(!AlignedInWindow(offset, kWidth))) {
        std::uint32_t value = 0;
        std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(a.page[offset >> 12] + offset),
                    kWidth);
        return value;
      }
    }
    return LoadOffPath<kWidth>(address);
  }

  template <unsigned kWidth>
  static void Store(std::uint32_t address, std::uint32_t value) {
    const detail::ActiveState& a = detail::g_active;
    if (detail::Seldom(detail::CountDown(detail::CountOf(a.page))))
      return StoreSlow<kWidth>(address, value);
    StoreFast<kWidth>(a, address, value);
  }

  static void OutByte(std::uint16_t port, std::uint8_t value) {
    // Traced while tracing, whether or not loads and stores are.
    const detail::ActiveState& a = detail::g_active;
    if (detail::Seldom(detail::CountDown(detail::CountOf(a.page))) || detail::Seldom(a.tracing))
      OutByteSlow(port, value);
  }

  // The same of a width 1, 2 or 4 chosen at run time.
  static std::uint32_t Load(std::uint32_t address, unsigned width) {
    return width == 1 ? Load<1>(address) : width == 2 ? Load<2>(address) : Load<4>(address);
  }
  static void Store(std::uint32_t address, unsigned width, std::uint32_t value) {
    if (width == 1) return Store<1>(address, value);
    if (width == 2) return Store<2>(address, value);
    Store<4>(address, value);
  }

  std::uint64_t ReadMsr(std::uint32_t msr);
  void WriteMsr(std::uint32_t msr, std::uint64_t value);
  void Cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t out[4]);
  [[noreturn]] void Halt();
  [[noreturn]] void Spin();

  // The module only ever takes the address of records inside the HostBlock.
  static std::uint32_t PhysOf(const void* p) {
    const detail::ActiveState& a = detail::g_active;
    const auto* q = static_cast<const std::uint8_t*>(p);
    if (q < a.host_block || q >= a.host_block + sizeof(HostBlock)) [[unlikely]]
      std::abort();
    return a.host_block_address + static_cast<std::uint32_t>(q - a.host_block);
  }

  static void* FromPhys(std::uint32_t phys) {
    const detail::ActiveState& a = detail::g_active;
    if (phys == 0) return nullptr;
    const std::uint32_t offset = phys - a.host_block_address;
    if (offset >= sizeof(HostBlock)) [[unlikely]]
      std::abort();
    return a.host_block + offset;
  }

 private:
  // FunctionKey -> its function, AbsentFunction() when absent. A table goes
  // back to a pool of its thread's, all absent again, so that a platform made
  // after another does not fill half a megabyte.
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
    const std::uintptr_t* get() const { return table_; }
    Function* operator[](std::uint32_t key) const { return detail::FunctionOf(table_[key], key); }
    void Set(std::uint16_t key, Function* f) {
      if ((*this)[key] == detail::AbsentFunction()) keys_.push_back(key);
      table_[key] = detail::EntryOf(f, key);
    }

   private:
    void Release() noexcept;
    std::uintptr_t* table_;
    std::vector<std::uint16_t> keys_;  // the entries set
  };

  void Begin() {
    trace_.clear();
    io_bytes_.clear();
    access_count_ = 0;
    window_base_ = own_window_ ? own_window_base_ : host_block_->window_base;
    // The bring-up looks up a read's function by the HostBlock's window:
    // only where that is the platform's own can a read be left out.
    skip_answered_reads_ = !trace_answered_reads_ && window_base_ == host_block_->window_base;
  }
  friend Platform* Activate(Platform* p);
  // An access at this window offset is aligned to its width and inside the
  // window, so inside one function: one test of bits that it leaves in
  // place, as any offset at or past the window has a bit of 31:28 set. The
  // module's accesses are all aligned; the others take the byte-wise path.
  static bool AlignedInWindow(std::uint32_t offset, unsigned width) {
    return (offset & (~(kWindowSize - 1) | (width - 1))) == 0;
  }
  template <unsigned kWidth>
  static std::uint32_t LoadFast(const detail::ActiveState& a, std::uint32_t address) {
    const std::uint32_t offset = address - a.window_base;
    if (detail::Seldom(!AlignedInWindow(offset, kWidth)))
      return a.platform->LoadOther(address, kWidth);
    std::uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(a.page[offset >> 12] + offset),
                kWidth);
    return value;
  }
  template <unsigned kWidth>
  static void StoreFast(const detail::ActiveState& a, std::uint32_t address, std::uint32_t value) {
    const std::uint32_t offset = address - a.window_base;
    if (detail::Seldom(!AlignedInWindow(offset, kWidth)))
      return a.platform->StoreAcross(offset, kWidth, value);
    const std::uintptr_t reg = a.page[offset >> 12] + offset;
    constexpr std::size_t kToHookedBy = offsetof(Function, hooked_by) - offsetof(Function, bytes);
    if (detail::Seldom((*reinterpret_cast<const std::uint8_t*>(reg + kToHookedBy) & kWidth) != 0))
      return a.platform->StoreHooked<kWidth>(offset, value);
    std::memcpy(reinterpret_cast<void*>(reg), &value, kWidth);
  }
  // A load off the inline path: the one that ends a run (counted, made,
  // traced) or one that leaves a function. A load's value is used where it
  // lands, so a plain call here would make every helper that inlines a load
  // save registers on its way in, taken or not. The stub of
  // model/platform_model.cpp keeps every general register but the value and
  // the flags; what it does not keep (the vector and x87 registers) is named
  // here, so the compiler saves those only on this way. Nothing unwinds
  // through the stub: a call that must end comes back with the carry set and
  // ends here, by a call the compiler sees.
  template <unsigned kWidth>
  [[gnu::always_inline]] static std::uint32_t LoadOffPath(std::uint32_t address) {
    std::uint32_t value = 0;
    bool ends = false;
    if constexpr (kWidth == 1) {
      LINKINIT_MODEL_ASM_INLINE(LINKINIT_MODEL_STUB_CALL("linkinit_model_load_stub_1")
                                : "=a"(value), "=@ccc"(ends)
                                : "D"(address)
                                : LINKINIT_MODEL_STUB_CLOBBERS);
    } else if constexpr (kWidth == 2) {
      LINKINIT_MODEL_ASM_INLINE(LINKINIT_MODEL_STUB_CALL("linkinit_model_load_stub_2")
                                : "=a"(value), "=@ccc"(ends)
                                : "D"(address)
                                : LINKINIT_MODEL_STUB_CLOBBERS);
    } else {
      LINKINIT_MODEL_ASM_INLINE(LINKINIT_MODEL_STUB_CALL("linkinit_model_load_stub_4")
                                : "=a"(value), "=@ccc"(ends)
                                : "D"(address)
                                : LINKINIT_MODEL_STUB_CLOBBERS);
    }
    if (detail::Seldom(ends)) EndAtLimit();
    return value;
  }
  [[noreturn, gnu::noinline]] static void EndAtLimit();
  template <unsigned kWidth>
  friend std::uint64_t detail::LoadOffPathBody(std::uint32_t address) noexcept;
  template <unsigned kWidth>
  // cppcheck-suppress unusedPrivateFunction ; Store<kWidth> calls it
  [[gnu::noinline]] static void StoreSlow(std::uint32_t address, std::uint32_t value);
  [[gnu::noinline]] static void OutByteSlow(std::uint16_t port, std::uint8_t value);
  static void Tick();
  static void EndRun(detail::ActiveState& a);
  static bool NextRun(detail::ActiveState& a);
  static void StartRun(detail::ActiveState& a);
  static std::uint64_t ActiveCount() {
    const detail::ActiveState& a = detail::g_active;
    return a.counted + (a.fast_run - detail::CountOf(a.page));
  }
  template <unsigned kWidth>
  // cppcheck-suppress unusedPrivateFunction ; StoreFast<kWidth> calls it
  [[gnu::noinline]] void StoreHooked(std::uint32_t offset, std::uint32_t value);
  // Lists the store of `f` (ListStores); true when it reaches the hook too.
  [[gnu::noinline]] bool Listed(const Function& f, unsigned reg, unsigned width);
  void List(const Function& f, unsigned dword) {
    if (listed_count_ == kListedStores) [[unlikely]] {
      listed_full_ = true;
      return;
    }
    listed_[listed_count_++] = ListedStore{f.index, static_cast<std::uint16_t>(dword)};
  }
  [[noreturn]] void End(CallEnd how);
  static bool LeftOut(const detail::ActiveState& a, std::uint32_t address);
  // Apart, so that the slow paths carry none of the vector's work, nor it
  // that of its growth.
  [[gnu::noinline]] void Append(Op op, unsigned width, std::uint32_t address, std::uint64_t value);
  [[gnu::noinline]] void GrowTrace();
  [[gnu::noinline]] void GrowIoBytes();
  void Record(const Access& a);
  [[gnu::noinline]] std::uint32_t LoadOther(std::uint32_t address, unsigned width) const;
  [[gnu::noinline]] void StoreAcross(std::uint32_t offset, unsigned width, std::uint32_t value);
  void SetHook(Function& f);
  [[gnu::noinline]] void MapHooks();
  // The hook map of `f` follows its ranges.
  void RemapHooks(Function& f);

  std::vector<FunctionPtr> functions_;
  // One load per access.
  PageTable page_;
  ProcessorState processor_;
  // An allocation of its own, so that a sanitizer build catches any access
  // the module makes past either end of the caller's block.
  std::unique_ptr<HostBlock> host_block_ = std::make_unique<HostBlock>();
  std::uint32_t host_block_address_ = 0x00090000;
  std::uint32_t window_base_ = 0;
  bool own_window_ = false;
  std::uint32_t own_window_base_ = 0;
  bool tracing_ = false;
  bool trace_answered_reads_ = true;
  bool trace_memory_ = true;
  bool skip_answered_reads_ = false;  // during a call
  std::vector<Access> trace_;
  bool io_bytes_apart_ = false;
  std::vector<std::uint8_t> io_bytes_;
  std::uint64_t access_count_ = 0;
  std::uint64_t access_limit_ = 1u << 20;
  void (*hook_call_)(void* target, Function& f, unsigned reg, unsigned width) = nullptr;
  void* hook_target_ = nullptr;
  std::shared_ptr<void> hook_owner_;
  Function* noted_function_ = nullptr;
  unsigned noted_reg_ = 0;
  StoreNote store_note_;
  // Past a noted store, the noted register's four-byte stores take the
  // inline path: the register then holds the last one's value, until a
  // store of another width, which goes the slow way still and takes that
  // value first. A register a call writes some forty times costs one slow
  // store, not forty.
  bool note_open_ = false;
  void OpenNote() {
    noted_function_->hooked_by[noted_reg_] &= ~std::uint8_t{4};
    note_open_ = true;
  }
  void CloseNote() {
    std::memcpy(&store_note_.last, &noted_function_->bytes[noted_reg_], 4);
    noted_function_->hooked_by[noted_reg_] |= 4;
    note_open_ = false;
  }
  // Before a store of `f` that writes a byte of first..last.
  void CloseNoteBefore(const Function& f, unsigned first, unsigned last) {
    if (note_open_ && &f == noted_function_ && first < noted_reg_ + 4 && last >= noted_reg_)
      CloseNote();
  }
  void SettleNote() {
    if (note_open_) CloseNote();
  }
  std::unique_ptr<ListedStore[]> listed_ = std::make_unique<ListedStore[]>(kListedStores);
  std::size_t listed_count_ = 0;
  bool listed_full_ = false;
  struct Watch {
    std::uint16_t key;
    unsigned first, last;
  };
  std::vector<Watch> watched_;  // empty: every function
  // The functions whose hooked_by may be behind their range.
  std::vector<Function*> hooks_moved_;
  std::jmp_buf* end_jump_ = nullptr;  // armed while Call runs
  CallEnd ended_ = CallEnd::kReturned;
  Platform* previous_ = nullptr;
};

}  // namespace linkinit::model
