// Test-side record writer and in-memory file reading for the buffer and mesh
// tests: fixtures are built byte by byte here, independently of the engine's
// own writers.
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "support/SavedBytes.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace QelTest
{

// Little-endian bytes, appended in order.
class Bytes
{
public:
    Bytes& U8(uint32_t i)
    {
        s += (char)(uint8_t)i;
        return *this;
    }
    Bytes& U16(uint32_t i) { return U8(i).U8(i >> 8); }
    Bytes& U32(uint32_t i) { return U16(i).U16(i >> 16); }
    Bytes& I32(int32_t i) { return U32((uint32_t)i); }
    Bytes& F32(float f)
    {
        uint32_t i;
        memcpy(&i, &f, 4);
        return U32(i);
    }
    Bytes& Raw(const std::string& sBytes)
    {
        s += sBytes;
        return *this;
    }
    Bytes& Text(const char* p)
    {
        // The engine's binary string: a 32-bit length with the terminator.
        const uint32_t n = (uint32_t)strlen(p) + 1;
        U32(n);
        s.append(p, n);
        return *this;
    }
    const std::string& Str() const { return s; }

private:
    std::string s;
};

// Serves one byte string to the next File::OpenForLoad through the cache
// callback, so that a reader sees exactly these bytes.
class MemoryFile
{
public:
    explicit MemoryFile(const std::string& sBytes) : s(sBytes)
    {
        Torvane::EngineCore::File::SetOpenCacheFileCallback(Serve, this);
        bOpen = oFile.OpenForLoad("memory", true);
        Torvane::EngineCore::File::SetOpenCacheFileCallback(nullptr, nullptr);
    }
    bool IsOpen() const { return bOpen; }
    Torvane::EngineCore::File& Get() { return oFile; }
    uint32_t GetCursor() const { return oFile.GetCursor(); }

private:
    static bool Serve(Torvane::EngineCore::String&, Torvane::EngineCore::Buffer& oBuffer, float& fProgress,
                      uint32_t&, uint32_t& iTotalSize, void* pOwner)
    {
        const MemoryFile* p = static_cast<const MemoryFile*>(pOwner);
        if (!p->s.empty() && !oBuffer.AddData((uint32_t)p->s.size(), p->s.data())) return false;
        fProgress = 1.0f;
        iTotalSize = (uint32_t)p->s.size();
        return true;
    }
    std::string s;
    bool bOpen = false;
    Torvane::EngineCore::File oFile;
};

// Writes the values from the buffer's first index on, at its index size,
// through a write lock (so a device copy is uploaded too).
inline bool WriteIndices(Torvane::EngineCore::GFXIndexBuffer* p, const std::vector<uint32_t>& a)
{
    if (!p || a.empty() || !p->Lock(Torvane::EngineCore::GFXIndexBuffer::kLockModeWrite, 0, (uint32_t)a.size()))
        return false;
    for (uint32_t i = 0; i < a.size(); i++)
    {
        if (p->GetIndexSize() == 2)
        {
            const uint16_t v = (uint16_t)a[i];
            memcpy(p->GetLockedData() + i * 2, &v, 2);
        }
        else
            memcpy(p->GetLockedData() + i * 4, &a[i], 4);
    }
    p->Unlock();
    return true;
}

} // namespace QelTest
