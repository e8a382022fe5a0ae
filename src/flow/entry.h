// The module's entry and the set-up of the LinkContext.
#pragma once

#include "ground/records.h"
#include "hw_access/register_map.h"

// The firmware calls the entry as cdecl with one stack argument, whatever
// calling convention the module's own functions use.
#if defined(__i386__)
#define LINKINIT_ENTRY_ABI __attribute__((regparm(0), cdecl))
#else
#define LINKINIT_ENTRY_ABI
#endif

extern "C" LINKINIT_ENTRY_ABI void LinkInitEntry(linkinit::HostBlock* host);

namespace linkinit {

inline constexpr u32 HUB_SCRATCH_SETUP_VALUE = 0x01700000;

void InitLinkContext(HostBlock& host, LinkContext& ctx);
void InitHubScratch(const LinkContext& ctx);
void PublishContext(const LinkContext& ctx);

}  // namespace linkinit
