// The records as the caller sees them: the C header agrees with the C++
// layout, and the context area is rebuilt from nothing on every call.
#include <cstddef>
#include <map>
#include <string>

#include "ground/codes.h"
#include "ground/outcome.h"
#include "model_fixture.h"
#include "status/progress.h"

extern "C" {
// Holds the C header's values against the C++ records, and a freshly built context against one
// filled in by hand. The C side arrives as a table with C linkage, which CValues turns into a map
// to be compared in one go with a map of sizes, offsets and constants. This struct must match the
// one the table is defined with, since the linker compares only names. The context tests call
// BuildContext and then check the raw bytes, the 32-bit addresses and the predicates on nodes and
// ports.
struct LinkInitCValue {
  const char* name;
  unsigned value;
};
// Declared without a size, so a reader can find the end only by the entry whose name is null.
extern const LinkInitCValue linkinit_c_values[];
}

namespace linkinit::testing {
namespace {

std::map<std::string, unsigned> CValues() {
  std::map<std::string, unsigned> out;
  // A name listed twice would keep its last value.
  for (const LinkInitCValue* v = linkinit_c_values; v->name != nullptr; ++v)
    out[v->name] = v->value;
  return out;
}

TEST(CHeader, AgreesWithTheRecords) {
  const auto c = CValues();
  // Keyed by the names of the C header, so a value added to the C table needs its line here too.
  // Most offsets count from the HostBlock, even for nested fields such as slot0_port, but the PS
  // names count from a PortSettings and the RS names from a RateSettings.
  // LINKINIT_OUTCOME_RESET_REQUESTED is a mask of two flags: a caller has to test it with a
  // bitwise and, since comparing for equality would miss one flag set alone.
  const std::map<std::string, unsigned> cpp = {
      {"LINKINIT_HOST_BLOCK_SIZE", sizeof(HostBlock)},
      {"LINKINIT_WINDOW_BASE", offsetof(HostBlock, window_base)},
      {"LINKINIT_UNCORE_BUS", offsetof(HostBlock, uncore_bus)},
      {"LINKINIT_PLATFORM_MODE", offsetof(HostBlock, platform_mode)},
      {"LINKINIT_LINK_PROGRAM_MODE", offsetof(HostBlock, link_program_mode)},
      {"LINKINIT_LINK_RATE_REQUEST", offsetof(HostBlock, link_rate_request)},
      {"LINKINIT_ASSUME_REQUESTED_RATE", offsetof(HostBlock, assume_requested_rate)},
      {"LINKINIT_REG8C_WRITE", offsetof(HostBlock, reg8c_write)},
      {"LINKINIT_HUB_PORT_MASK_SET", offsetof(HostBlock, hub_port_mask_set)},
      {"LINKINIT_STOP_FLAGS", offsetof(HostBlock, stop_flags)},
      {"LINKINIT_SPLIT_PROFILE", offsetof(HostBlock, split_profile)},
      {"LINKINIT_PORT_E0_OPTION", offsetof(HostBlock, port_e0_option)},
      {"LINKINIT_PARK_IDLE_HUB_PORTS", offsetof(HostBlock, park_idle_hub_ports)},
      {"LINKINIT_HOST_VARIANT", offsetof(HostBlock, host_variant)},
      {"LINKINIT_HUB_MODE_SELECT", offsetof(HostBlock, hub_mode_select)},
      {"LINKINIT_PROCESSOR_SETTINGS", offsetof(HostBlock, processor_settings)},
      {"LINKINIT_HUB_SETTINGS", offsetof(HostBlock, hub_settings)},
      {"LINKINIT_PORT_SETTINGS_SIZE", sizeof(PortSettings)},
      {"LINKINIT_SLOT0_ENABLE", offsetof(HostBlock, processor_settings.slot0_enable)},
      {"LINKINIT_SLOT0_PORT", offsetof(HostBlock, processor_settings.slot0_port)},
      {"LINKINIT_SLOT1_ENABLE", offsetof(HostBlock, processor_settings.slot1_enable)},
      {"LINKINIT_SLOT1_PORT", offsetof(HostBlock, processor_settings.slot1_port)},
      {"LINKINIT_REV16_SETTINGS", offsetof(HostBlock, hub_settings.rev16_settings)},
      {"LINKINIT_PROGRESS_PORT_OVERRIDE", offsetof(HostBlock, progress_port_override)},
      {"LINKINIT_PROGRESS_PORT", offsetof(HostBlock, progress_port)},
      {"LINKINIT_PS_FEATURE22_ENABLE", offsetof(PortSettings, feature22_enable)},
      {"LINKINIT_PS_REG5C_BIT0_OVERRIDE", offsetof(PortSettings, reg5c_bit0_override)},
      {"LINKINIT_PS_REG5C_BIT0_VALUE", offsetof(PortSettings, reg5c_bit0_value)},
      {"LINKINIT_PS_REG5C_BIT1_OVERRIDE", offsetof(PortSettings, reg5c_bit1_override)},
      {"LINKINIT_PS_REG5C_BIT1_VALUE", offsetof(PortSettings, reg5c_bit1_value)},
      {"LINKINIT_PS_OPTION0_FIELDS", offsetof(PortSettings, option0_fields)},
      {"LINKINIT_PS_OPTION0_FIELD_A", offsetof(PortSettings, option0_field_a)},
      {"LINKINIT_PS_OPTION0_FIELD_B", offsetof(PortSettings, option0_field_b)},
      {"LINKINIT_PS_OPTION0_ENABLE", offsetof(PortSettings, option0_enable)},
      {"LINKINIT_PS_OPTION2_ENABLE", offsetof(PortSettings, option2_enable)},
      {"LINKINIT_PS_BLOCK_DEFAULT", offsetof(PortSettings, block_default)},
      {"LINKINIT_PS_BLOCK_MODE", offsetof(PortSettings, block_mode)},
      {"LINKINIT_PS_D54_OVERRIDE", offsetof(PortSettings, d54_override)},
      {"LINKINIT_PS_D54_VALUE_A", offsetof(PortSettings, d54_value_a)},
      {"LINKINIT_PS_D54_VALUE_B", offsetof(PortSettings, d54_value_b)},
      {"LINKINIT_PS_RATE_SETTINGS", offsetof(PortSettings, rate_settings)},
      {"LINKINIT_RATE_SETTINGS_SIZE", sizeof(RateSettings)},
      {"LINKINIT_RS_SEQ_ENABLE", offsetof(RateSettings, seq_enable)},
      {"LINKINIT_RS_SEQ_VALUE", offsetof(RateSettings, seq_value)},
      {"LINKINIT_RS_TUNING_A", offsetof(RateSettings, tuning_a)},
      {"LINKINIT_RS_TUNING_B", offsetof(RateSettings, tuning_b)},
      {"LINKINIT_RS_TUNING_C", offsetof(RateSettings, tuning_c)},
      {"LINKINIT_LINK_CONTEXT", offsetof(HostBlock, context)},
      {"LINKINIT_LINK_CONTEXT_SIZE", sizeof(LinkContext)},
      {"LINKINIT_OUTCOME_FLAGS", offsetof(HostBlock, outcome_flags)},
      {"LINKINIT_RESET_KIND", offsetof(HostBlock, reset_kind)},
      {"LINKINIT_NEW_LINK_RATE", offsetof(HostBlock, new_link_rate)},
      {"LINKINIT_CURRENT_LINK_RATE", offsetof(HostBlock, current_link_rate)},
      {"LINKINIT_STOP_AFTER_TUNING", STOP_AFTER_TUNING},
      {"LINKINIT_STOP_AFTER_LINK_PARAMS", STOP_AFTER_LINK_PARAMS},
      {"LINKINIT_OUTCOME_COMPLETE", OUTCOME_FLAG_COMPLETE},
      {"LINKINIT_OUTCOME_RESET_REQUESTED", OUTCOME_FLAG_RESET_A | OUTCOME_FLAG_RESET_B},
      {"LINKINIT_OUTCOME_LINKS_GOOD", OUTCOME_FLAG_LINKS_GOOD},
      {"LINKINIT_OUTCOME_HUB_PARAMS", OUTCOME_FLAG_HUB_PARAMS},
      {"LINKINIT_OUTCOME_LINK_OPTIONS", OUTCOME_FLAG_LINK_OPTIONS},
      {"LINKINIT_OUTCOME_PORT_PARAMS", OUTCOME_FLAG_PORT_PARAMS},
      {"LINKINIT_OUTCOME_RATE_CHANGE", OUTCOME_FLAG_RATE_CHANGE},
      {"LINKINIT_OUTCOME_PORT_MODE", OUTCOME_FLAG_PORT_MODE},
      {"LINKINIT_RESET_NONE", RESET_KIND_NONE},
      {"LINKINIT_RESET", RESET_KIND_RESET},
      {"LINKINIT_RESET_RATE_CHANGE", RESET_KIND_RATE_CHANGE},
      {"LINKINIT_RATE_NONE", RATE_NONE},
      {"LINKINIT_STATUS_MAILBOX_REG", STATUS_MAILBOX_REG},
      {"LINKINIT_FATAL_HISTORY_REG", FATAL_HISTORY_REG},
      {"LINKINIT_DEFAULT_PROGRESS_PORT", DEFAULT_PROGRESS_PORT},
      {"LINKINIT_PROGRESS_CONTEXT_BUILT", PROGRESS_CONTEXT_BUILT},
      {"LINKINIT_PROGRESS_IDENTITY_DONE", PROGRESS_IDENTITY_DONE},
      {"LINKINIT_PROGRESS_CONTEXT_PUBLISHED", PROGRESS_CONTEXT_PUBLISHED},
      {"LINKINIT_PROGRESS_HUB_ONLY_LINK", PROGRESS_HUB_ONLY_LINK},
      {"LINKINIT_PROGRESS_NODES_DETECTED", PROGRESS_NODES_DETECTED},
      {"LINKINIT_PROGRESS_PORT_LAYOUT_DONE", PROGRESS_PORT_LAYOUT_DONE},
      {"LINKINIT_PROGRESS_LINK_PARAMS", PROGRESS_LINK_PARAMS},
      {"LINKINIT_PROGRESS_HUB_CONTROLS", PROGRESS_HUB_CONTROLS},
      {"LINKINIT_PROGRESS_RATE_DONE", PROGRESS_RATE_DONE},
      {"LINKINIT_PROGRESS_LINK_SLOTS", PROGRESS_LINK_SLOTS},
      {"LINKINIT_PROGRESS_PORT_PARAMS_DONE", PROGRESS_PORT_PARAMS_DONE},
      {"LINKINIT_PROGRESS_HUB_TUNING", PROGRESS_HUB_TUNING},
      {"LINKINIT_PROGRESS_PLATFORM_MODE_DONE", PROGRESS_PLATFORM_MODE_DONE},
      {"LINKINIT_PROGRESS_LATE_HUB_DONE", PROGRESS_LATE_HUB_DONE},
      {"LINKINIT_PROGRESS_NODE_IDS_DONE", PROGRESS_NODE_IDS_DONE},
      {"LINKINIT_PROGRESS_HUB_PORTS_DONE", PROGRESS_HUB_PORTS_DONE},
      {"LINKINIT_PROGRESS_REG_E0_DONE", PROGRESS_REG_E0_DONE},
      {"LINKINIT_EXIT_RATE_CHANGE", EXIT_RATE_CHANGE},
      {"LINKINIT_EXIT_HUB_RESET", EXIT_HUB_RESET},
      {"LINKINIT_EXIT_COMPLETE", EXIT_COMPLETE},
      {"LINKINIT_EXIT_STOP_LINK_PARAMS", EXIT_STOP_LINK_PARAMS},
      {"LINKINIT_EXIT_STOP_TUNING", EXIT_STOP_TUNING},
      {"LINKINIT_FATAL_TOPOLOGY", FATAL_TOPOLOGY},
      {"LINKINIT_FATAL_TOPOLOGY_HUB_PORT0", FATAL_TOPOLOGY_HUB_PORT0},
      {"LINKINIT_FATAL_DISCOVERY", FATAL_DISCOVERY},
      {"LINKINIT_FATAL_DISCOVERY_PROCESSOR", FATAL_DISCOVERY_PROCESSOR},
      {"LINKINIT_FATAL_DISCOVERY_HUB", FATAL_DISCOVERY_HUB},
      {"LINKINIT_FATAL_DISCOVERY_PEER_MAP", FATAL_DISCOVERY_PEER_MAP},
  };
  // Whole maps are compared, so a name found on one side only fails just as a differing value
  // does. The order of the entries does not matter.
  EXPECT_EQ(c, cpp);
}

// Has no setup of its own: each test calls BuildContext itself, so that it can prepare the memory
// or the host fields beforehand.
class ContextSetup : public ModelTest {};

TEST_F(ContextSetup, GarbageInTheContextAreaIsWiped) {
  // A pattern other than zero, so that a byte BuildContext leaves alone shows up in the comparison
  // below. Over zeroed memory such a byte would go unseen.
  std::memset(&ctx(), 0xA5, sizeof(LinkContext));
  // Set before the build, because the context takes its own copy of the value.
  host().host_variant = 2;
  BuildContext();
  // Starts out as zeros, so a field that is not filled in below is expected to be zero after the
  // build.
  LinkContext expected{};
  // The context's physical address, which is what the records hold in place of a host pointer.
  const u32 context = kHostBlockAddress + LINK_CONTEXT_OFFSET;
  for (int n = 0; n < 2; ++n) {
    expected.nodes[n].signature = NODE_SIGNATURE;
    // Both nodes point back to the same context.
    expected.nodes[n].context = context;
    for (int i = 0; i < 2; ++i) {
      expected.nodes[n].ports[i].signature = PORT_SIGNATURE;
      // A port's owner is the address of its node, and nodes are 154 bytes apart. For n = 1 this
      // is the address given further down as kHostBlockAddress + 596, which puts the context at
      // 596 - 154 = 442 in the block.
      expected.nodes[n].ports[i].owner = context + 154 * n;
    }
  }
  expected.host_variant = 2;
  expected.window_base = kWindowBase;
  expected.host = kHostBlockAddress;
  EXPECT_EQ(0, std::memcmp(&expected, &ctx(), sizeof(LinkContext)));
  // Pointers are 32-bit physical addresses: nodes[1] at +596, its ports at +18 and +86.
  EXPECT_EQ(hub().ports[1].owner, kHostBlockAddress + 596);
  // Two ports of 68 bytes follow the first 18 bytes of a node: the second starts at 18 + 68 = 86,
  // and 18 + 2 * 68 = 154 is the size of the node.
  EXPECT_EQ(p.PhysOf(&hub().ports[1]), kHostBlockAddress + 596 + 86);
}

TEST_F(ContextSetup, PredicatesFollowThePointers) {
  BuildContext();
  // Set after BuildContext, which wipes the context area and would clear them again.
  processor().device_id = 0x2C43;
  processor().revision = 5;
  Run([&] {
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(1, IsProcessorPort(processor().ports[i]));
      EXPECT_EQ(0, IsProcessorPort(hub().ports[i]));
    }
    EXPECT_EQ(1, IsProcessorNode(processor()));
    EXPECT_EQ(0, IsProcessorNode(hub()));
    EXPECT_EQ(1, IsHubNode(hub()));
    EXPECT_EQ(0, IsHubNode(processor()));
    // The last hex digit of the device id does not count, so 0x2C43 belongs to family 0x2C40.
    // Revision 5 meets a minimum of 5 but not of 6, and for another family, 0x2C70, even a minimum
    // of 0 does not help.
    EXPECT_EQ(1, NodeFamilyAtLeast(processor(), 0x2C40, 5));
    EXPECT_EQ(0, NodeFamilyAtLeast(processor(), 0x2C40, 6));
    EXPECT_EQ(0, NodeFamilyAtLeast(processor(), 0x2C70, 0));
    EXPECT_EQ(1, NodeFamilyIs(processor(), 0x2C40, 5));
    EXPECT_EQ(0, TopologyKind(ctx()));
    // The kind follows the present flag at the time of the call: it goes from 0 to 1 with no new
    // build.
    hub().present = 1;
    EXPECT_EQ(1, TopologyKind(ctx()));
    EXPECT_EQ(0, IsTopologyKind2(ctx()));
    // A null context is a permitted argument and is answered with 0.
    EXPECT_EQ(0, IsContextValid(nullptr));
    EXPECT_EQ(1, IsContextValid(&ctx()));
  });
}

}  // namespace
}  // namespace linkinit::testing
