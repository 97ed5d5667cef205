//------------------------------------------------------------------------------
// What the fuzz targets share: a failed check aborts, so the fuzzer keeps
// the input, and a buffer served through the cache's open callback holds
// exactly the input's bytes, so AddressSanitizer sees any read past it.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>
#include <cstdlib>

namespace QelFuzz
{
using Torvane::EngineCore::Buffer;
using Torvane::EngineCore::String;
using Torvane::EngineCore::uint32;

inline void Check(bool b)
{
    if (!b) abort();
}

struct Input
{
    const uint8_t* pData;
    uint32 iSize;
};

// The cache's open callback, with an Input as its owner.
inline bool ServeInput(String&, Buffer& oBuffer, float& fProgress, uint32&, uint32& iTotalSize, void* pOwner)
{
    const Input* p = static_cast<const Input*>(pOwner);
    if (p->iSize && !oBuffer.AddData(p->iSize, p->pData)) return false;
    fProgress = 1.0f;
    iTotalSize = p->iSize;
    return true;
}
} // namespace QelFuzz
