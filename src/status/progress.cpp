#include "status/progress.h"

#include "ground/context.h"
#include "hw_access/bits.h"
#include "hw_access/pci.h"

namespace linkinit {
namespace {

// One copy of the mailbox's read-change-write, its three arguments in
// registers, that the status writes below jump to.
__attribute__((noinline)) void ModifyMailbox(const LinkContext& ctx, u32 or_value, u32 and_mask) {
  AndOr32(ctx, HUB_STATUS_MAILBOX, and_mask, or_value);
}

// Through the top byte and down: the two shifts also drop whatever the
// register held above the byte argument.
constexpr u32 InByteLane(u8 value, unsigned lane) {
  return (static_cast<u32>(value) << 24) >> (24 - 8 * lane);
}

}  // namespace

void IoWrite8(u16 port, u8 value) {
  platform::OutByte(port, value);
}

// Chosen anew on every write: the caller's block may name another port.
// One copy for the progress writes and the fatal report.
__attribute__((noinline)) u16 ProgressPort(const LinkContext& ctx) {
  const HostBlock& host = HostOf(ctx);
  return host.progress_port_override != 0 ? host.progress_port : DEFAULT_PROGRESS_PORT;
}

void ReportProgress(const LinkContext& ctx, u8 code) {
  IoWrite8(ProgressPort(ctx), code);
  Write32(ctx, HUB_STATUS_MAILBOX, static_cast<u32>(code) << 24);
}

// A phase status clears the two sub-status bytes below it.
void SetPhaseStatus(const LinkContext& ctx, u8 status) {
  ModifyMailbox(ctx, InByteLane(status, 2), 0xFF000000);
}

void SetStatusByte1(const LinkContext& ctx, u8 value) {
  ModifyMailbox(ctx, InByteLane(value, 1), 0xFFFF00FF);
}

void SetStatusByte0(const LinkContext& ctx, u8 value) {
  ModifyMailbox(ctx, value, 0xFFFFFF00);
}

// The older pair moves down to the low half, so the history keeps two stops.
void FatalReport(const LinkContext& ctx, u8 code, u8 sub_code) {
  const u32 old = Read32(ctx, HUB_FATAL_HISTORY);
  const u32 value =
      (static_cast<u32>(code) << 24) | (static_cast<u32>(sub_code) << 16) | Bits<31, 16>::Get(old);
  Write32(ctx, HUB_FATAL_HISTORY, value);
  IoWrite8(ProgressPort(ctx), code);
}

void FatalStop(const LinkContext& ctx, u8 code, u8 sub_code) {
  FatalReport(ctx, code, sub_code);
  platform::SpinForever();
}

}  // namespace linkinit
