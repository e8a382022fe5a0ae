/* The link-initialisation module, as platform firmware calls it.
 *
 * The firmware copies linkinit.bin anywhere in memory (the code is position
 * independent and needs no relocation), fills a HostBlock of
 * LINKINIT_HOST_BLOCK_SIZE bytes, and calls the image's first byte as
 *
 *     void LinkInitEntry(void *host_block);   (cdecl, one stack argument)
 *
 * once per boot, in 32-bit flat protected mode. The module runs on the
 * caller's stack and keeps nothing between calls; its only writable memory
 * outside the HostBlock lies inside the image itself. Results are read back
 * from the HostBlock's output fields after the call; a call may instead end
 * in a platform reset (halt) or a fatal stop (endless loop).
 */
#ifndef LINKINIT_LINKINIT_H
#define LINKINIT_LINKINIT_H

#ifdef __cplusplus
extern "C" {
#endif

/* The image reads its argument from the stack whatever convention the
   caller's own code uses: a caller built with -mregparm=3 (or one whose
   default passes arguments in registers) must still push the block. */
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define LINKINIT_CALL __attribute__((cdecl, regparm(0)))
#elif defined(_M_IX86)
#define LINKINIT_CALL __cdecl
#else
#define LINKINIT_CALL
#endif

typedef void(LINKINIT_CALL *LinkInitEntryFn)(void *host_block);
void LINKINIT_CALL LinkInitEntry(void *host_block);

#define LINKINIT_HOST_BLOCK_SIZE 772u

/* HostBlock inputs (byte offsets; all fields little-endian, unaligned). */
#define LINKINIT_WINDOW_BASE 0u            /* u32 configuration window base */
#define LINKINIT_UNCORE_BUS 4u             /* u8 processor node's bus */
#define LINKINIT_PLATFORM_MODE 5u          /* u8 1 or 2: alternative settings */
#define LINKINIT_LINK_PROGRAM_MODE 6u      /* u8 0 off, 1 with slot pairs, other on */
#define LINKINIT_LINK_RATE_REQUEST 7u      /* u8 1..3 rate, 6 skip, 32 keep, other auto */
#define LINKINIT_ASSUME_REQUESTED_RATE 8u  /* u8 */
#define LINKINIT_REG8C_WRITE 9u            /* u8 */
#define LINKINIT_HUB_PORT_MASK_SET 10u     /* u8 */
#define LINKINIT_STOP_FLAGS 11u            /* u8 LINKINIT_STOP_AFTER_* bits */
#define LINKINIT_SPLIT_PROFILE 12u         /* u8 */
#define LINKINIT_PORT_E0_OPTION 13u        /* u8 */
#define LINKINIT_PARK_IDLE_HUB_PORTS 14u   /* u8 */
#define LINKINIT_HOST_VARIANT 15u          /* u8 */
#define LINKINIT_HUB_MODE_SELECT 16u       /* u8 */
#define LINKINIT_PROCESSOR_SETTINGS 21u    /* 177 bytes: two port settings, slots */
#define LINKINIT_HUB_SETTINGS 198u         /* 177 bytes: two port settings */
#define LINKINIT_PORT_SETTINGS_SIZE 84u
#define LINKINIT_SLOT0_ENABLE 189u         /* u8 */
#define LINKINIT_SLOT0_PORT 190u           /* u8 */
#define LINKINIT_SLOT1_ENABLE 191u         /* u8 */
#define LINKINIT_SLOT1_PORT 192u           /* u8 */
#define LINKINIT_REV16_SETTINGS 374u       /* u8 */
#define LINKINIT_PROGRESS_PORT_OVERRIDE 375u /* u8 */
#define LINKINIT_PROGRESS_PORT 376u        /* u16 */

/* Offsets inside one PortSettings (84 bytes). */
#define LINKINIT_PS_FEATURE22_ENABLE 0u
#define LINKINIT_PS_REG5C_BIT0_OVERRIDE 1u
#define LINKINIT_PS_REG5C_BIT0_VALUE 2u
#define LINKINIT_PS_REG5C_BIT1_OVERRIDE 3u
#define LINKINIT_PS_REG5C_BIT1_VALUE 4u
#define LINKINIT_PS_OPTION0_FIELDS 5u
#define LINKINIT_PS_OPTION0_FIELD_A 6u
#define LINKINIT_PS_OPTION0_FIELD_B 7u
#define LINKINIT_PS_OPTION0_ENABLE 8u
#define LINKINIT_PS_OPTION2_ENABLE 9u
#define LINKINIT_PS_BLOCK_DEFAULT 10u
#define LINKINIT_PS_BLOCK_MODE 11u
#define LINKINIT_PS_D54_OVERRIDE 12u
#define LINKINIT_PS_D54_VALUE_A 13u
#define LINKINIT_PS_D54_VALUE_B 14u
#define LINKINIT_PS_RATE_SETTINGS 15u      /* three 23-byte records, rate codes 1..3 */
#define LINKINIT_RATE_SETTINGS_SIZE 23u
/* Offsets inside one RateSettings. */
#define LINKINIT_RS_SEQ_ENABLE 0u
#define LINKINIT_RS_SEQ_VALUE 1u           /* u32 */
#define LINKINIT_RS_TUNING_A 5u            /* three (enable, value) byte pairs */
#define LINKINIT_RS_TUNING_B 11u
#define LINKINIT_RS_TUNING_C 17u

/* The module's working area, zero-filled and built on every call. */
#define LINKINIT_LINK_CONTEXT 442u
#define LINKINIT_LINK_CONTEXT_SIZE 319u

/* HostBlock outputs: pass them in as zero for a clean result. */
#define LINKINIT_OUTCOME_FLAGS 761u        /* u32, bits only ever added */
#define LINKINIT_RESET_KIND 765u           /* u8 */
#define LINKINIT_NEW_LINK_RATE 770u        /* u8 */
#define LINKINIT_CURRENT_LINK_RATE 771u    /* u8 */

#define LINKINIT_STOP_AFTER_TUNING 0x01u
#define LINKINIT_STOP_AFTER_LINK_PARAMS 0x02u

/* outcome_flags bits. */
#define LINKINIT_OUTCOME_COMPLETE 0x001u
#define LINKINIT_OUTCOME_RESET_REQUESTED 0x006u /* bits 1 and 2, always together */
#define LINKINIT_OUTCOME_LINKS_GOOD 0x010u
#define LINKINIT_OUTCOME_HUB_PARAMS 0x020u
#define LINKINIT_OUTCOME_LINK_OPTIONS 0x040u
#define LINKINIT_OUTCOME_PORT_PARAMS 0x080u
#define LINKINIT_OUTCOME_RATE_CHANGE 0x100u
#define LINKINIT_OUTCOME_PORT_MODE 0x200u

/* reset_kind values. */
#define LINKINIT_RESET_NONE 0u
#define LINKINIT_RESET 1u
#define LINKINIT_RESET_RATE_CHANGE 2u

/* Rate codes (link ratios 18, 22, 24) and no rate. */
#define LINKINIT_RATE_18 1u
#define LINKINIT_RATE_22 2u
#define LINKINIT_RATE_24 3u
#define LINKINIT_RATE_NONE 0xFFu

/* Hub scratch registers, bus 0 device 20 function 1. */
#define LINKINIT_STATUS_MAILBOX_REG 0x9Cu  /* progress, phase status, sub-status */
#define LINKINIT_FATAL_HISTORY_REG 0xA0u   /* last two fatal code pairs */
#define LINKINIT_DEFAULT_PROGRESS_PORT 0x80u

/* Progress codes. */
#define LINKINIT_PROGRESS_CONTEXT_BUILT 0xA0u
#define LINKINIT_PROGRESS_IDENTITY_DONE 0xA1u
#define LINKINIT_PROGRESS_CONTEXT_PUBLISHED 0xA2u
#define LINKINIT_PROGRESS_HUB_ONLY_LINK 0x03u
#define LINKINIT_PROGRESS_NODES_DETECTED 0xA3u
#define LINKINIT_PROGRESS_PORT_LAYOUT_DONE 0xA4u
#define LINKINIT_PROGRESS_LINK_PARAMS 0xA5u
#define LINKINIT_PROGRESS_HUB_CONTROLS 0xA6u
#define LINKINIT_PROGRESS_RATE_DONE 0xA7u
#define LINKINIT_PROGRESS_LINK_SLOTS 0xA8u
#define LINKINIT_PROGRESS_PORT_PARAMS_DONE 0xA9u
#define LINKINIT_PROGRESS_HUB_TUNING 0xAAu
#define LINKINIT_PROGRESS_PLATFORM_MODE_DONE 0xABu
#define LINKINIT_PROGRESS_LATE_HUB_DONE 0xACu
#define LINKINIT_PROGRESS_NODE_IDS_DONE 0xADu
#define LINKINIT_PROGRESS_HUB_PORTS_DONE 0xAEu
#define LINKINIT_PROGRESS_REG_E0_DONE 0xAFu

/* Exit codes: 0xE8 and 0xEB go to the mailbox's phase status byte, the
   others to the progress port. */
#define LINKINIT_EXIT_RATE_CHANGE 0xE8u
#define LINKINIT_EXIT_HUB_RESET 0xE9u
#define LINKINIT_EXIT_COMPLETE 0xEAu
#define LINKINIT_EXIT_STOP_LINK_PARAMS 0xEBu
#define LINKINIT_EXIT_STOP_TUNING 0xECu

/* Fatal code pairs (fatal history bytes 3 and 2). */
#define LINKINIT_FATAL_TOPOLOGY 0xE0u
#define LINKINIT_FATAL_TOPOLOGY_HUB_PORT0 0x00u
#define LINKINIT_FATAL_DISCOVERY 0xE1u
#define LINKINIT_FATAL_DISCOVERY_PROCESSOR 0x02u
#define LINKINIT_FATAL_DISCOVERY_HUB 0x03u
#define LINKINIT_FATAL_DISCOVERY_PEER_MAP 0x05u

#ifdef __cplusplus
}
#endif

#endif /* LINKINIT_LINKINIT_H */
