// The modelled platform itself: what each access reads and changes, what is
// recorded with tracing on and off, and how a call ends.
#include <algorithm>
#include <vector>

#include "model_fixture.h"
#include "platform/platform.h"

namespace linkinit::testing {
namespace {

using model::CallEnd;
using model::Op;

class PlatformModelTest : public ModelTest {
 protected:
  // One backend access of the given width at a window offset.
  u32 Load(u32 address, unsigned width) {
    u32 v = 0;
    Run([&] {
      v = width == 1   ? platform::Load8(address)
          : width == 2 ? platform::Load16(address)
                       : platform::Load32(address);
    });
    return v;
  }
  void Store(u32 address, unsigned width, u32 value) {
    Run([&] {
      if (width == 1) platform::Store8(address, static_cast<u8>(value));
      if (width == 2) platform::Store16(address, static_cast<u16>(value));
      if (width == 4) platform::Store32(address, value);
    });
  }
};

TEST_F(PlatformModelTest, ReadsAtEveryWidthFromPresentAndAbsentFunctions) {
  SetReg({0, 20, 1}, 0x9C, 0x11223344);
  struct Case {
    Bdf f;
    u32 reg;
    unsigned width;
    u32 expected;
  };
  const Case cases[] = {
      {{0, 20, 1}, 0x9C, 4, 0x11223344}, {{0, 20, 1}, 0x9D, 2, 0x2233},
      {{0, 20, 1}, 0x9F, 1, 0x11},       {{0, 20, 1}, 0xA0, 4, 0},
      {{0, 20, 2}, 0x9C, 4, 0xFFFFFFFF}, {{0, 20, 2}, 0x9C, 2, 0xFFFF},
      {{0, 20, 2}, 0x9C, 1, 0xFF},       {{255, 31, 7}, 0xFFC, 4, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Load(Addr(c.f, c.reg), c.width))
        << int(c.f.device) << "." << int(c.f.function) << " " << c.reg << " w" << c.width;
  }
}

TEST_F(PlatformModelTest, WritesChangeOnlyTheirBytesAndVanishOnAbsentFunctions) {
  SetReg({0, 20, 1}, 0x9C, 0x11223344);
  Store(Addr({0, 20, 1}, 0x9D), 2, 0xBEEF);
  EXPECT_EQ(0x11BEEF44u, Reg({0, 20, 1}, 0x9C));
  Store(Addr({0, 20, 1}, 0x9C), 1, 0xAA);
  EXPECT_EQ(0x11BEEFAAu, Reg({0, 20, 1}, 0x9C));
  Store(Addr({0, 20, 2}, 0x10), 4, 0);
  EXPECT_EQ(nullptr, p.FindFunction(0, 20, 2));
  ASSERT_EQ(1u, p.trace().size());  // still an access
  EXPECT_EQ(Op::kWrite, p.trace()[0].op);
}

// An access at the end of a function reaches into the next one byte by byte;
// the absent part reads ones.
TEST_F(PlatformModelTest, AccessAcrossTwoFunctions) {
  SetReg({0, 20, 1}, 0xFFC, 0xAABBCCDD);
  SetReg({0, 20, 2}, 0x000, 0x44332211);
  EXPECT_EQ(0x2211AABBu, Load(Addr({0, 20, 1}, 0xFFE), 4));
  EXPECT_EQ(0xFFFFFF00u, Load(Addr({0, 20, 3}, 0) - 1, 4));  // 20.2, then absent 20.3
  Store(Addr({0, 20, 1}, 0xFFF), 2, 0x6655);
  EXPECT_EQ(0x55BBCCDDu, Reg({0, 20, 1}, 0xFFC));
  EXPECT_EQ(0x44332266u, Reg({0, 20, 2}, 0x000));
}

TEST_F(PlatformModelTest, WindowEndsAndWrapsAround) {
  host().window_base = 0xF8000000;  // the window wraps past 2^32
  SetReg({0, 0, 0}, 0, 0x03020100);
  SetReg({128, 0, 0}, 0, 0x13121110);
  SetReg({255, 31, 7}, 0xFFC, 0x23222120);
  EXPECT_EQ(0x13121110u, Load(0x00000000, 4));               // window offset 0x08000000
  EXPECT_EQ(0x01002322u, Load(0xF8000000 + 0x0FFFFFFE, 4));  // last bytes, then offset 0
  EXPECT_EQ(0u, Load(0x08000000, 4));                        // just past the window
  Store(0x08000000, 4, 0xFFFFFFFF);
  EXPECT_EQ(0x03020100u, Reg({0, 0, 0}, 0));
}

TEST_F(PlatformModelTest, ApicIdRegisterFollowsTheBaseInTheMsr) {
  host().window_base = kWindowBase;
  p.processor().apic_id = 0x05000000;
  p.processor().apic_base_msr = 0xFEE00900;
  EXPECT_EQ(0x05000000u, Load(0xFEE00020, 4));
  EXPECT_EQ(0u, Load(0xFEE00024, 4));
  EXPECT_EQ(0x0000u, Load(0xFEE00020, 2));  // the low half of the ID register
  Run([] { platform::WriteMsr(0x1B, 0xFED00900); });
  EXPECT_EQ(0xFED00900u, p.processor().apic_base_msr);
  EXPECT_EQ(0u, Load(0xFEE00020, 4));
  EXPECT_EQ(0x05000000u, Load(0xFED00020, 4));
  u64 other = 1;
  Run([&] { other = platform::ReadMsr(0x10); });
  EXPECT_EQ(0u, other);
}

TEST_F(PlatformModelTest, TracingOffCountsEveryAccessAndRecordsNone) {
  SetReg({0, 20, 1}, 0x9C, 0x11223344);
  auto accesses = [&] {
    platform::Load32(Addr({0, 20, 1}, 0x9C));
    platform::Store8(Addr({0, 20, 2}, 0), 1);
    platform::OutByte(0x80, 0xA0);
    platform::ReadMsr(0x1B);
    platform::WriteMsr(0x1B, 0xFEE00900);
    platform::Cpuid(0xB, 1);
    platform::Load32(0xFEE00020);
  };
  p.set_tracing(false);
  Run(accesses);
  EXPECT_TRUE(p.trace().empty());
  EXPECT_EQ(7u, p.access_count());
  p.set_tracing(true);
  Run(accesses);
  ASSERT_EQ(7u, p.trace().size());
  const Op ops[] = {Op::kRead,  Op::kWrite, Op::kIoWrite, Op::kRdmsr,
                    Op::kWrmsr, Op::kCpuid, Op::kRead};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(ops[i], p.trace()[i].op) << i;
  EXPECT_EQ(0x11223344u, p.trace()[0].value);
  EXPECT_EQ(4, p.trace()[0].width);
  EXPECT_EQ(1, p.trace()[1].width);
  EXPECT_EQ(0xA0u, p.trace()[2].value);
  EXPECT_EQ(1u, p.trace()[5].subleaf);
}

// Without memory tracing the I/O write, MSR and CPUID accesses stay in the
// trace; the access limit still ends the call at the same access, and
// turning memory tracing on during a call records the accesses after it.
TEST_F(PlatformModelTest, TraceWithoutMemoryKeepsTheOtherAccessesAndTheLimit) {
  SetReg({0, 20, 1}, 0x9C, 0x11223344);
  auto accesses = [&] {
    platform::Load32(Addr({0, 20, 1}, 0x9C));
    platform::Store16(Addr({0, 20, 1}, 0x9C), 0xBEEF);
    platform::OutByte(0x80, 0xA0);
    platform::ReadMsr(0x1B);
    platform::Load8(Addr({0, 20, 1}, 0x9C));
    platform::OutByte(0x80, 0xA1);
    platform::Cpuid(0xB, 1);
    p.set_trace_memory(true);
    platform::Store8(Addr({0, 20, 1}, 0x9C), 1);
    platform::OutByte(0x80, 0xA2);
  };
  struct Case {
    u64 limit;
    CallEnd end;
    std::vector<Op> ops;
  };
  const Case cases[] = {
      {100,
       CallEnd::kReturned,
       {Op::kIoWrite, Op::kRdmsr, Op::kIoWrite, Op::kCpuid, Op::kWrite, Op::kIoWrite}},
      {0, CallEnd::kAccessLimit, {}},  // the first load is one too many
      {4, CallEnd::kAccessLimit, {Op::kIoWrite, Op::kRdmsr}},
      {5, CallEnd::kAccessLimit, {Op::kIoWrite, Op::kRdmsr}},
      {6, CallEnd::kAccessLimit, {Op::kIoWrite, Op::kRdmsr, Op::kIoWrite}},
      {8, CallEnd::kAccessLimit, {Op::kIoWrite, Op::kRdmsr, Op::kIoWrite, Op::kCpuid, Op::kWrite}},
  };
  p.set_tracing(true);
  for (const Case& c : cases) {
    p.set_trace_memory(false);
    p.set_access_limit(c.limit);
    EXPECT_EQ(c.end, Run(accesses)) << c.limit;
    std::vector<Op> ops;
    for (const model::Access& a : p.trace()) ops.push_back(a.op);
    EXPECT_EQ(c.ops, ops) << c.limit;
    EXPECT_EQ(std::min<u64>(c.limit + 1, 9), p.access_count()) << c.limit;
  }
}

// The way off the inline path of a load keeps every general register but
// the one that brings the value back: the code around an inlined load keeps
// its values there and saves none. Each register holds a mark of its own
// across a traced load, one across two functions and one outside the window.
TEST_F(PlatformModelTest, LoadsOffTheInlinePathKeepTheOtherRegisters) {
  host().window_base = kWindowBase;
  p.processor().apic_id = 0x05000000;
  SetReg({0, 20, 1}, 0xFFC, 0xAABBCCDD);
  SetReg({0, 20, 2}, 0x000, 0x44332211);
  p.set_tracing(true);
  struct Case {
    u32 address, expected;
  };
  const Case cases[] = {
      {Addr({0, 20, 1}, 0xFFC), 0xAABBCCDD},
      {Addr({0, 20, 1}, 0xFFE), 0x2211AABB},
      {0xFEE00020, 0x05000000},
  };
  for (const bool run_ends : {false, true}) {
    for (const Case& c : cases) {
      u64 kept[9] = {};
      u32 value = 0;
      Run([&] {
        // As the inline path leaves it when the load ends the run.
        if (run_ends) --model::detail::CountOf(model::detail::g_active.page);
        u64 address = c.address;
        __asm__ volatile(
          "movabsq $0x0101010101010101, %%rcx\n\t"
          "movabsq $0x0202020202020202, %%rdx\n\t"
          "movabsq $0x0303030303030303, %%rsi\n\t"
          "movabsq $0x0404040404040404, %%r8\n\t"
          "movabsq $0x0505050505050505, %%r9\n\t"
          "movabsq $0x0606060606060606, %%r10\n\t"
          "movabsq $0x0707070707070707, %%r11\n\t"
          "movabsq $0x0808080808080808, %%r12\n\t" LINKINIT_MODEL_STUB_CALL(
              "linkinit_model_load_stub_4") "\n\t"
                                            "movq %%rcx, 0(%%rbx)\n\t"
                                            "movq %%rdx, 8(%%rbx)\n\t"
                                            "movq %%rsi, 16(%%rbx)\n\t"
                                            "movq %%r8, 24(%%rbx)\n\t"
                                            "movq %%r9, 32(%%rbx)\n\t"
                                            "movq %%r10, 40(%%rbx)\n\t"
                                            "movq %%r11, 48(%%rbx)\n\t"
                                            "movq %%r12, 56(%%rbx)\n\t"
                                            "movq %%rdi, 64(%%rbx)"
          : "=a"(value), "+D"(address)
          : "b"(kept)
          : "rcx", "rdx", "rsi", "r8", "r9", "r10", "r11", "r12", LINKINIT_MODEL_STUB_CLOBBERS);
      });
      EXPECT_EQ(c.expected, value) << std::hex << c.address;
      for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(0x0101010101010101u * (i + 1), kept[i]) << i;
      EXPECT_EQ(c.address, kept[8]);
      // Counted and traced only where it ended the run.
      EXPECT_EQ(run_ends ? 1u : 0u, p.access_count());
      ASSERT_EQ(run_ends ? 1u : 0u, p.trace().size());
      if (run_ends) {
        EXPECT_EQ(c.expected, p.trace()[0].value);
      }
    }
  }
}

// A load that ends the call at the limit unwinds what Run runs, traced or
// not.
TEST_F(PlatformModelTest, LoadPastTheLimitEndsRunByUnwinding) {
  SetReg({0, 20, 1}, 0x9C, 0x11223344);
  int destroyed = 0;
  struct Guard {
    int& n;
    ~Guard() { ++n; }
  };
  for (bool tracing : {false, true}) {
    p.set_tracing(tracing);
    p.set_access_limit(3);
    u32 last = 0;
    EXPECT_EQ(CallEnd::kAccessLimit, Run([&] {
                Guard g{destroyed};
                for (;;) last = platform::Load32(Addr({0, 20, 1}, 0x9C));
              }));
    EXPECT_EQ(4u, p.access_count());
    EXPECT_EQ(0x11223344u, last);
    EXPECT_EQ(tracing ? 3u : 0u, p.trace().size());
  }
  EXPECT_EQ(2, destroyed);
}

TEST_F(PlatformModelTest, StoreHookSeesEveryStoreOrOnlyTheWatchedFunctions) {
  Answer({0, 13, 0});
  Answer({0, 20, 1});
  std::vector<std::pair<u16, unsigned>> seen;  // function key, register
  p.set_store_hook(
      [&](model::Function& f, unsigned reg, unsigned) { seen.emplace_back(f.key, reg); });
  auto stores = [&] {
    Store(Addr({0, 13, 0}, 0x82C), 4, 1);
    Store(Addr({0, 20, 1}, 0x9C), 4, 2);
    Store(Addr({0, 13, 1}, 0x82C), 2, 3);  // absent: reaches no function
  };
  stores();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(model::FunctionKey(0, 20, 1), seen[1].first);
  EXPECT_EQ(0x9Cu, seen[1].second);

  seen.clear();
  p.WatchStores(0, 13, 0);
  p.WatchStores(0, 13, 1);
  stores();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(model::FunctionKey(0, 13, 0), seen[0].first);

  seen.clear();
  Answer({0, 13, 1});  // a watched function that answers later
  stores();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(model::FunctionKey(0, 13, 1), seen[1].first);
  EXPECT_EQ(0x82Cu, seen[1].second);
}

// A watch of one register reaches the hook only for stores that write one
// of its bytes, whatever their width.
TEST_F(PlatformModelTest, StoreHookOnOneRegisterSeesOnlyStoresThatWriteIt) {
  Answer({0, 13, 0});
  std::vector<unsigned> seen;  // registers
  p.set_store_hook([&](model::Function&, unsigned reg, unsigned) { seen.push_back(reg); });
  p.WatchStores(0, 13, 0, 0x82C, 0x82C);
  struct Case {
    unsigned reg, width;
    bool reaches;
  };
  const Case cases[] = {
      {0x82C, 4, true},  {0x82C, 1, true},  {0x82A, 4, true},  {0x829, 4, true},
      {0x828, 4, false}, {0x82D, 1, false}, {0x82B, 1, false}, {0x830, 4, false},
      {0x82B, 2, true},  {0x82A, 2, false}, {0x82D, 2, false}, {0x82D, 4, false},
  };
  for (const Case& c : cases) {
    seen.clear();
    Store(Addr({0, 13, 0}, c.reg), c.width, 1);
    EXPECT_EQ(c.reaches ? 1u : 0u, seen.size()) << std::hex << c.reg << " width " << c.width;
  }
}

// The registers whose stores reach the hook are those of the function's
// latest range, never of one it had before: not after a narrower watch, nor
// in a platform that takes over a function another platform gave up.
TEST_F(PlatformModelTest, StoreHookFollowsTheLatestRangeOnly) {
  {
    model::Platform gone;
    gone.HookStores(gone.AddFunction(0, 14, 0), 0, model::kFunctionSize - 1);
    gone.Run([] {});
  }
  std::vector<unsigned> seen;  // registers
  p.set_store_hook([&](model::Function&, unsigned reg, unsigned) { seen.push_back(reg); });
  p.WatchStores(0, 13, 0, 0x82C, 0x82C);
  model::Function& watched = Answer({0, 13, 0});
  Answer({0, 14, 0});
  struct Case {
    Bdf f;
    unsigned reg, width;
    bool reaches;
  };
  auto expect = [&](const char* after, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      seen.clear();
      Store(Addr(c.f, c.reg), c.width, 1);
      EXPECT_EQ(c.reaches ? 1u : 0u, seen.size())
          << after << ": " << std::hex << unsigned{c.f.device} << " " << c.reg << " width "
          << c.width;
    }
  };
  expect(
      "watch",
      {{{0, 14, 0}, 0x100, 4, false}, {{0, 14, 0}, 0xFFF, 1, false}, {{0, 13, 0}, 0x82C, 4, true}});
  p.HookStores(watched, 0, model::kFunctionSize - 1);
  expect("all", {{{0, 13, 0}, 0x000, 1, true}, {{0, 13, 0}, 0xFFC, 4, true}});
  p.HookStores(watched, 0x900, 0x903);
  expect("narrowed", {{{0, 13, 0}, 0x000, 1, false},
                      {{0, 13, 0}, 0x82C, 4, false},
                      {{0, 13, 0}, 0xFFC, 4, false},
                      {{0, 13, 0}, 0x8FD, 4, true},
                      {{0, 13, 0}, 0x903, 1, true}});
  p.HookNoStores(watched);
  expect("none", {{{0, 13, 0}, 0x900, 4, false}, {{0, 13, 0}, 0x903, 1, false}});

  // The hook itself moves the range during a call: the next store already
  // goes by the new one.
  p.set_store_hook([&](model::Function& f, unsigned reg, unsigned) {
    seen.push_back(reg);
    p.HookStores(f, 0x900, 0x900);
  });
  p.HookStores(watched, 0x82C, 0x82C);
  seen.clear();
  Run([&] {
    platform::Store32(Addr({0, 13, 0}, 0x82C), 1);
    platform::Store32(Addr({0, 13, 0}, 0x82C), 2);
    platform::Store8(Addr({0, 13, 0}, 0x900), 3);
  });
  EXPECT_EQ((std::vector<unsigned>{0x82C, 0x900}), seen);
}

// A noted register's note holds its last four-byte store, however many
// followed the first, and not what a narrower or unaligned store after it
// made of the register; a call with none leaves it unseen.
TEST_F(PlatformModelTest, TheNoteHoldsTheLastFourByteStoreOfTheRegister) {
  model::Function& f = Answer({0, 20, 1});
  p.set_store_hook([](model::Function&, unsigned, unsigned) {});
  p.HookStores(f, 0, model::kFunctionSize - 1);
  p.NoteStores(&f, 0x9C);
  struct Step {
    unsigned reg, width;
    u32 value;
  };
  struct Case {
    const char* name;
    std::vector<Step> stores;
    bool seen;
    u32 last;
  };
  const Case cases[] = {
      {"none", {{0x98, 4, 1}, {0x9C, 2, 2}}, false, 0},
      {"one", {{0x9C, 4, 0x11}}, true, 0x11},
      {"several", {{0x9C, 4, 0x11}, {0x9C, 4, 0x22}, {0x9C, 4, 0x33}}, true, 0x33},
      {"then narrower",
       {{0x9C, 4, 0x11}, {0x9C, 4, 0x22}, {0x9E, 2, 0xBEEF}, {0x9C, 1, 0x44}},
       true,
       0x22},
      {"narrower between", {{0x9C, 4, 0x11}, {0x9D, 1, 0x55}, {0x9C, 4, 0x66}}, true, 0x66},
      {"then unaligned", {{0x9C, 4, 0x11}, {0x9C, 4, 0x22}, {0x9B, 4, 0x77777777}}, true, 0x22},
      {"beside it", {{0x9C, 4, 0x11}, {0x9C, 4, 0x22}, {0xA0, 4, 9}, {0x98, 2, 9}}, true, 0x22},
  };
  for (const Case& c : cases) {
    p.store_note() = model::Platform::StoreNote{};
    Run([&] {
      for (const Step& st : c.stores) {
        const u32 a = Addr({0, 20, 1}, st.reg);
        if (st.width == 1) platform::Store8(a, static_cast<u8>(st.value));
        if (st.width == 2) platform::Store16(a, static_cast<u16>(st.value));
        if (st.width == 4) platform::Store32(a, st.value);
      }
    });
    EXPECT_EQ(c.seen, p.store_note().seen) << c.name;
    if (c.seen) {
      EXPECT_EQ(c.last, p.store_note().last) << c.name;
    }
  }
  // The next call notes again from its first store.
  p.store_note() = model::Platform::StoreNote{};
  Store(Addr({0, 20, 1}, 0x9C), 4, 0x88);
  EXPECT_TRUE(p.store_note().seen);
  EXPECT_EQ(0x88u, p.store_note().last);
}

// A listed function's stores are listed by dword, an unaligned one in each
// dword it writes, and only those of its call range reach the hook; a full
// list says so and lists no more.
TEST_F(PlatformModelTest, AListedFunctionListsItsStoresAndHooksOnlyItsCallRange) {
  model::Function& first = Answer({0, 20, 1});
  model::Function& listed = Answer({0, 20, 2});
  std::vector<unsigned> seen;  // registers
  p.set_store_hook([&](model::Function&, unsigned reg, unsigned) { seen.push_back(reg); });
  p.HookStores(first, 0, model::kFunctionSize - 1);
  p.HookStores(listed, 0, model::kFunctionSize - 1);
  p.ListStores(listed, 0xCC, 0xCF);
  Store(Addr({0, 20, 2}, 0x10), 4, 1);
  Store(Addr({0, 20, 2}, 0xCE), 2, 1);
  Store(Addr({0, 20, 2}, 0x23), 1, 1);
  Store(Addr({0, 20, 2}, 0x42), 4, 1);  // unaligned: 0x40 and 0x44
  Store(Addr({0, 20, 1}, 0x10), 4, 1);  // not listed: reaches the hook
  EXPECT_EQ((std::vector<unsigned>{0xCE, 0x10}), seen);
  std::vector<std::pair<unsigned, unsigned>> got;
  for (const model::Platform::ListedStore& w : p.listed_stores()) got.emplace_back(w.index, w.reg);
  const std::vector<std::pair<unsigned, unsigned>> want = {
      {1, 0x10}, {1, 0xCC}, {1, 0x20}, {1, 0x40}, {1, 0x44}};
  EXPECT_EQ(want, got);
  EXPECT_FALSE(p.listed_full());

  Run([&] {
    for (unsigned i = 0; i < model::Platform::kListedStores; ++i)
      platform::Store32(Addr({0, 20, 2}, 0x100), i);
  });
  EXPECT_TRUE(p.listed_full());
  EXPECT_EQ(model::Platform::kListedStores, p.listed_stores().size());
  p.ClearListedStores();
  EXPECT_FALSE(p.listed_full());
  EXPECT_TRUE(p.listed_stores().empty());
  p.ListNoStores(listed);
  seen.clear();
  Store(Addr({0, 20, 2}, 0x10), 4, 1);
  EXPECT_EQ((std::vector<unsigned>{0x10}), seen);
  EXPECT_TRUE(p.listed_stores().empty());
}

// A passed span's stores land without being listed or seen, whichever range
// and span stood before; a store that writes a byte outside it is listed as
// ever, and the bytes of a span given up go back to the range.
TEST_F(PlatformModelTest, AStoreInsideAPassedSpanIsNeitherListedNorSeen) {
  model::Function& f = Answer({0, 20, 2});
  unsigned calls = 0;
  p.set_store_hook([&](model::Function&, unsigned, unsigned) { ++calls; });
  struct Case {
    const char* name;
    unsigned hook_first, hook_last;  // set before the span
    unsigned pass_first, pass_last;
    unsigned reg, width;
    bool listed;
  };
  const Case cases[] = {
      {"inside, four bytes", 0, 0xFFF, 0x100, 0x2FF, 0x100, 4, false},
      {"inside, last dword", 0, 0xFFF, 0x100, 0x2FF, 0x2FC, 4, false},
      {"inside, two bytes", 0, 0xFFF, 0x100, 0x2FF, 0x2FE, 2, false},
      {"inside, one byte", 0, 0xFFF, 0x100, 0x2FF, 0x1FF, 1, false},
      {"the dword below", 0, 0xFFF, 0x100, 0x2FF, 0xFC, 4, true},
      {"the byte below", 0, 0xFFF, 0x100, 0x2FF, 0xFF, 1, true},
      {"the dword above", 0, 0xFFF, 0x100, 0x2FF, 0x300, 4, true},
      {"across the low end", 0, 0xFFF, 0x100, 0x2FF, 0xFE, 4, true},
      {"across the high end", 0, 0xFFF, 0x100, 0x2FF, 0x2FE, 4, true},
      {"range moved up to it", 0x100, 0xFFF, 0x100, 0x2FF, 0x104, 4, false},
      {"range moved, below it", 0xF0, 0xFFF, 0x100, 0x2FF, 0xF0, 4, true},
      {"span moved off", 0, 0xFFF, 0x400, 0x4FF, 0x100, 4, true},
      {"span moved, inside", 0, 0xFFF, 0x400, 0x4FF, 0x4FC, 4, false},
      {"no span", 0, 0xFFF, 0xFFFF, 0, 0x100, 4, true},
  };
  for (const Case& c : cases) {
    // Each case starts from the span of the first case in force.
    p.HookStores(f, 0, model::kFunctionSize - 1);
    p.ListStores(f, 0xFFFF, 0);
    p.PassStores(f, 0x100, 0x2FF);
    p.HookStores(f, c.hook_first, c.hook_last);
    p.PassStores(f, c.pass_first, c.pass_last);
    p.ClearListedStores();
    calls = 0;
    Store(Addr({0, 20, 2}, c.reg), c.width, 0xA5A5A5A5u);
    EXPECT_EQ(c.listed, !p.listed_stores().empty()) << c.name;
    EXPECT_EQ(0u, calls) << c.name;
    EXPECT_EQ(0xA5u, f.bytes[c.reg]) << c.name;
  }
}

// A call whose discovery finds the one link short of the good state and the
// reset setting not yet applied: it halts on the reset path.
class ModelCallTest : public PlatformModelTest {
 protected:
  void HaltingPlatform() {
    for (Bdf f : {Bdf{kProcessorBus, 0, 0}, Bdf{kProcessorBus, 2, 0}, Bdf{kProcessorBus, 2, 1},
                  Bdf{0, 13, 0}, Bdf{0, 16, 0}, Bdf{0, 16, 1}, Bdf{0, 20, 0}, Bdf{0, 20, 2}}) {
      Answer(f);
    }
    SetReg({kProcessorBus, 0, 0}, 0xC0, 0x25);
    SetReg({kProcessorBus, 2, 1}, 0x80, 1);  // link up, not good
    SetReg({kProcessorBus, 2, 0}, 0x50, 0x80000000);
    SetReg({0, 13, 0}, 0x840, 1);
    SetReg({0, 16, 0}, 0xD4, 0x00000100);
  }
};

TEST_F(ModelCallTest, EachWayOfEndingIsReportedAndTheNextCallStartsAfresh) {
  HaltingPlatform();
  EXPECT_EQ(CallEnd::kHalted, p.Call());
  ASSERT_FALSE(p.trace().empty());
  EXPECT_EQ(Op::kHlt, p.trace().back().op);
  EXPECT_EQ(nullptr, model::ActivePlatform());
  const size_t halted_accesses = p.trace().size();
  EXPECT_EQ(halted_accesses, p.access_count());

  // The reset setting is now applied: the same platform returns.
  EXPECT_EQ(CallEnd::kReturned, p.Call());
  EXPECT_NE(Op::kHlt, p.trace().back().op);

  p.set_access_limit(10);
  EXPECT_EQ(CallEnd::kAccessLimit, p.Call());
  EXPECT_EQ(10u, p.trace().size());
  p.set_access_limit(1u << 20);

  // Processor absent, the hub reports a link on port 0: the fatal stop.
  p.WriteReg32(kProcessorBus, 0, 0, 0, 0xFFFFFFFF);
  SetReg({0, 20, 2}, 0xD4, (1u << 24) | (1u << 11));
  EXPECT_EQ(CallEnd::kFatal, p.Call());
  EXPECT_EQ(0xE0u, ProgressPortBytes().back());
}

// Code run by Run may hold objects to destroy: it still ends by unwinding,
// also after calls that ended by their jump.
TEST_F(ModelCallTest, RunEndsByUnwindingAfterCalls) {
  HaltingPlatform();
  EXPECT_EQ(CallEnd::kHalted, p.Call());
  int destroyed = 0;
  struct Guard {
    int& n;
    ~Guard() { ++n; }
  };
  EXPECT_EQ(CallEnd::kHalted, Run([&] {
              Guard g{destroyed};
              platform::HaltForever();
            }));
  EXPECT_EQ(CallEnd::kFatal, Run([&] {
              Guard g{destroyed};
              platform::SpinForever();
            }));
  EXPECT_EQ(2, destroyed);
  EXPECT_EQ(nullptr, model::ActivePlatform());
}

}  // namespace
}  // namespace linkinit::testing
