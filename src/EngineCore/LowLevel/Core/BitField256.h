//------------------------------------------------------------------------------
// 256 flags in eight 32-bit words: flag k is bit (k mod 32) of word (k / 32).
// Indexes of 256 and above name no flag: they read false and change nothing.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class BitField256
{
public:
    static constexpr uint32 kFlagCount = 256;
    static constexpr uint32 kWordCount = kFlagCount / 32;

    BitField256() : aWords{} {}

    void Set(uint32 k, bool bValue)
    {
        if (k >= kFlagCount) return;
        const uint32 iMask = 1u << (k & 31);
        if (bValue) aWords[k >> 5] |= iMask;
        else aWords[k >> 5] &= ~iMask;
    }
    bool Get(uint32 k) const { return k < kFlagCount && (aWords[k >> 5] & (1u << (k & 31))) != 0; }

    uint32 GetWord(uint32 i) const { return i < kWordCount ? aWords[i] : 0; }

private:
    uint32 aWords[kWordCount];
};

} // namespace EngineCore
} // namespace Torvane
