// A test kernel that runs the flat module image once on a bare 32-bit CPU.
//
// Booted by QEMU as a multiboot kernel with two modules: linkinit.bin and
// the runner's input (kernel_input.h). It copies the image to the load
// address the input names, lays out the HostBlock, the module's stack and a
// RAM-backed configuration window with paging, calls the image's first byte
// with the HostBlock address and reports, on a debug console, how the call
// ended and what it left behind.
//
// The window: every page of its 256 MiB is mapped. A page of an input
// function is RAM holding the function's bytes; every other page maps one
// read-only page of all ones. A write to it faults; the fault handler maps a
// scratch page in its place for exactly one instruction (single step), so
// the write is lost as it is on an absent function.
//
// The end of a call: a return comes back to the kernel. The halt of the
// reset path and the endless loop of the fatal stop never do; a timer task
// looks at the instruction the module was interrupted at and tells them
// apart (hlt just behind it, or a jump to itself).
#include "target/qemu/kernel_input.h"

using namespace linkinit;
using namespace linkinit::qemu;

extern "C" {
void* memset(void* d, int c, usize n) {
  u8* p = static_cast<u8*>(d);
  for (usize i = 0; i < n; ++i) p[i] = static_cast<u8>(c);
  return d;
}
void* memcpy(void* d, const void* s, usize n) {
  u8* p = static_cast<u8*>(d);
  const u8* q = static_cast<const u8*>(s);
  for (usize i = 0; i < n; ++i) p[i] = q[i];
  return d;
}
}

namespace {

constexpr u32 PAGE = 4096;
constexpr u32 PTE_PRESENT = 1, PTE_WRITE = 2;
constexpr u32 WINDOW_SIZE = 0x10000000;
constexpr u32 WINDOW_PAGES = WINDOW_SIZE / PAGE;
constexpr u32 KERNEL_BASE = 0x00100000;
constexpr u32 STACK_PAINT = 0x5AA5C33C;
constexpr u32 EFLAGS_TF = 1u << 8, EFLAGS_DF = 1u << 10;
constexpr u32 TIMER_HZ = 1000;
constexpr u32 STUCK_TICKS = 5 * TIMER_HZ;
constexpr u32 SAME_PLACE_TICKS = 3;

// Port I/O and the processor.

inline void Out8(u16 port, u8 v) {
  __asm__ volatile("outb %0, %1" : : "a"(v), "Nd"(port));
}

inline u64 ReadMsr(u32 msr) {
  u32 lo, hi;
  __asm__ volatile("rdmsr" : "=a"(lo), "=d"(hi) : "c"(msr));
  return (static_cast<u64>(hi) << 32) | lo;
}

inline void Cpuid(u32 leaf, u32 subleaf, u32 r[4]) {
  __asm__ volatile("cpuid"
                   : "=a"(r[0]), "=b"(r[1]), "=c"(r[2]), "=d"(r[3])
                   : "a"(leaf), "c"(subleaf));
}

inline void Invlpg(u32 linear) {
  __asm__ volatile("invlpg (%0)" : : "r"(linear) : "memory");
}

inline u32 ReadCr2() {
  u32 v;
  __asm__ volatile("mov %%cr2, %0" : "=r"(v));
  return v;
}

[[noreturn]] void Exit() {
  for (;;) Out8(EXIT_PORT, EXIT_VALUE);
}

// The report.

void Put(char c) {
  Out8(REPORT_PORT, static_cast<u8>(c));
}

void Put(const char* s) {
  while (*s) Put(*s++);
}

void PutHex(u64 v, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) Put(kDigits[(v >> (4 * i)) & 15]);
}

void PutDec(u32 v) {
  char buf[12];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) Put(buf[--n]);
}

void PutBytes(const volatile u8* p, u32 n) {
  for (u32 i = 0; i < n; ++i) PutHex(p[i], 2);
}

// Descriptors and tasks.

struct [[gnu::packed]] Tss {
  u32 link, esp0, ss0, esp1, ss1, esp2, ss2, cr3, eip, eflags;
  u32 eax, ecx, edx, ebx, esp, ebp, esi, edi;
  u32 es, cs, ss, ds, fs, gs, ldt;
  u16 trap, iomap;
};
static_assert(sizeof(Tss) == 104);

constexpr u16 SEL_CODE = 0x08, SEL_DATA = 0x10, SEL_MAIN_TSS = 0x18;
constexpr u16 SEL_TIMER_TSS = 0x20, SEL_FAULT_TSS = 0x28, SEL_DEBUG_TSS = 0x30;

alignas(8) u64 gdt[7];
alignas(8) u64 idt[256];
Tss main_tss, timer_tss, fault_tss, debug_tss;
alignas(16) u8 timer_stack[16384], fault_stack[16384], debug_stack[16384];
alignas(PAGE) u32 page_directory[1024];

u64 SegmentDescriptor(u32 base, u32 limit, u8 access, u8 flags) {
  return (limit & 0xFFFFull) | (static_cast<u64>(base & 0xFFFFFF) << 16) |
         (static_cast<u64>(access) << 40) | (static_cast<u64>((limit >> 16) & 0xF) << 48) |
         (static_cast<u64>(flags & 0xF) << 52) | (static_cast<u64>(base >> 24) << 56);
}

u64 InterruptGate(void (*handler)()) {
  const u32 offset = reinterpret_cast<u32>(handler);
  return (offset & 0xFFFF) | (static_cast<u64>(SEL_CODE) << 16) | (0x8Eull << 40) |
         (static_cast<u64>(offset >> 16) << 48);
}

u64 TaskGate(u16 tss_selector) {
  return (static_cast<u64>(tss_selector) << 16) | (0x85ull << 40);
}

void InitTask(Tss& t, void (*entry)(), u8* stack, u32 stack_size) {
  t.eip = reinterpret_cast<u32>(entry);
  t.esp = reinterpret_cast<u32>(stack + stack_size);
  t.eflags = 0x2;  // interrupts off while a handler runs
  t.cs = SEL_CODE;
  t.ss = t.ds = t.es = t.fs = t.gs = SEL_DATA;
  t.cr3 = reinterpret_cast<u32>(page_directory);
  t.iomap = sizeof(Tss);
}

struct [[gnu::packed]] TablePointer {
  u16 limit;
  u32 base;
};

}  // namespace

extern "C" {
void TimerTaskEntry();
void PageFaultTaskEntry();
void DebugTaskEntry();
void IgnoreInterrupt();
void Exception0();
void Exception2();
void Exception3();
void Exception4();
void Exception5();
void Exception6();
void Exception7();
void Exception8();
void Exception9();
void Exception10();
void Exception11();
void Exception12();
void Exception13();
void Exception16();
void Exception17();
void Exception18();
void Exception19();
void CallModule(u32 entry, u32 host_block, u32 stack_top);
extern u32 after_call[6];  // esp, ebx, esi, edi, ebp, eflags after the return
extern u8 kernel_end[];
}

namespace {

void InitDescriptors() {
  gdt[0] = 0;
  gdt[1] = SegmentDescriptor(0, 0xFFFFF, 0x9A, 0xC);
  gdt[2] = SegmentDescriptor(0, 0xFFFFF, 0x92, 0xC);
  main_tss.cr3 = reinterpret_cast<u32>(page_directory);
  main_tss.iomap = sizeof(Tss);
  InitTask(timer_tss, TimerTaskEntry, timer_stack, sizeof timer_stack);
  InitTask(fault_tss, PageFaultTaskEntry, fault_stack, sizeof fault_stack);
  InitTask(debug_tss, DebugTaskEntry, debug_stack, sizeof debug_stack);
  const Tss* tss[] = {&main_tss, &timer_tss, &fault_tss, &debug_tss};
  for (int i = 0; i < 4; ++i) {
    gdt[3 + i] = SegmentDescriptor(reinterpret_cast<u32>(tss[i]), sizeof(Tss) - 1, 0x89, 0);
  }
  TablePointer g{sizeof gdt - 1, reinterpret_cast<u32>(gdt)};
  __asm__ volatile(
      "lgdt %0\n"
      "ljmp %1, $1f\n"
      "1:\n"
      "mov %2, %%ax\n"
      "mov %%ax, %%ds\n"
      "mov %%ax, %%es\n"
      "mov %%ax, %%fs\n"
      "mov %%ax, %%gs\n"
      "mov %%ax, %%ss\n"
      :
      : "m"(g), "i"(SEL_CODE), "i"(SEL_DATA)
      : "eax", "memory");
  __asm__ volatile("ltr %w0" : : "r"(SEL_MAIN_TSS));

  void (*const exceptions[20])() = {
      Exception0, nullptr,    Exception2,  Exception3,  Exception4,  Exception5,  Exception6,
      Exception7, Exception8, Exception9,  Exception10, Exception11, Exception12, Exception13,
      nullptr,    nullptr,    Exception16, Exception17, Exception18, Exception19};
  for (int v = 0; v < 256; ++v) idt[v] = InterruptGate(IgnoreInterrupt);
  for (int v = 0; v < 20; ++v) {
    if (exceptions[v] != nullptr) idt[v] = InterruptGate(exceptions[v]);
  }
  idt[1] = TaskGate(SEL_DEBUG_TSS);
  idt[14] = TaskGate(SEL_FAULT_TSS);
  idt[0x20] = TaskGate(SEL_TIMER_TSS);
  TablePointer i{sizeof idt - 1, reinterpret_cast<u32>(idt)};
  __asm__ volatile("lidt %0" : : "m"(i));
}

// The PIC's lines move to vectors 0x20..0x2F, all masked but the timer's.
void InitTimer() {
  Out8(0x20, 0x11);
  Out8(0xA0, 0x11);
  Out8(0x21, 0x20);
  Out8(0xA1, 0x28);
  Out8(0x21, 4);
  Out8(0xA1, 2);
  Out8(0x21, 1);
  Out8(0xA1, 1);
  Out8(0x21, 0xFE);
  Out8(0xA1, 0xFF);
  constexpr u32 divisor = 1193182 / TIMER_HZ;
  Out8(0x43, 0x34);
  Out8(0x40, divisor & 0xFF);
  Out8(0x40, divisor >> 8);
}

// Memory: a pool of pages after the kernel and its modules.

u32 pool_next, pool_end;
const char* setup_error = nullptr;

u32 AllocPage() {
  if (pool_next >= pool_end) {
    setup_error = "page pool exhausted";
    return 0;
  }
  const u32 page = pool_next;
  pool_next += PAGE;
  memset(reinterpret_cast<void*>(page), 0, PAGE);
  return page;
}

// Paging is off while the tables are built: the pool is reached physically.
u32* PageEntry(u32 linear, bool create) {
  u32& pde = page_directory[linear >> 22];
  if ((pde & PTE_PRESENT) == 0) {
    if (!create) return nullptr;
    const u32 table = AllocPage();
    if (table == 0) return nullptr;
    pde = table | PTE_PRESENT | PTE_WRITE;
  }
  return reinterpret_cast<u32*>(pde & ~(PAGE - 1)) + ((linear >> 12) & 1023);
}

bool Mapped(u32 linear) {
  const u32* pte = PageEntry(linear, false);
  return pte != nullptr && (*pte & PTE_PRESENT) != 0;
}

void MapPage(u32 linear, u32 phys, bool writable) {
  if (u32* pte = PageEntry(linear, true)) {
    *pte = (phys & ~(PAGE - 1)) | PTE_PRESENT | (writable ? PTE_WRITE : 0);
  }
}

// Maps [first, first + size) page by page to fresh pool pages; refuses a
// range that overlaps anything mapped before.
bool MapFresh(u32 first, u32 size, const char* what) {
  const u32 start = first & ~(PAGE - 1);
  const u32 pages = (first - start + size + PAGE - 1) / PAGE;
  for (u32 i = 0; i < pages; ++i) {
    if (Mapped(start + i * PAGE)) {
      setup_error = what;
      return false;
    }
  }
  for (u32 i = 0; i < pages; ++i) {
    const u32 phys = AllocPage();
    if (phys == 0) return false;
    MapPage(start + i * PAGE, phys, true);
  }
  return true;
}

void EnablePaging() {
  __asm__ volatile(
      "mov %0, %%cr3\n"
      "mov %%cr0, %%eax\n"
      "or $0x80010000, %%eax\n"  // paging, and write protection in ring 0
      "mov %%eax, %%cr0\n"
      :
      : "r"(page_directory)
      : "eax", "memory");
}

// The run.

struct Run {
  const InputHeader* input;
  const InputFunction* functions;
  u32 image, image_size;  // the image as the loader left it
  u32 load, window_base;
  u32 function_page[INPUT_MAX_FUNCTIONS];
  u32 all_ones_page, scratch_page;
  u32 shadow_count;
  u32 shadow_first[16], shadow_last[16];
  u32 cpu_msr_lo, cpu_msr_hi, cpu_apic_id, cpu_leaf_b[4];
  bool called;
  // Pages of the window that the current single step writes to scratch.
  u32 stepping[2];
  u32 stepping_count;
  u32 dropped_writes;  // instructions whose write went to an absent function
  u32 ticks, last_eip, same_eip_ticks;
};

Run run;

bool InModule(u32 eip) {
  return eip - run.load < run.image_size;
}

void NoteShadow(u32 page) {
  if (run.shadow_count > 0 && run.shadow_last[run.shadow_count - 1] + PAGE == page) {
    run.shadow_last[run.shadow_count - 1] = page;
  } else if (run.shadow_count < 16) {
    run.shadow_first[run.shadow_count] = page;
    run.shadow_last[run.shadow_count] = page;
    ++run.shadow_count;
  }
}

u32 StackUse() {
  const u32 top = run.input->stack_top;
  const u32 bottom = top - run.input->stack_size;
  const volatile u32* p = reinterpret_cast<const volatile u32*>(bottom);
  u32 i = 0;
  while (bottom + 4 * i < top && p[i] == STACK_PAINT) ++i;
  const u32 return_address_slot = top - 8;
  const u32 deepest = bottom + 4 * i;
  return deepest >= return_address_slot ? 0 : return_address_slot - deepest;
}

[[noreturn]] void Report(const char* how, u32 eip, const char* detail, u32 detail_value) {
  __asm__ volatile("cli");
  Put("linkinit-qemu 1\nimage ");
  PutHex(run.image_size, 8);
  Put(' ');
  PutHex(run.load, 8);
  Put("\ncpu ");
  PutHex((static_cast<u64>(run.cpu_msr_hi) << 32) | run.cpu_msr_lo, 16);
  Put(' ');
  PutHex(run.cpu_apic_id, 8);
  for (u32 r : run.cpu_leaf_b) {
    Put(' ');
    PutHex(r, 8);
  }
  Put("\nhow ");
  Put(how);
  Put(' ');
  PutHex(eip, 8);
  if (detail != nullptr) {
    Put(' ');
    Put(detail);
    Put(' ');
    PutHex(detail_value, 8);
  }
  Put('\n');
  if (run.called) {
    Put("msr1b ");
    PutHex(ReadMsr(0x1B), 16);
    Put('\n');
    if (how[0] == 'r') {
      const u32 expect[5] = {run.input->stack_top - 4, 0x11B0B0B1, 0x22C0C0C2, 0x33D0D0D3,
                             0x44E0E0E4};
      static const char* const kNames[5] = {"esp", "ebx", "esi", "edi", "ebp"};
      bool ok = (after_call[5] & EFLAGS_DF) == 0;
      for (int i = 0; i < 5; ++i) ok = ok && after_call[i] == expect[i];
      Put(ok ? "abi ok" : "abi BAD");
      if (!ok) {
        for (int i = 0; i < 5; ++i) {
          Put(' ');
          Put(kNames[i]);
          Put('=');
          PutHex(after_call[i], 8);
        }
        Put(" eflags=");
        PutHex(after_call[5], 8);
      }
      Put('\n');
    }
    Put("stack ");
    PutDec(StackUse());
    Put("\ndropped ");
    PutDec(run.dropped_writes);
    Put('\n');
    for (u32 i = 0; i < run.shadow_count; ++i) {
      Put("shadow ");
      PutHex(run.shadow_first[i], 8);
      Put(' ');
      PutHex(run.shadow_last[i], 8);
      Put('\n');
    }
    Put("hostblock ");
    PutBytes(reinterpret_cast<const volatile u8*>(run.input->host_block_address),
             INPUT_HOST_BLOCK_SIZE);
    Put('\n');
    for (u32 i = 0; i < run.input->function_count; ++i) {
      const InputFunction& f = run.functions[i];
      Put("function ");
      PutHex(f.bus, 2);
      Put(' ');
      PutHex(f.device, 2);
      Put(' ');
      PutHex(f.function, 1);
      Put(' ');
      PutBytes(reinterpret_cast<const volatile u8*>(run.function_page[i]), INPUT_FUNCTION_SIZE);
      Put('\n');
    }
  }
  Put("end\n");
  Exit();
}

[[noreturn]] void SetupFailed(const char* what) {
  Report("setup", 0, what, 0);
}

// Three ticks in a row at the same place in one of the two loops: just
// behind a hlt, or on a jump to itself (short or near).
void ClassifyStop(u32 eip) {
  const volatile u8* code = reinterpret_cast<const volatile u8*>(eip);
  const char* how = nullptr;
  if (InModule(eip - 1) && code[-1] == 0xF4) how = "halted";
  if (InModule(eip + 1) && code[0] == 0xEB && code[1] == 0xFE) how = "fatal";
  if (InModule(eip + 4) && code[0] == 0xE9 && code[1] == 0xFB && code[2] == 0xFF &&
      code[3] == 0xFF && code[4] == 0xFF) {
    how = "fatal";
  }
  if (how == nullptr || eip != run.last_eip) {
    run.same_eip_ticks = 0;
  } else if (++run.same_eip_ticks >= SAME_PLACE_TICKS) {
    Report(how, eip, nullptr, 0);
  }
  run.last_eip = eip;
}

}  // namespace

extern "C" void TimerTick() {
  Out8(0x20, 0x20);
  ++run.ticks;
  if (InModule(main_tss.eip)) ClassifyStop(main_tss.eip);
  if (run.ticks > STUCK_TICKS) Report("stuck", main_tss.eip, nullptr, 0);
}

// A write to an all-ones page of the window: let the instruction write a
// scratch page instead, and put the all-ones page back after it.
extern "C" void PageFault(u32 error) {
  const u32 address = ReadCr2();
  const u32 page = address & ~(PAGE - 1);
  const u32 offset = page - run.window_base;
  u32* pte = PageEntry(page, false);
  const bool absent_function_write = (error & 3) == 3 && offset < WINDOW_SIZE && pte != nullptr &&
                                     (*pte & ~(PAGE - 1)) == run.all_ones_page &&
                                     run.stepping_count < 2;
  if (!absent_function_write) Report("fault", main_tss.eip, "address", address);
  *pte = run.scratch_page | PTE_PRESENT | PTE_WRITE;
  Invlpg(page);
  run.stepping[run.stepping_count++] = page;
  main_tss.eflags |= EFLAGS_TF;
}

extern "C" void DebugTrap() {
  if (run.stepping_count == 0) Report("fault", main_tss.eip, "debug", 0);
  for (u32 i = 0; i < run.stepping_count; ++i) {
    *PageEntry(run.stepping[i], false) = run.all_ones_page | PTE_PRESENT;
    Invlpg(run.stepping[i]);
  }
  run.stepping_count = 0;
  ++run.dropped_writes;
  main_tss.eflags &= ~EFLAGS_TF;
  __asm__ volatile("mov %0, %%dr6" : : "r"(0u));
}

extern "C" void ExceptionHit(u32 vector, u32 error, u32 eip) {
  Report("fault", eip, vector == 13 ? "gp" : "vector", vector == 13 ? error : vector);
}

namespace {

struct [[gnu::packed]] MultibootInfo {
  u32 flags, mem_lower, mem_upper, boot_device, cmdline, mods_count, mods_addr;
};
struct [[gnu::packed]] MultibootModule {
  u32 start, end, string, reserved;
};

void ReadModules(u32 magic, const MultibootInfo* mbi) {
  if (magic != 0x2BADB002) SetupFailed("not booted by a multiboot loader");
  if ((mbi->flags & 8) == 0 || mbi->mods_count < 2) SetupFailed("two modules expected");
  if ((mbi->flags & 1) == 0) SetupFailed("no memory size");
  const MultibootModule* mods = reinterpret_cast<const MultibootModule*>(mbi->mods_addr);
  run.image = mods[0].start;
  run.image_size = mods[0].end - mods[0].start;
  run.input = reinterpret_cast<const InputHeader*>(mods[1].start);
  run.functions = reinterpret_cast<const InputFunction*>(mods[1].start + sizeof(InputHeader));
  u32 end = reinterpret_cast<u32>(kernel_end);
  for (u32 i = 0; i < mbi->mods_count; ++i) {
    if (mods[i].end > end) end = mods[i].end;
  }
  const InputHeader& in = *run.input;
  if (in.magic != INPUT_MAGIC || in.version != INPUT_VERSION) SetupFailed("bad input");
  if (in.function_count > INPUT_MAX_FUNCTIONS ||
      mods[1].end - mods[1].start !=
          sizeof(InputHeader) + in.function_count * sizeof(InputFunction)) {
    SetupFailed("bad input size");
  }
  if (in.stack_size % PAGE != 0 || in.stack_top % PAGE != 0 || in.stack_size == 0) {
    SetupFailed("stack not page aligned");
  }
  // Enough pages for every table and copy: window tables, the functions,
  // the image, the stack, the HostBlock, and a margin.
  const u32 pages = 80 + in.function_count + run.image_size / PAGE + in.stack_size / PAGE + 16;
  pool_next = (end + PAGE - 1) & ~(PAGE - 1);
  pool_end = pool_next + pages * PAGE;
  if (pool_end > KERNEL_BASE + mbi->mem_upper * 1024) SetupFailed("not enough memory");
}

// Paging is still off: every table and pool page is reached physically.
void BuildAddressSpace(u32 apic_page) {
  const InputHeader& in = *run.input;
  // The kernel, its modules and the pool, where they lie.
  for (u32 a = KERNEL_BASE; a < pool_end; a += PAGE) MapPage(a, a, true);
  if (Mapped(apic_page)) SetupFailed("the local APIC page overlaps the test kernel");
  MapPage(apic_page, apic_page, true);
  if (!MapFresh(in.host_block_address, INPUT_HOST_BLOCK_SIZE,
                "the HostBlock overlaps the kernel") ||
      !MapFresh(run.load, run.image_size, "the image overlaps the kernel or the HostBlock") ||
      !MapFresh(in.stack_top - in.stack_size, in.stack_size, "the stack overlaps another region")) {
    SetupFailed(setup_error);
  }
  run.all_ones_page = AllocPage();
  run.scratch_page = AllocPage();
  if (setup_error != nullptr) SetupFailed(setup_error);
  memset(reinterpret_cast<void*>(run.all_ones_page), 0xFF, PAGE);
  for (u32 i = 0; i < WINDOW_PAGES; ++i) {
    const u32 page = run.window_base + i * PAGE;
    if (Mapped(page)) {
      NoteShadow(page);
    } else {
      MapPage(page, run.all_ones_page, false);
    }
  }
  for (u32 i = 0; i < in.function_count; ++i) {
    const InputFunction& f = run.functions[i];
    const u32 page = run.window_base + (static_cast<u32>(f.bus) << 20) +
                     (static_cast<u32>(f.device & 31) << 15) +
                     (static_cast<u32>(f.function & 7) << 12);
    u32* pte = PageEntry(page, false);
    const u32 phys = AllocPage();
    memcpy(reinterpret_cast<void*>(phys), f.bytes, INPUT_FUNCTION_SIZE);
    run.function_page[i] = phys;
    // A function on a shadowed page keeps its bytes but cannot be reached.
    if (pte != nullptr && (*pte & ~(PAGE - 1)) == run.all_ones_page) {
      *pte = phys | PTE_PRESENT | PTE_WRITE;
    }
  }
  if (setup_error != nullptr) SetupFailed(setup_error);
}

}  // namespace

extern "C" void KernelMain(u32 magic, const MultibootInfo* mbi) {
  ReadModules(magic, mbi);
  const InputHeader& in = *run.input;
  run.load = in.load_address;
  run.window_base = *reinterpret_cast<const u32*>(in.host_block);  // window_base at offset 0
  if (run.window_base % PAGE != 0) SetupFailed("window base not page aligned");

  const u64 msr = ReadMsr(0x1B);
  run.cpu_msr_lo = static_cast<u32>(msr);
  run.cpu_msr_hi = static_cast<u32>(msr >> 32);
  Cpuid(0xB, 1, run.cpu_leaf_b);
  const u32 apic_page = run.cpu_msr_lo & ~(PAGE - 1);

  BuildAddressSpace(apic_page);
  InitDescriptors();
  EnablePaging();
  run.cpu_apic_id = *reinterpret_cast<const volatile u32*>(apic_page + 0x20);

  memcpy(reinterpret_cast<void*>(in.host_block_address), in.host_block, INPUT_HOST_BLOCK_SIZE);
  memcpy(reinterpret_cast<void*>(run.load), reinterpret_cast<const void*>(run.image),
         run.image_size);
  u32* stack = reinterpret_cast<u32*>(in.stack_top - in.stack_size);
  for (u32 i = 0; i < in.stack_size / 4; ++i) stack[i] = STACK_PAINT;

  InitTimer();
  run.called = true;
  CallModule(run.load, in.host_block_address, in.stack_top);
  Report("returned", 0, nullptr, 0);
}
