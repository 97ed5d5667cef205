//------------------------------------------------------------------------------
// A movie: a resource of type 16 whose video frames are decoded into a
// texture. Released through its first virtual operation.
//
// So far no movie is decoded: loading and playing fail.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class MOVMovie : public Resource
{
public:
    MOVMovie() : Resource(kTypeMovie) {}

    // A new empty movie with one reference; false, with null, when memory
    // runs out.
    static bool Create(MOVMovie** ppMovie)
    {
        *ppMovie = nullptr;
        return QEL_ALLOC(*ppMovie, true, 0) && *ppMovie;
    }

    void Release() override
    {
        if (--iRefCount > 0) return;
        MOVMovie* pThis = this;
        Memory::Free(pThis);
    }
    bool Load() override { return false; }
    bool Reload() override { return false; }
    bool Save() override { return false; }

    bool Play() { return false; }
    void Stop() {}
    // 1 or more at the end.
    float GetPlaybackProgress() const { return 0.0f; }
};

} // namespace EngineCore
} // namespace Torvane
