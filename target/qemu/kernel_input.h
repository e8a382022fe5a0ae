// What the host runner hands the QEMU test kernel (the second multiboot
// module; the first is linkinit.bin) and the ports the kernel talks on.
// Shared by the freestanding kernel and the host runner: plain types only.
#pragma once

#include "ground/types.h"

namespace linkinit::qemu {

inline constexpr u32 INPUT_MAGIC = 0x4E49514C;  // "LQIN" in memory
inline constexpr u32 INPUT_VERSION = 1;
inline constexpr u32 INPUT_HOST_BLOCK_SIZE = 772;
inline constexpr u32 INPUT_FUNCTION_SIZE = 4096;
inline constexpr u32 INPUT_MAX_FUNCTIONS = 512;

// Little-endian, no padding: the header, then `function_count` functions.
struct InputHeader {
  u32 magic;
  u32 version;
  u32 host_block_address;  // where the HostBlock lies (its pointers say so)
  u32 load_address;        // where the module image is copied and called
  u32 stack_top;           // the module's stack: [stack_top - stack_size, stack_top)
  u32 stack_size;
  u32 function_count;
  u8 host_block[INPUT_HOST_BLOCK_SIZE];
};
static_assert(sizeof(InputHeader) == 28 + INPUT_HOST_BLOCK_SIZE);

struct InputFunction {
  u8 bus, device, function, reserved;
  u8 bytes[INPUT_FUNCTION_SIZE];  // the function's configuration space at the call
};
static_assert(sizeof(InputFunction) == 4 + INPUT_FUNCTION_SIZE);

// isa-debugcon for the report; isa-debug-exit ends QEMU with status 2·v + 1
// for a write of v, a status that QEMU's own failures do not give.
inline constexpr u16 REPORT_PORT = 0x00E0;
inline constexpr u16 EXIT_PORT = 0x00F4;
inline constexpr u8 EXIT_VALUE = 0x21;
inline constexpr int EXIT_STATUS = 2 * EXIT_VALUE + 1;
inline constexpr u16 DEFAULT_DEBUGCON_PORT = 0x00E9;

// The report is text, one item a line:
//   linkinit-qemu 1
//   image SIZE LOAD            (hex)
//   cpu MSR1B APICID EAX EBX ECX EDX   what MSR 0x1B, the APIC ID register and
//                                      CPUID leaf 0xB sub-leaf 1 answered before the call
//   how returned|halted|fatal|fault|stuck EIP [DETAIL]
//   msr1b MSR1B                (after the call)
//   abi ok | abi BAD DETAIL    (callee-saved registers, ESP and DF after a return)
//   stack BYTES                (deepest touched stack byte below the return address)
//   dropped COUNT              (writes that went to absent functions and were lost)
//   shadow FIRST LAST          (window pages the kernel could not map, zero or more)
//   hostblock HEX
//   function BUS DEVICE FUNCTION HEX   (one per input function, in input order)
//   end

}  // namespace linkinit::qemu
