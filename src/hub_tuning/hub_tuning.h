// Hub-side link tuning: the hub's packed link parameter register, the link
// options both ends of a processor link agree on, the hub port block
// profiles and the settings that depend on the hub's revision.
#pragma once

#include "ground/records.h"
#include "hw_access/pci.h"
#include "hw_access/port_registers.h"
#include "hw_access/register_map.h"

namespace linkinit {

// Register 0xF8 of a hub port's block 1, one element per field; element 0
// carries nothing.
struct __attribute__((packed)) HubLinkParams {
  u8 element[8];
};
static_assert(sizeof(HubLinkParams) == 8);

inline constexpr u8 HUB_PARAMS_POOL = 112;

// Element 7 takes what elements 3 and 4 leave of the pool.
constexpr u8 HubParamsElement7(u8 element3, u8 element4) {
  return static_cast<u8>(HUB_PARAMS_POOL - element3 - 11 * element4);
}

inline constexpr HubLinkParams DEFAULT_HUB_PARAMS = {{0, 1, 1, 1, 1, 1, 1, 100}};
inline constexpr HubLinkParams ALTERNATIVE_HUB_PARAMS = {{0, 1, 1, 3, 4, 1, 1, 65}};
static_assert(HubParamsElement7(1, 1) == DEFAULT_HUB_PARAMS.element[7]);
static_assert(HubParamsElement7(3, 4) == ALTERNATIVE_HUB_PARAMS.element[7]);

// The register value of a set, each element cut to its field: 5 at 30:28,
// 1 at 26:24, 2 at 22:20, 3 at 18:16, 4 at 14:12, 6 at 10:8, 7 at 6:0.
// Bits 31, 27, 23, 19, 15, 11 and 7 carry no element.
inline constexpr u32 HUB_PARAMS_FIELDS = 0x7777777F;
constexpr u32 PackHubParams(const HubLinkParams& params) {
  const u8* e = params.element;
  return (u32{e[5] & 7u} << 28) | (u32{e[1] & 7u} << 24) | (u32{e[2] & 7u} << 20) |
         (u32{e[3] & 7u} << 16) | (u32{e[4] & 7u} << 12) | (u32{e[6] & 7u} << 8) | (e[7] & 0x7Fu);
}

// Option registers of block 1 and the option-0 field register of block 0,
// chosen by the node the port belongs to.

// Hub revisions at which the revision-dependent steps change.
inline constexpr u8 HUB_REV_16 = 16;
inline constexpr u8 HUB_REV_19 = 19;

// The phase and the parameter sets.
void TuneHubLinks(LinkContext& ctx);
u8 HubParamsMatch(LinkContext& ctx);
// expected: a set's register value (PackHubParams).
u8 CompareHubParams(const PortRecord& port, u32 expected);
void ProgramHubParams(LinkContext& ctx);
void ProgramDefaultHubParams(LinkContext& ctx);
void WriteHubParams(const LinkContext& ctx, const NodeRecord& hub, const HubLinkParams& params,
                    u8 port);

// Link options and the hub port block.
u8 NegotiateLinkOptions(LinkContext& ctx);
u8 ReadLinkCapabilities(const PortRecord& port);
u8 DisableLinkOption2(const PortRecord& port);
u8 DisableLinkOption0(const PortRecord& port);
u8 EnableLinkOption0(const PortRecord& port, const PortSettings& settings);
void TuneHubPortBlock(const PortRecord& port, const PortSettings& settings);

// Settings that depend on the hub's revision.
u8 SetHubPortMode(LinkContext& ctx);
void ApplyHubRev19PortSetting(LinkContext& ctx);
void ApplyHubRev16Settings(LinkContext& ctx);
void ApplyHubPortConstants(LinkContext& ctx);
void ApplyHubLateSetting(LinkContext& ctx);

}  // namespace linkinit
