//------------------------------------------------------------------------------
// The debug package: the graphics device's counters of the last presented
// frame, the engine's memory use, the shader lists and two development
// switches. Each getter reads the device or the allocator at the moment of
// the call.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"

#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

// Expands to a complete function head with C linkage, so each use must be followed directly by a
// body. The parameters are marked maybe_unused because most bodies touch only some of them.
#define QEL_DEBUG_BINDING(function)                                                                         \
    extern "C" int QelX_AIScriptAPI_debug_##function([[maybe_unused]] int iArgumentCount,                  \
                                                      [[maybe_unused]] const QelX::AIVariable* pIn,         \
                                                      [[maybe_unused]] QelX::AIVariable* pOut)

namespace
{
const GFXDevice* Device()
{
    // Const on purpose: the getters only read through it. destroyAllShaders needs a mutable device
    // and fetches its own pointer.
    return Kernel::GetInstance()->GetGFXDevice();
}

// A counter of the device, 0 without one.
template <typename T>
int WriteCounter(QelX::AIVariable& o, T GFXDevice::*pCounter)
{
    const GFXDevice* p = Device();
    // Every counter goes out as a float, whatever its type in the device. Whole numbers are exact
    // up to 16777216; 16777217 would come back as 16777216.
    return WriteNumber(o, p ? (float)(p->*pCounter) : 0.0f);
}
} // namespace

QEL_DEBUG_BINDING(getLastFrameTotalDrawCalls)
{
    return WriteCounter(pOut[0], &GFXDevice::iLastDrawCalls);
}

QEL_DEBUG_BINDING(getLastFrameTotalTriangles)
{
    return WriteCounter(pOut[0], &GFXDevice::iLastTriangles);
}

QEL_DEBUG_BINDING(getLastFrameTotalVertices)
{
    return WriteCounter(pOut[0], &GFXDevice::iLastVertices);
}

QEL_DEBUG_BINDING(getLastFrameTotalCompiledShaders)
{
    return WriteCounter(pOut[0], &GFXDevice::iLastCompiledShaders);
}

QEL_DEBUG_BINDING(getLastFrameTotalLinkedShaders)
{
    return WriteCounter(pOut[0], &GFXDevice::iLastLinkedShaders);
}

QEL_DEBUG_BINDING(getLastFrameTotalShaderCompileTime)
{
    return WriteCounter(pOut[0], &GFXDevice::fLastShaderCompileTime);
}

QEL_DEBUG_BINDING(getLastFrameTotalShaderLinkTime)
{
    return WriteCounter(pOut[0], &GFXDevice::fLastShaderLinkTime);
}

QEL_DEBUG_BINDING(getTotalMemoryUsed)
{
    // The float keeps 24 significant bits, so near 100000000 results move in steps of 8 and small
    // differences between two readings can vanish.
    return WriteNumber(pOut[0], (float)(uint32)Memory::GetAllocSize());
}

QEL_DEBUG_BINDING(getCompiledShaderList)
{
    const GFXDevice* p = Device();
    // Keep the list and WriteString in one expression: a string returned by value lives only until
    // the statement ends, so a buffer pointer stored first would dangle. Without a device the
    // result is an empty string and pIn[0] is not read.
    return WriteString(pOut[0], p ? p->GetShadersThatDidCompileAsString(ReadBoolean(pIn[0])).GetBuffer() : "");
}

QEL_DEBUG_BINDING(getFailedToCompileShaderList)
{
    const GFXDevice* p = Device();
    return WriteString(pOut[0], p ? p->GetShadersThatFailedToCompileAsString().GetBuffer() : "");
}

QEL_DEBUG_BINDING(drawLine)
{
    return 0;
}

QEL_DEBUG_BINDING(setDisplayFilter)
{
    // Filter 1: the occlusion manager's debug drawing.
    if (ReadIndex(pIn[0]) != 1) return 0;
    Renderer* pRenderer = Kernel::GetInstance()->GetMainRenderer();
    // Either the renderer or its occlusion manager may be absent; the switch is then dropped
    // silently.
    if (RendererOcclusionManager* pOcclusion = pRenderer ? pRenderer->GetOcclusionManager() : nullptr)
        pOcclusion->EnableDebugDraw(ReadBoolean(pIn[1]));
    return 0;
}

QEL_DEBUG_BINDING(destroyAllShaders)
{
    // The work is handed to the device's ReloadShaders; without a device the call does nothing.
    if (GFXDevice* p = Kernel::GetInstance()->GetGFXDevice()) p->ReloadShaders();
    return 0;
}
