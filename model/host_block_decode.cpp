/*
 * Turns the raw bytes of a HostBlock into indented text lines: inputs first, then the link context
 * with its nodes and ports, then the outputs. The describing functions share one Writer, which
 * appends to the result list and holds the block's physical address if it is known. That address
 * must be settled before the first line is written, because record addresses and the meaning of
 * pointer fields are worked out from it. Inputs are read by offset through field tables, while
 * context and outputs are read through the struct members.
 */
#include "model/host_block_decode.h"

#include <cstddef>
#include <cstring>

#include "ground/outcome.h"
#include "model/code_words.h"
#include "model/host_block_fields.h"
#include "model/text_format.h"

namespace linkinit::model {
namespace {

// Offsets from the start of the HostBlock. The node records are adjacent, and the first begins
// exactly where the LinkContext does, so one address can name both.
constexpr std::uint32_t kNodeOffset[2] = {LINK_CONTEXT_OFFSET,
                                          LINK_CONTEXT_OFFSET + sizeof(NodeRecord)};

std::string Bytes(const std::uint8_t* bytes, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) out += ' ';
    out += fmt::format("{:02x}", bytes[i]);
  }
  return out;
}

// A length of zero counts as all zero.
bool AllZero(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  for (std::size_t i = 0; i < n; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

std::string NodeName(unsigned n) {
  return "nodes[" + std::to_string(n) + "], " + (n == PROCESSOR_NODE ? "processor" : "hub") +
         " node";
}

std::string PortName(unsigned n, unsigned i) {
  return "nodes[" + std::to_string(n) + "].ports[" + std::to_string(i) + "], " +
         (n == PROCESSOR_NODE ? "processor" : "hub") + " port " + std::to_string(i);
}

// Keeps a reference to the caller's list, so the list must outlive the Writer. An empty base means
// the block's address is unknown; addresses are then left out and non-null pointers stay
// unresolved.
class Writer {
 public:
  Writer(std::vector<std::string>& out, std::optional<std::uint32_t> base)
      : out_(out), base_(base) {}

  void Line(int depth, const std::string& text) {
    out_.push_back(std::string(2 * static_cast<std::size_t>(depth), ' ') + text);
  }

  // What a physical address inside the block names.
  std::string Target(std::uint32_t phys) const {
    if (phys == 0) return "null";
    if (!base_) return "HostBlock address unknown";
    // Unsigned subtraction lets the next test cover both sides: with a base of 0x1000, an address
    // of 0x0FF0 wraps to 0xFFFFFFF0 and is rejected just like one past the end.
    const std::uint32_t offset = phys - *base_;
    if (offset >= HOST_BLOCK_SIZE) return "outside the HostBlock";
    if (offset == 0) return "the HostBlock";
    for (unsigned n = 0; n < 2; ++n) {
      if (offset == kNodeOffset[n]) {
        return n == PROCESSOR_NODE ? "the LinkContext and " + NodeName(n) : NodeName(n);
      }
      for (unsigned i = 0; i < PORTS_PER_NODE; ++i) {
        // Only the exact start of a port record matches. An address in the middle of one falls
        // through to the plain offset text below.
        if (offset == kNodeOffset[n] + offsetof(NodeRecord, ports) + i * sizeof(PortRecord)) {
          return PortName(n, i);
        }
      }
    }
    return "HostBlock offset " + std::to_string(offset) + ", not the start of a record";
  }

  // A pointer field; `expected` is the offset the entry's set-up gives it.
  void Pointer(int depth, const char* name, std::uint32_t phys,
               std::optional<std::uint32_t> expected = {}) {
    std::string text = std::string(name) + " = " + Hex(phys, 8) + " -> " + Target(phys);
    // The stored value is printed in any case; the set-up value is added only when the field has
    // an expected offset, the base is known and the two differ.
    if (expected && base_ && phys != *base_ + *expected) {
      text += " (the set-up makes it " + Hex(*base_ + *expected, 8) + ")";
    }
    Line(depth, text);
  }

  std::optional<std::uint32_t> base() const { return base_; }

 private:
  std::vector<std::string>& out_;
  std::optional<std::uint32_t> base_;
};

// Single bytes below 10 print in decimal and larger ones as two hex digits, so 9 stays "9" while
// 10 goes to Hex. Wider fields are padded to two digits per byte: four for width 2, eight for
// width 4.
std::string Value(std::uint32_t v, unsigned width) {
  if (width == 1) return v < 10 ? std::to_string(v) : Hex(v, 2);
  return Hex(v, 2 * static_cast<int>(width));
}

void DescribeRateSettings(Writer& w, const std::uint8_t* rs, unsigned rate) {
  std::string line = "rate" + std::to_string(rate) + ":";
  // An untouched rate collapses to one short line, which keeps the listing readable when few rates
  // are set.
  if (AllZero(rs, kRateSettingsSize)) {
    w.Line(2, line + " all zero");
    return;
  }
  for (const FieldInfo& f : RateSettingsFields()) {
    line += " " + std::string(f.name) + " = " + Value(ReadField(rs, f), f.width) + ",";
  }
  for (unsigned o = 0; o < 3; ++o) {
    line += std::string(" ") + kOverrideNames[o] + " = [";
    for (unsigned k = 0; k < 3; ++k) {
      // Each override is three consecutive byte pairs, so k = 2 reads bytes 4 and 5 after the
      // override's offset. The first byte prints in decimal, the second by the rule in Value.
      const std::uint8_t* pair = rs + kOverrideOffsets[o] + std::size_t{2} * k;
      line += (k == 0 ? "[" : ", [") + std::to_string(pair[0]) + ", " + Value(pair[1], 1) + "]";
    }
    line += o < 2 ? "]," : "]";
  }
  w.Line(2, line);
}

void DescribeInputs(Writer& w, const std::uint8_t* bytes) {
  w.Line(0, "inputs");
  for (const FieldInfo& f : HostFields()) {
    // Output fields share this table and are passed over here; DescribeOutputs reports results
    // from the struct.
    if (f.dir != FieldDir::kIn) continue;
    w.Line(1, std::string(f.name) + " = " + Value(ReadField(bytes, f), f.width));
  }
  for (const PortSettingsArea& area : PortSettingsAreas()) {
    const std::uint8_t* port = bytes + area.offset;
    if (AllZero(port, sizeof(PortSettings))) {
      w.Line(1, std::string(area.name) + ": all zero");
      continue;
    }
    w.Line(1, std::string(area.name) + ":");
    for (const FieldInfo& f : PortSettingsFields()) {
      w.Line(2, std::string(f.name) + " = " + Value(ReadField(port, f), f.width));
    }
    for (unsigned rate = 0; rate < 3; ++rate) {
      // Rates count from 0 in the address and from 1 in the text: rate 2 lies two settings sizes
      // into the array and prints as "rate3".
      DescribeRateSettings(w, port + kRateSettingsOffset + std::size_t{kRateSettingsSize} * rate,
                           rate + 1);
    }
  }
  struct Reserved {
    std::uint32_t first, count;
  };
  // First byte and length of each reserved range, as offsets in the HostBlock: {17, 4} covers
  // bytes 17..20. They are literals, so a change of layout has to be carried over by hand. A range
  // is mentioned only when some byte in it is nonzero.
  static constexpr Reserved kReserved[] = {{17, 4}, {193, 5}, {366, 8}, {378, 64}, {766, 4}};
  for (const Reserved& r : kReserved) {
    if (AllZero(bytes + r.first, r.count)) continue;
    w.Line(1, "reserved bytes " + std::to_string(r.first) + ".." +
                  std::to_string(r.first + r.count - 1) + " hold " +
                  Bytes(bytes + r.first, r.count));
  }
}

std::string Signature(std::uint32_t value, std::uint32_t expected, const char* name) {
  return "signature = " + Hex(value, 8) +
         (value == expected ? std::string(" (") + name + ")"
                            : std::string(" (not ") + name + ": the context was not built)");
}

// Maps a ratio to its rate code, so 22 reads as "code 2". Other ratios, including 0 in a port
// never filled in, have no code.
std::string RatioCode(std::uint8_t ratio) {
  switch (ratio) {
    case 18:
      return "code 1";
    case 22:
      return "code 2";
    case 24:
      return "code 3";
    default:
      return "no rate code";
  }
}

std::string Block(const PortRecord& p, unsigned k) {
  // Both bytes must be 0xFF for the slot to count as empty; 0xFF in just one still prints as an
  // address. The five blocks of a port share its bus number.
  if (p.device[k] == 0xFF && p.function[k] == 0xFF) return "none";
  return Bdf(p.bus, p.device[k], p.function[k]);
}

void DescribePort(Writer& w, const PortRecord& p, unsigned n, unsigned i) {
  // The same sum that Writer::Target tests against, so a port's printed address and a pointer to
  // that port agree.
  const std::uint32_t offset = kNodeOffset[n] +
                               static_cast<std::uint32_t>(offsetof(NodeRecord, ports)) +
                               i * static_cast<std::uint32_t>(sizeof(PortRecord));
  std::string head = PortName(n, i) + ", offset " + std::to_string(offset);
  if (w.base()) head += ", at " + Hex(*w.base() + offset, 8);
  w.Line(2, head);
  w.Line(3, Signature(p.signature, PORT_SIGNATURE, "PORT_SIGNATURE"));
  w.Line(3, "bus = " + Value(p.bus, 1));
  std::string blocks = "blocks =";
  for (unsigned k = 0; k < 5; ++k) {
    blocks += " " + std::to_string(k) + ": " + Block(p, k) + (k < 4 ? "," : "");
  }
  w.Line(3, blocks);
  w.Line(3, "active = " + Value(p.active, 1));
  w.Line(3, "link_flag = " + Value(p.link_flag, 1));
  w.Line(3, "link_code = " + Value(p.link_code, 1));
  w.Line(3, "index = " + Value(p.index, 1));
  // The owner must be the node that holds this port, so it is checked against that node's offset.
  // The peer has no expected offset and is only named.
  w.Pointer(3, "owner", p.owner, kNodeOffset[n]);
  w.Pointer(3, "peer", p.peer);
  w.Line(3, "peer_info = " + Hex(p.peer_info, 8));
  w.Line(3, "peer_info2 = " + Hex(p.peer_info2, 8));
  w.Line(3, "peer_map = " + Bytes(p.peer_map, sizeof p.peer_map));
  // The four raw bytes come first, then three of them by meaning: index 0 is the current ratio, 2
  // the low rate and 3 the high rate. Index 1 appears only in the raw list.
  w.Line(3, "rate = " + std::to_string(p.rate[0]) + " " + std::to_string(p.rate[1]) + " " +
                std::to_string(p.rate[2]) + " " + std::to_string(p.rate[3]) + " (current ratio " +
                std::to_string(p.rate[0]) + ", " + RatioCode(p.rate[0]) + "; rate_low " +
                std::to_string(p.rate[2]) + ", rate_high " + std::to_string(p.rate[3]) + ")");
  w.Line(3, "hub_port_bits = " + Bytes(p.hub_port_bits, sizeof p.hub_port_bits));
  w.Line(3, "error_count = " + Hex(p.error_count, 4));
  w.Line(3, "role_flag = " + Value(p.role_flag, 1));
}

void DescribeNode(Writer& w, const NodeRecord& node, unsigned n) {
  std::string head = NodeName(n) + ", offset " + std::to_string(kNodeOffset[n]);
  if (w.base()) head += ", at " + Hex(*w.base() + kNodeOffset[n], 8);
  w.Line(1, head);
  w.Line(2, Signature(node.signature, NODE_SIGNATURE, "NODE_SIGNATURE"));
  w.Line(2, "device_id = " + Hex(node.device_id, 4));
  // Revisions in decimal everywhere, as the thresholds 16, 18 and 19 are.
  w.Line(2, "revision = " + std::to_string(node.revision));
  w.Line(2, "bus = " + Value(node.bus, 1));
  w.Line(2, "socket = " + Value(node.socket, 1));
  w.Line(2, "present = " + Value(node.present, 1));
  w.Line(2, "boot_node = " + Value(node.boot_node, 1));
  w.Line(2, "port_count = " + Value(node.port_count, 1));
  w.Line(2, "node_id = " + Value(node.node_id, 1));
  // Both nodes are expected to point back to the same LinkContext, hence one offset whatever n is.
  w.Pointer(2, "context", node.context, LINK_CONTEXT_OFFSET);
  for (unsigned i = 0; i < PORTS_PER_NODE; ++i) DescribePort(w, node.ports[i], n, i);
}

void DescribeContext(Writer& w, const LinkContext& ctx) {
  std::string head = "LinkContext, offset " + std::to_string(LINK_CONTEXT_OFFSET);
  if (w.base()) head += ", at " + Hex(*w.base() + LINK_CONTEXT_OFFSET, 8);
  w.Line(0, head);
  w.Line(1, "nodes_detected = " + Value(ctx.nodes_detected, 1));
  w.Line(1, "host_variant = " + Value(ctx.host_variant, 1));
  w.Line(1, "link_rate = " + DescribeRateCode(ctx.link_rate));
  w.Line(1, "window_base = " + Hex(ctx.window_base, 8));
  // Expected offset 0 means the start of the HostBlock itself.
  w.Pointer(1, "host", ctx.host, 0);
  for (unsigned n = 0; n < 2; ++n) DescribeNode(w, ctx.nodes[n], n);
}

void DescribeOutputs(Writer& w, const HostBlock& host) {
  w.Line(0, "outputs");
  const std::vector<std::string> flags = DescribeOutcomeFlags(host.outcome_flags);
  w.Line(1, "outcome_flags = " + Hex(host.outcome_flags, 8) + ": " +
                OutcomeFlagNames(host.outcome_flags));
  // Starts at 1, so the first description is left out; a list with one entry or none adds no
  // lines.
  for (std::size_t i = 1; i < flags.size(); ++i) w.Line(1, flags[i]);
  const std::string kind = DescribeResetKind(host.reset_kind);
  // Drops the first word of the description. If there is no space, find returns npos, adding 1
  // wraps to 0, and the whole text is kept.
  w.Line(1, "reset_kind = " + kind.substr(kind.find(' ') + 1));
  w.Line(1, "new_link_rate = " + DescribeRateCode(host.new_link_rate));
  w.Line(1, "current_link_rate = " + DescribeRateCode(host.current_link_rate));
  w.Line(1, std::string("ResetRequired = ") + (ResetRequired(host) != 0 ? "1" : "0") +
                " (the entry's test for ending a call early)");
}

}  // namespace

std::vector<std::string> DescribeHostBlock(const HostBlock& host,
                                           std::optional<std::uint32_t> address) {
  std::vector<std::string> out;
  // This word is printed only when there is an address, so the default does no harm when none is
  // found.
  std::string source = "given";
  // The caller's address wins, then the context's host pointer, then the processor node's context
  // pointer less the context's offset. An address taken from a pointer makes that same pointer
  // match its expected value by construction; the others are still compared with it.
  if (!address && host.context.host != 0) {
    address = host.context.host;
    source = "the context's host pointer";
  } else if (!address && host.context.nodes[PROCESSOR_NODE].context >= LINK_CONTEXT_OFFSET) {
    address = host.context.nodes[PROCESSOR_NODE].context - LINK_CONTEXT_OFFSET;
    source = "the processor node's context pointer";
  }
  Writer w(out, address);
  w.Line(0, "HostBlock, " + std::to_string(HOST_BLOCK_SIZE) + " bytes, " +
                (address ? "at " + Hex(*address, 8) + " (" + source + ")"
                         : std::string("address unknown (no pointer set)")));
  std::uint8_t bytes[HOST_BLOCK_SIZE];
  // The input tables address fields by byte offset, so they work on a byte copy of the block;
  // context and outputs use the original.
  std::memcpy(bytes, &host, HOST_BLOCK_SIZE);
  DescribeInputs(w, bytes);
  DescribeContext(w, host.context);
  DescribeOutputs(w, host);
  return out;
}

}  // namespace linkinit::model
