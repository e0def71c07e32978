// Append-only storage for what is read from an outside file (a wire trace):
// elements live in blocks of a fixed size that never move. Memory grows one
// block at a time, never by doubling and copying as a vector does (which
// needs the old and the new buffer at once), and what a pointer or an index
// names stays in place for the life of the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

// A sequence of T, appended at its end and read by index.
template <typename T, size_t kBlockElements>
class BlockList {
public:
    void PushBack(const T& value) {
        if (m_size % kBlockElements == 0) m_blocks.push_back(std::make_unique<T[]>(kBlockElements));
        m_blocks.back()[m_size % kBlockElements] = value;
        ++m_size;
    }

    const T& operator[](size_t index) const { return m_blocks[index / kBlockElements][index % kBlockElements]; }
    const T& Back() const { return (*this)[m_size - 1]; }
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }

    // The bytes the list holds: its blocks and their table.
    size_t HeldBytes() const {
        return m_blocks.size() * kBlockElements * sizeof(T) + m_blocks.capacity() * sizeof(m_blocks[0]);
    }

private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
    size_t m_size = 0;
};

// Runs of bytes (reports), each kept in one piece inside a block.
class ByteBlocks {
public:
    static constexpr size_t kBlockBytes = 16 * 1024;

    // Room for `size` bytes (at most kBlockBytes) in one piece, for the caller
    // to fill; it stays where it is.
    uint8_t* Append(size_t size) {
        if (m_blocks.empty() || kBlockBytes - m_used < size) {
            m_blocks.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[kBlockBytes]));  // the caller fills it
            m_used = 0;
        }
        uint8_t* run = m_blocks.back().get() + m_used;
        m_used += size;
        return run;
    }

    // The bytes the store holds: its blocks and their table.
    size_t HeldBytes() const { return m_blocks.size() * kBlockBytes + m_blocks.capacity() * sizeof(m_blocks[0]); }

private:
    std::vector<std::unique_ptr<uint8_t[]>> m_blocks;
    size_t m_used = 0;  // in the last block
};

}  // namespace sim
