#pragma once
// Where the core asks before it takes a block of memory that the program can live without
// (the output header, input buffers, receive blocks, a loaded file). The real gate admits what
// the process can hold; the simulated one fails on request so that every such path is tested.

#include <cstddef>

namespace pelk {

class MemoryGate {
public:
    virtual ~MemoryGate() = default;
    // True when a block of this many bytes may be taken.
    virtual bool admit(std::size_t bytes) = 0;
};

class UnlimitedMemory final : public MemoryGate {
public:
    bool admit(std::size_t) override { return true; }
};

}  // namespace pelk
