#include "model/platform_model.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "flow/entry.h"

namespace linkinit::model {
namespace {

constexpr std::uint32_t kApicBaseMsr = 0x1B;

std::uint32_t AllOnes(unsigned width) {
  return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

}  // namespace

const char* CallEndName(CallEnd end) {
  switch (end) {
    case CallEnd::kReturned:
      return "returned";
    case CallEnd::kHalted:
      return "halted";
    case CallEnd::kFatal:
      return "fatal";
    case CallEnd::kAccessLimit:
      return "access_limit";
  }
  return "unknown";
}

namespace detail {
namespace {

constexpr std::array<std::uint8_t, kFunctionSize> Filled(std::uint8_t v) noexcept {
  std::array<std::uint8_t, kFunctionSize> a{};
  for (std::uint8_t& b : a) b = v;
  return a;
}

// Built at compile time: a store to it asks for it by address, and a guard
// of a run-time initialisation on that path measured in the sweeps.
constinit Function g_absent{.key = 0xFFFF,
                            .hook_first = 0,
                            .hook_last = kFunctionSize - 1,
                            .mapped_first = 0,
                            .mapped_last = kFunctionSize - 1,
                            .bytes = Filled(0xFF),
                            .hooked_by = Filled(1 | 2 | 4)};

}  // namespace

Function* AbsentFunction() {
  return &g_absent;
}

}  // namespace detail

void Function::MapHooks() {
  if (mapped_first == hook_first && mapped_last == hook_last && mapped_pass_first == pass_first &&
      mapped_pass_last == pass_last)
    return;
  const unsigned first = hook_first, last = hook_last;
  // hooked_by over from..to, and the three bytes below from, whose wider
  // stores reach it.
  const auto remap = [&](unsigned from, unsigned to) {
    from = from < 3 ? 0 : from - 3;
    std::fill(&hooked_by[from], &hooked_by[to] + 1, std::uint8_t{0});
    if (first > last) return;
    const unsigned lo = std::max(from, first), hi = std::min(to, last);
    if (lo <= hi) std::fill(&hooked_by[lo], &hooked_by[hi] + 1, std::uint8_t{1 | 2 | 4});
    // Below first, a wider store still reaches it: 2 and 4 from first - 1,
    // 4 alone from first - 3 and first - 2.
    for (unsigned reg = std::max(from, first < 3 ? 0 : first - 3); reg < first && reg <= to; ++reg)
      hooked_by[reg] = reg + 1 == first ? 2 | 4 : 4;
  };
  // Only the bytes about the ends that moved change: a bring-up moves one
  // end of a range from boot to boot, and the rest of a page stays put.
  const bool was = mapped_first <= mapped_last, is = first <= last;
  if (was && is) {
    if (first != mapped_first)
      remap(std::min(first, unsigned{mapped_first}), std::max(first, unsigned{mapped_first}));
    if (last != mapped_last)
      remap(std::min(last, unsigned{mapped_last}), std::max(last, unsigned{mapped_last}));
  } else {
    if (was) remap(mapped_first, mapped_last);
    if (is) remap(first, last);
  }
  // The span passed before goes back to the range's map, the one passed now
  // leaves it: whole dwords, so no aligned store reaches across its ends.
  if (mapped_pass_first <= mapped_pass_last) remap(mapped_pass_first, mapped_pass_last);
  if (pass_first <= pass_last)
    std::fill(&hooked_by[pass_first], &hooked_by[pass_last] + 1, std::uint8_t{0});
  mapped_first = hook_first;
  mapped_last = hook_last;
  mapped_pass_first = pass_first;
  mapped_pass_last = pass_last;
}

namespace {

constexpr std::size_t kPageEntries = 65536;
constexpr std::size_t kPooledTables = 4;

struct TablePool {
  std::vector<std::uintptr_t*> tables;
  TablePool() = default;
  TablePool(const TablePool&) = delete;
  TablePool& operator=(const TablePool&) = delete;
  ~TablePool() {
    for (std::uintptr_t* t : tables) std::free(static_cast<void*>(t - detail::kTableHead));
  }
};

TablePool& Pool() {
  thread_local TablePool pool;
  return pool;
}

std::uintptr_t* TakeTable() {
  TablePool& pool = Pool();
  if (!pool.tables.empty()) {
    std::uintptr_t* t = pool.tables.back();
    pool.tables.pop_back();
    return t;
  }
  constexpr std::size_t kBytes = (detail::kTableHead + kPageEntries) * sizeof(std::uintptr_t);
  auto* t = static_cast<std::uintptr_t*>(std::aligned_alloc(64, kBytes));
  if (t == nullptr) return t;
  t += detail::kTableHead;
  for (std::uint32_t key = 0; key < kPageEntries; ++key)
    t[key] = detail::EntryOf(detail::AbsentFunction(), key);
  return t;
}

constexpr std::size_t kPooledFunctions = 64;

struct FunctionPool {
  std::vector<Function*> functions;
  FunctionPool() = default;
  FunctionPool(const FunctionPool&) = delete;
  FunctionPool& operator=(const FunctionPool&) = delete;
  ~FunctionPool() {
    for (Function* f : functions) delete f;
  }
};

FunctionPool& Functions() {
  thread_local FunctionPool pool;
  return pool;
}

// A function that reads 0 everywhere.
FunctionPtr TakeFunction() {
  FunctionPool& pool = Functions();
  if (pool.functions.empty()) return FunctionPtr(new Function());
  Function* f = pool.functions.back();
  pool.functions.pop_back();
  f->bytes.fill(0);
  return FunctionPtr(f);
}

}  // namespace

void FunctionDeleter::operator()(Function* f) const {
  FunctionPool& pool = Functions();
  if (pool.functions.size() < kPooledFunctions) {
    pool.functions.push_back(f);
  } else {
    delete f;
  }
}

Platform::PageTable::PageTable() : table_(TakeTable()) {
  if (table_ == nullptr) throw std::bad_alloc();
  keys_.reserve(32);
}

void Platform::PageTable::Release() noexcept {
  if (table_ == nullptr) return;
  for (std::uint16_t key : keys_) table_[key] = detail::EntryOf(detail::AbsentFunction(), key);
  keys_.clear();
  TablePool& pool = Pool();
  if (pool.tables.size() < kPooledTables) {
    pool.tables.push_back(table_);
  } else {
    std::free(static_cast<void*>(table_ - detail::kTableHead));
  }
  table_ = nullptr;
}

Platform::Platform() {
  functions_.reserve(32);
}

Function& Platform::AddFunction(unsigned bus, unsigned device, unsigned function) {
  const std::uint16_t key = FunctionKey(bus, device, function);
  if (page_[key] != detail::AbsentFunction()) return *page_[key];
  FunctionPtr f = TakeFunction();
  f->key = key;
  f->index = static_cast<std::uint16_t>(functions_.size());
  f->listed = false;
  SetHook(*f);
  page_.Set(f->key, f.get());
  functions_.push_back(std::move(f));
  return *functions_.back();
}

Function* Platform::FindFunction(unsigned bus, unsigned device, unsigned function) {
  Function* f = page_[FunctionKey(bus, device, function)];
  return f == detail::AbsentFunction() ? nullptr : f;
}

const Function* Platform::FindFunction(unsigned bus, unsigned device, unsigned function) const {
  const Function* f = page_[FunctionKey(bus, device, function)];
  return f == detail::AbsentFunction() ? nullptr : f;
}

std::uint32_t Platform::ReadReg32(unsigned bus, unsigned device, unsigned function,
                                  unsigned reg) const {
  const Function* f = FindFunction(bus, device, function);
  if (f == nullptr) return 0xFFFFFFFFu;
  std::uint32_t v;
  std::memcpy(&v, &f->bytes[reg & 0xFFC], 4);
  return v;
}

void Platform::WriteReg32(unsigned bus, unsigned device, unsigned function, unsigned reg,
                          std::uint32_t value) {
  std::memcpy(&AddFunction(bus, device, function).bytes[reg & 0xFFC], &value, 4);
}

Platform* Activate(Platform* p) {
  detail::ActiveState& a = detail::g_active;
  Platform* previous = a.platform;
  if (previous != nullptr) previous->access_count_ = Platform::ActiveCount();
  a.platform = p;
  if (p != nullptr) {
    if (!p->hooks_moved_.empty()) p->MapHooks();
    a.page = p->page_.get();
    a.window_base = p->window_base_;
    a.tracing = p->tracing_;
    a.trace_memory = p->tracing_ && p->trace_memory_;
    a.skip_answered_reads = p->skip_answered_reads_;
    a.counted = p->access_count_;
    a.limit = p->access_limit_;
    a.host_block = reinterpret_cast<std::uint8_t*>(p->host_block_.get());
    a.host_block_address = p->host_block_address_;
    Platform::StartRun(a);
  }
  return previous;
}

// The next run: while tracing memory one access, else up to the access
// that makes the count exceed the limit.
void Platform::StartRun(detail::ActiveState& a) {
  a.fast_run = a.trace_memory ? 1 : a.limit + 1 - a.counted;
  detail::CountOf(a.page) = a.fast_run;
}

// The access that took the count to 0 ends the run: the run is counted, the
// call ends past the limit, and the next run starts (while tracing memory,
// of the same one access).
inline void Platform::EndRun(detail::ActiveState& a) {
  if (!NextRun(a)) [[unlikely]]
    a.platform->End(CallEnd::kAccessLimit);
}

// Counts the run that ended and starts the next; false, with no run left,
// when the count is past the limit.
inline bool Platform::NextRun(detail::ActiveState& a) {
  a.counted += a.fast_run;
  if (a.counted > a.limit) [[unlikely]] {
    a.fast_run = 0;
    return false;
  }
  if (!a.trace_memory) a.fast_run = a.limit + 1 - a.counted;
  detail::CountOf(a.page) = a.fast_run;
  return true;
}

// Counts an access of the operations that are out of line anyway.
inline void Platform::Tick() {
  detail::ActiveState& a = detail::g_active;
  if (--detail::CountOf(a.page) == 0) [[unlikely]]
    EndRun(a);
}

void Platform::EndAtLimit() {
  detail::g_active.platform->End(CallEnd::kAccessLimit);
}

namespace detail {

// A load that took the count to 0 ends the run; the others here only leave
// their function. Tracing memory keeps every load on this way.
template <unsigned kWidth>
std::uint64_t LoadOffPathBody(std::uint32_t address) noexcept {
  ActiveState& a = g_active;
  if (detail::CountOf(a.page) != 0) return Platform::LoadFast<kWidth>(a, address);
  if (!Platform::NextRun(a)) [[unlikely]]
    return std::uint64_t{1} << 32;
  const std::uint32_t value = Platform::LoadFast<kWidth>(a, address);
  if (a.trace_memory && !Platform::LeftOut(a, address))
    a.platform->Append(Op::kRead, kWidth, address, value);
  return value;
}

}  // namespace detail

extern "C" {
[[gnu::used]] std::uint64_t linkinit_model_load_body_1(std::uint32_t address) noexcept {
  return detail::LoadOffPathBody<1>(address);
}
[[gnu::used]] std::uint64_t linkinit_model_load_body_2(std::uint32_t address) noexcept {
  return detail::LoadOffPathBody<2>(address);
}
[[gnu::used]] std::uint64_t linkinit_model_load_body_4(std::uint32_t address) noexcept {
  return detail::LoadOffPathBody<4>(address);
}
}

// The load stubs: called past the caller's red zone (CFA 136 above the
// stack pointer at entry), they keep every general register but RAX, call
// the body on an aligned stack and give its bit 32 back in the carry.
#define LINKINIT_MODEL_LOAD_STUB(width)     \
  ".text\n"                                 \
  ".p2align 4\n"                            \
  ".globl linkinit_model_load_stub_" #width \
  "\n"                                      \
  ".type linkinit_model_load_stub_" #width  \
  ", @function\n"                           \
  "linkinit_model_load_stub_" #width        \
  ":\n"                                     \
  ".cfi_startproc\n"                        \
  ".cfi_def_cfa_offset 136\n"               \
  ".cfi_offset 16, -136\n"                  \
  "pushq %rbp\n"                            \
  ".cfi_def_cfa_offset 144\n"               \
  ".cfi_offset %rbp, -144\n"                \
  "movq %rsp, %rbp\n"                       \
  ".cfi_def_cfa_register %rbp\n"            \
  "pushq %rcx\n"                            \
  "pushq %rdx\n"                            \
  "pushq %rsi\n"                            \
  "pushq %rdi\n"                            \
  "pushq %r8\n"                             \
  "pushq %r9\n"                             \
  "pushq %r10\n"                            \
  "pushq %r11\n"                            \
  "andq $-16, %rsp\n"                       \
  "call linkinit_model_load_body_" #width   \
  "\n"                                      \
  "leaq -64(%rbp), %rsp\n"                  \
  "popq %r11\n"                             \
  "popq %r10\n"                             \
  "popq %r9\n"                              \
  "popq %r8\n"                              \
  "popq %rdi\n"                             \
  "popq %rsi\n"                             \
  "popq %rdx\n"                             \
  "popq %rcx\n"                             \
  "popq %rbp\n"                             \
  ".cfi_def_cfa %rsp, 136\n"                \
  "btq $32, %rax\n"                         \
  "movl %eax, %eax\n"                       \
  "ret\n"                                   \
  ".cfi_endproc\n"                          \
  ".size linkinit_model_load_stub_" #width ", .-linkinit_model_load_stub_" #width "\n"

__asm__(LINKINIT_MODEL_LOAD_STUB(1) LINKINIT_MODEL_LOAD_STUB(2) LINKINIT_MODEL_LOAD_STUB(4));

template <unsigned kWidth>
void Platform::StoreSlow(std::uint32_t address, std::uint32_t value) {
  detail::ActiveState& a = detail::g_active;
  EndRun(a);
  StoreFast<kWidth>(a, address, value);
  if (a.trace_memory) a.platform->Append(Op::kWrite, kWidth, address, value);
}

template void Platform::StoreSlow<1>(std::uint32_t, std::uint32_t);
template void Platform::StoreSlow<2>(std::uint32_t, std::uint32_t);
template void Platform::StoreSlow<4>(std::uint32_t, std::uint32_t);

// Reached at the end of a run, or for every write while tracing.
void Platform::OutByteSlow(std::uint16_t port, std::uint8_t value) {
  detail::ActiveState& a = detail::g_active;
  if (detail::CountOf(a.page) == 0) EndRun(a);
  if (!a.tracing) return;
  Platform& p = *a.platform;
  if (p.io_bytes_apart_) {
    // As in Append: the growth apart, and the push needs none of its own.
    if (p.io_bytes_.size() == p.io_bytes_.capacity()) [[unlikely]]
      p.GrowIoBytes();
    if (p.io_bytes_.size() == p.io_bytes_.capacity()) __builtin_unreachable();
    p.io_bytes_.push_back(value);
  } else {
    p.Append(Op::kIoWrite, 1, port, value);
  }
}

void Platform::set_tracing(bool on) {
  if (on && trace_.capacity() == 0) trace_.reserve(1024);
  tracing_ = on;
  if (ActivePlatform() == this) {
    detail::ActiveState& a = detail::g_active;
    a.counted = ActiveCount();
    a.tracing = on;
    a.trace_memory = on && trace_memory_;
    StartRun(a);
  }
}

void Platform::set_trace_memory(bool on) {
  trace_memory_ = on;
  if (ActivePlatform() == this) {
    detail::ActiveState& a = detail::g_active;
    a.counted = ActiveCount();
    a.trace_memory = tracing_ && on;
    StartRun(a);
  }
}

void Platform::set_access_limit(std::uint64_t limit) {
  access_limit_ = limit;
  if (ActivePlatform() == this) {
    detail::ActiveState& a = detail::g_active;
    a.counted = ActiveCount();
    a.limit = limit;
    StartRun(a);
  }
}

// Halt, the fatal loop and the access limit jump straight back here. Only
// module code lies between, whose frames hold nothing to destroy.
// On a cache line's start: the module's code is inlined here, and where the
// rest of the model's code put it, its loops crossed lines differently, which
// moved the calls' time by some 3% with not one instruction changed.
[[gnu::aligned(64)]] CallEnd Platform::Call() {
  Begin();
  previous_ = Activate(this);
  std::jmp_buf end;
  end_jump_ = &end;
  ended_ = CallEnd::kReturned;
  // Unwinding would cost more than the call itself, and skips nothing here.
  if (setjmp(end) == 0) LinkInitEntry(host_block_.get());  // NOLINT(cert-err52-cpp)
  end_jump_ = nullptr;
  SettleNote();
  Activate(previous_);
  return ended_;
}

void Platform::End(CallEnd how) {
  if (end_jump_ != nullptr) {
    ended_ = how;
    std::longjmp(*end_jump_, 1);  // NOLINT(cert-err52-cpp): see Call
  }
  throw CallEnded{how};
}

// A read that the trace leaves out (set_trace_answered_reads).
inline bool Platform::LeftOut(const detail::ActiveState& a, std::uint32_t address) {
  if (!a.skip_answered_reads) return false;
  const std::uint32_t offset = address - a.window_base;
  return offset < kWindowSize &&
         detail::FunctionOf(a.page[offset >> 12], offset >> 12) != detail::AbsentFunction();
}

void Platform::Append(Op op, unsigned width, std::uint32_t address, std::uint64_t value) {
  if (trace_.size() == trace_.capacity()) [[unlikely]]
    GrowTrace();
  // Room is made: the push needs no growth of its own.
  if (trace_.size() == trace_.capacity()) __builtin_unreachable();
  trace_.push_back(Access{op, static_cast<std::uint8_t>(width), address, value, 0, 0, 0, 0});
}

void Platform::GrowIoBytes() {
  io_bytes_.reserve(2 * io_bytes_.capacity() + 64);
}

void Platform::GrowTrace() {
  trace_.reserve(2 * trace_.capacity() + 1024);
}

void Platform::Record(const Access& a) {
  if (tracing_) trace_.push_back(a);
}

// Outside the window: the local APIC ID register of the current APIC base,
// or nothing. Inside it: an access not aligned to its width, byte by byte,
// which may cross into the next function.
std::uint32_t Platform::LoadOther(std::uint32_t address, unsigned width) const {
  const std::uint32_t offset = address - window_base_;
  if (offset >= kWindowSize) {
    const std::uint32_t apic = (static_cast<std::uint32_t>(processor_.apic_base_msr) & 0xFFFFF000u);
    if (address == apic + 0x20) return processor_.apic_id & AllOnes(width);
    // A board's window elsewhere: the addresses the module reaches answer nothing.
    return own_window_ ? AllOnes(width) : 0;
  }
  std::uint32_t value = 0;
  for (unsigned b = 0; b < width; ++b) {
    const std::uint32_t o = (offset + b) & (kWindowSize - 1);
    const std::uint32_t byte = page_[o >> 12]->bytes[o & 0xFFF];  // absent: 0xFF
    value |= byte << (8 * b);
  }
  return value;
}

// A store not aligned to its width, or outside the window. The hook sees
// the part of the store that lands in each function.
void Platform::StoreAcross(std::uint32_t offset, unsigned width, std::uint32_t value) {
  if (offset >= kWindowSize) return;  // outside the window a store reaches nothing
  for (unsigned b = 0; b < width;) {
    const std::uint32_t o = (offset + b) & (kWindowSize - 1);
    Function* f = page_[o >> 12];
    const unsigned reg = o & 0xFFF;
    const unsigned part = std::min(width - b, kFunctionSize - reg);
    if (f != detail::AbsentFunction()) {
      CloseNoteBefore(*f, reg, reg + part - 1);
      for (unsigned i = 0; i < part; ++i) {
        f->bytes[reg + i] = static_cast<std::uint8_t>(value >> (8 * (b + i)));
      }
      if (reg <= f->hook_last && reg + part > f->hook_first &&
          (!f->listed || Listed(*f, reg, part)))
        hook_call_(hook_target_, *f, reg, part);
    }
    b += part;
  }
}

void Platform::SetHook(Function& f) {
  if (hook_call_ == nullptr) return HookNoStores(f);
  unsigned first = 0, last = kFunctionSize - 1;
  if (!watched_.empty()) {
    first = kFunctionSize;
    last = 0;
    for (const Watch& w : watched_) {
      if (w.key != f.key) continue;
      first = std::min(first, w.first);
      last = std::max(last, w.last);
    }
  }
  HookStores(f, first, last);
}

void Platform::HookStores(Function& f, unsigned first, unsigned last) {
  // A bring-up sets most ranges again as they stand, boot after boot.
  if (f.hook_first == first && f.hook_last == last && f.mapped_first == first &&
      f.mapped_last == last)
    return;
  SettleNote();
  f.hook_first = static_cast<std::uint16_t>(first);
  f.hook_last = static_cast<std::uint16_t>(last);
  RemapHooks(f);
}

void Platform::PassStores(Function& f, unsigned first, unsigned last) {
  if (first <= last && (first % 4 != 0 || last % 4 != 3 || last >= kFunctionSize)) std::abort();
  if (f.pass_first == first && f.pass_last == last && f.mapped_pass_first == first &&
      f.mapped_pass_last == last)
    return;
  SettleNote();
  f.pass_first = static_cast<std::uint16_t>(first);
  f.pass_last = static_cast<std::uint16_t>(last);
  RemapHooks(f);
}

// At once while active, else when the platform next becomes active.
void Platform::RemapHooks(Function& f) {
  if (ActivePlatform() == this) {
    f.MapHooks();
  } else {
    hooks_moved_.push_back(&f);
  }
}

void Platform::MapHooks() {
  for (Function* f : hooks_moved_) f->MapHooks();
  hooks_moved_.clear();
}

void Platform::WatchStores(unsigned bus, unsigned device, unsigned function, unsigned first,
                           unsigned last) {
  watched_.push_back(Watch{FunctionKey(bus, device, function), first, last});
  for (const auto& f : functions_) SetHook(*f);
}

// A store that writes a watched register byte reaches the hook; one to an
// absent function is lost. One copy a width: the register is written in
// one store of its width, which the hook reading it back does not stall on,
// and the listed store, the most common here, takes no branch on the width.
template <unsigned kWidth>
void Platform::StoreHooked(std::uint32_t offset, std::uint32_t value) {
  Function& f = *page_[offset >> 12];
  const unsigned reg = offset & 0xFFF;
  if (kWidth == 4 && &f == noted_function_ && reg == noted_reg_) {
    std::memcpy(&f.bytes[reg], &value, 4);
    store_note_.seen = true;
    OpenNote();
    return;
  }
  if (&f == detail::AbsentFunction()) return;
  CloseNoteBefore(f, reg, reg + kWidth - 1);
  std::memcpy(&f.bytes[reg], &value, kWidth);
  if (f.listed) {
    // Aligned to its width here: one dword.
    List(f, reg & ~3u);
    if (reg > f.call_last || reg + kWidth <= f.call_first) return;
  }
  hook_call_(hook_target_, f, reg, kWidth);
}

template void Platform::StoreHooked<1>(std::uint32_t, std::uint32_t);
template void Platform::StoreHooked<2>(std::uint32_t, std::uint32_t);
template void Platform::StoreHooked<4>(std::uint32_t, std::uint32_t);

bool Platform::Listed(const Function& f, unsigned reg, unsigned width) {
  for (unsigned d = reg & ~3u; d < reg + width; d += 4) List(f, d);
  return reg <= f.call_last && reg + width > f.call_first;
}

std::uint64_t Platform::ReadMsr(std::uint32_t msr) {
  Tick();
  const std::uint64_t value = msr == kApicBaseMsr ? processor_.apic_base_msr : 0;
  Record(Access{Op::kRdmsr, 8, msr, value, 0, 0, 0, 0});
  return value;
}

void Platform::WriteMsr(std::uint32_t msr, std::uint64_t value) {
  Tick();
  if (msr == kApicBaseMsr) processor_.apic_base_msr = value;
  Record(Access{Op::kWrmsr, 8, msr, value, 0, 0, 0, 0});
}

void Platform::Cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t out[4]) {
  Tick();
  out[0] = leaf == 0xB && subleaf == 1 ? processor_.cpuid_0b_1_eax : 0;
  out[1] = out[2] = out[3] = 0;
  Record(Access{Op::kCpuid, 0, leaf, out[0], subleaf, out[1], out[2], out[3]});
}

void Platform::Halt() {
  Tick();
  Record(Access{Op::kHlt, 0, 0, 0, 0, 0, 0, 0});
  End(CallEnd::kHalted);
}

void Platform::Spin() {
  End(CallEnd::kFatal);
}

}  // namespace linkinit::model
