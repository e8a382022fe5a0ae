// Progress port, status mailbox and fatal history: how far a call got.
#pragma once

#include "ground/codes.h"
#include "ground/records.h"
#include "hw_access/register_map.h"

namespace linkinit {

void IoWrite8(u16 port, u8 value);
u16 ProgressPort(const LinkContext& ctx);
void ReportProgress(const LinkContext& ctx, u8 code);
void SetPhaseStatus(const LinkContext& ctx, u8 status);
void SetStatusByte1(const LinkContext& ctx, u8 value);
void SetStatusByte0(const LinkContext& ctx, u8 value);
void FatalReport(const LinkContext& ctx, u8 code, u8 sub_code);
[[noreturn]] void FatalStop(const LinkContext& ctx, u8 code, u8 sub_code);

}  // namespace linkinit
