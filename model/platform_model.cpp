#include "model/platform_model.h"

#include <cstdlib>
#include <cstring>

#include "flow/entry.h"

namespace linkinit::model {
namespace {

Platform* g_active = nullptr;

constexpr std::uint32_t kApicBaseMsr = 0x1B;

std::uint32_t AllOnes(unsigned width) {
  return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

}  // namespace

const char* CallEndName(CallEnd end) {
  switch (end) {
    case CallEnd::kReturned:
      return "returned";
    case CallEnd::kHalted:
      return "halted";
    case CallEnd::kFatal:
      return "fatal";
    case CallEnd::kAccessLimit:
      return "access_limit";
  }
  return "unknown";
}

Platform* ActivePlatform() {
  return g_active;
}

Platform* Activate(Platform* p) {
  Platform* previous = g_active;
  g_active = p;
  return previous;
}

Platform::Platform() : slot_(std::make_unique<std::uint16_t[]>(65536)) {}

Function& Platform::AddFunction(unsigned bus, unsigned device, unsigned function) {
  const std::uint16_t key = FunctionKey(bus, device, function);
  if (slot_[key] != 0) return *functions_[slot_[key] - 1];
  auto f = std::make_unique<Function>();
  f->key = key;
  functions_.push_back(std::move(f));
  slot_[functions_.back()->key] = static_cast<std::uint16_t>(functions_.size());
  return *functions_.back();
}

Function* Platform::FindFunction(unsigned bus, unsigned device, unsigned function) {
  const std::uint16_t s = slot_[FunctionKey(bus, device, function)];
  return s == 0 ? nullptr : functions_[s - 1].get();
}

const Function* Platform::FindFunction(unsigned bus, unsigned device, unsigned function) const {
  const std::uint16_t s = slot_[FunctionKey(bus, device, function)];
  return s == 0 ? nullptr : functions_[s - 1].get();
}

std::uint32_t Platform::ReadReg32(unsigned bus, unsigned device, unsigned function,
                                  unsigned reg) const {
  const Function* f = FindFunction(bus, device, function);
  if (f == nullptr) return 0xFFFFFFFFu;
  std::uint32_t v;
  std::memcpy(&v, &f->bytes[reg & 0xFFC], 4);
  return v;
}

void Platform::WriteReg32(unsigned bus, unsigned device, unsigned function, unsigned reg,
                          std::uint32_t value) {
  std::memcpy(&AddFunction(bus, device, function).bytes[reg & 0xFFC], &value, 4);
}

CallEnd Platform::Call() {
  return Run([this] { LinkInitEntry(host_block_.get()); });
}

void Platform::Count() {
  if (++access_count_ > access_limit_) throw CallEnded{CallEnd::kAccessLimit};
}

Function* Platform::WindowFunction(std::uint32_t offset) {
  const std::uint16_t s = slot_[static_cast<std::uint16_t>(offset >> 12)];
  return s == 0 ? nullptr : functions_[s - 1].get();
}

std::uint32_t Platform::Load(std::uint32_t address, unsigned width) {
  Count();
  std::uint32_t value = 0;
  const std::uint32_t offset = address - window_base_;
  if (offset < kWindowSize) {
    const std::uint32_t reg = offset & 0xFFF;
    if (reg + width <= kFunctionSize) {
      const Function* f = WindowFunction(offset);
      if (f == nullptr) {
        value = AllOnes(width);
      } else {
        std::memcpy(&value, &f->bytes[reg], width);
      }
    } else {
      // An access that crosses into the next function, byte by byte.
      for (unsigned b = 0; b < width; ++b) {
        const std::uint32_t o = (offset + b) & (kWindowSize - 1);
        const Function* f = WindowFunction(o);
        const std::uint32_t byte = f == nullptr ? 0xFF : f->bytes[o & 0xFFF];
        value |= byte << (8 * b);
      }
    }
  } else if (address ==
             (static_cast<std::uint32_t>(processor_.apic_base_msr) & 0xFFFFF000u) + 0x20) {
    value = processor_.apic_id & AllOnes(width);
  }
  Record(Access{Op::kRead, static_cast<std::uint8_t>(width), address, value, 0, 0, 0, 0});
  return value;
}

void Platform::Store(std::uint32_t address, unsigned width, std::uint32_t value) {
  Count();
  const std::uint32_t offset = address - window_base_;
  if (offset < kWindowSize) {
    const std::uint32_t reg = offset & 0xFFF;
    if (reg + width <= kFunctionSize) {
      if (Function* f = WindowFunction(offset)) {
        std::memcpy(&f->bytes[reg], &value, width);
        if (store_hook_) store_hook_(*f, reg, width);
      }
    } else {
      for (unsigned b = 0; b < width; ++b) {
        const std::uint32_t o = (offset + b) & (kWindowSize - 1);
        if (Function* f = WindowFunction(o)) {
          f->bytes[o & 0xFFF] = static_cast<std::uint8_t>(value >> (8 * b));
        }
      }
    }
  }
  Record(Access{Op::kWrite, static_cast<std::uint8_t>(width), address, value, 0, 0, 0, 0});
}

void Platform::OutByte(std::uint16_t port, std::uint8_t value) {
  Count();
  Record(Access{Op::kIoWrite, 1, port, value, 0, 0, 0, 0});
}

std::uint64_t Platform::ReadMsr(std::uint32_t msr) {
  Count();
  const std::uint64_t value = msr == kApicBaseMsr ? processor_.apic_base_msr : 0;
  Record(Access{Op::kRdmsr, 8, msr, value, 0, 0, 0, 0});
  return value;
}

void Platform::WriteMsr(std::uint32_t msr, std::uint64_t value) {
  Count();
  if (msr == kApicBaseMsr) processor_.apic_base_msr = value;
  Record(Access{Op::kWrmsr, 8, msr, value, 0, 0, 0, 0});
}

void Platform::Cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t out[4]) {
  Count();
  out[0] = leaf == 0xB && subleaf == 1 ? processor_.cpuid_0b_1_eax : 0;
  out[1] = out[2] = out[3] = 0;
  Record(Access{Op::kCpuid, 0, leaf, out[0], subleaf, out[1], out[2], out[3]});
}

void Platform::Halt() {
  Count();
  Record(Access{Op::kHlt, 0, 0, 0, 0, 0, 0, 0});
  throw CallEnded{CallEnd::kHalted};
}

void Platform::Spin() {
  throw CallEnded{CallEnd::kFatal};
}

// The module only ever takes the address of records inside the HostBlock.
std::uint32_t Platform::PhysOf(const void* p) const {
  const auto* base = reinterpret_cast<const std::uint8_t*>(host_block_.get());
  const auto* q = static_cast<const std::uint8_t*>(p);
  if (q < base || q >= base + sizeof(HostBlock)) std::abort();
  return host_block_address_ + static_cast<std::uint32_t>(q - base);
}

void* Platform::FromPhys(std::uint32_t phys) {
  if (phys == 0) return nullptr;
  const std::uint32_t offset = phys - host_block_address_;
  if (offset >= sizeof(HostBlock)) std::abort();
  return reinterpret_cast<std::uint8_t*>(host_block_.get()) + offset;
}

}  // namespace linkinit::model
