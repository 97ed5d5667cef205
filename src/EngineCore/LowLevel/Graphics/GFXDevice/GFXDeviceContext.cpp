//------------------------------------------------------------------------------
// Device context: requested state and the dispatch to the current driver.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Torvane
{
namespace EngineCore
{

uint32 GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverNone;
GFXDeviceContext* GFXDeviceContext::pCurrent = nullptr;

// Calls the version of the current driver; other codes answer Fallback.
#define QEL_GFX_CONTEXT_DISPATCH(Operation, Arguments, Fallback)                                             \
    switch (eDeviceDriver)                                                                                   \
    {                                                                                                        \
    case GFXDevice::kDriverGL:                                                                               \
        return Operation##_GL Arguments;                                                                     \
    case GFXDevice::kDriverGLES:                                                                             \
        return Operation##_GLES Arguments;                                                                   \
    case GFXDevice::kDriverGLES2:                                                                            \
        return Operation##_GLES2 Arguments;                                                                  \
    case GFXDevice::kDriverD3D:                                                                              \
        return Operation##_D3D Arguments;                                                                    \
    case GFXDevice::kDriverGX:                                                                               \
        return Operation##_GX Arguments;                                                                     \
    case GFXDevice::kDriverGU:                                                                               \
        return Operation##_GU Arguments;                                                                     \
    case GFXDevice::kDriverPSGL:                                                                             \
        return Operation##_PSGL Arguments;                                                                   \
    default:                                                                                                 \
        return Fallback;                                                                                     \
    }

GFXDeviceContext::GFXDeviceContext()
    : pDevice(nullptr), iWidth(0), iHeight(0), iDirtyHigh(0), oRequested{0, 0, 0, 0}, oApplied{0, 0, 0, 0}
{
}

bool GFXDeviceContext::SetCurrent(GFXDeviceContext* pContext)
{
    bool bOk = false;
    switch (eDeviceDriver)
    {
    case GFXDevice::kDriverGL:
        bOk = SetCurrent_GL(pContext);
        break;
    case GFXDevice::kDriverGLES:
        bOk = SetCurrent_GLES(pContext);
        break;
    case GFXDevice::kDriverGLES2:
        bOk = SetCurrent_GLES2(pContext);
        break;
    case GFXDevice::kDriverD3D:
        bOk = SetCurrent_D3D(pContext);
        break;
    case GFXDevice::kDriverGX:
        bOk = SetCurrent_GX(pContext);
        break;
    case GFXDevice::kDriverGU:
        bOk = SetCurrent_GU(pContext);
        break;
    case GFXDevice::kDriverPSGL:
        bOk = SetCurrent_PSGL(pContext);
        break;
    default:
        break;
    }
    // Making none current always succeeds: a context being destroyed must
    // not stay reachable whatever the driver answers.
    if (bOk || !pContext) pCurrent = pContext;
    return bOk;
}

void GFXDeviceContext::Clear(bool bColor, bool bDepth, bool bStencil, GFXColor cColor, bool bRed, bool bGreen,
                             bool bBlue, bool bAlpha)
{
    QEL_GFX_CONTEXT_DISPATCH(Clear, (bColor, bDepth, bStencil, cColor, bRed, bGreen, bBlue, bAlpha), )
}

void GFXDeviceContext::Swap()
{
    QEL_GFX_CONTEXT_DISPATCH(Swap, (), )
}

void GFXDeviceContext::Flush(bool bWait)
{
    QEL_GFX_CONTEXT_DISPATCH(Flush, (bWait), )
}

void GFXDeviceContext::ApplyChanges()
{
    QEL_GFX_CONTEXT_DISPATCH(ApplyChanges, (), )
}

void GFXDeviceContext::Reset()
{
    iDirtyHigh |= kDirtyViewport;
}

void GFXDeviceContext::SetViewport(uint32 iX, uint32 iY, uint32 iWidth, uint32 iHeight)
{
    const uint32 aValues[4] = {iX, iY, iWidth, iHeight};
    uint32* aRequested[4] = {&oRequested.iViewportX, &oRequested.iViewportY, &oRequested.iViewportWidth,
                             &oRequested.iViewportHeight};
    const uint32* aApplied[4] = {&oApplied.iViewportX, &oApplied.iViewportY, &oApplied.iViewportWidth,
                                 &oApplied.iViewportHeight};
    for (uint32 i = 0; i < 4; i++)
    {
        // A field set back to what was last applied needs no sending.
        *aRequested[i] = aValues[i];
        if (aValues[i] != *aApplied[i])
            iDirtyHigh |= kDirtyViewportX << i;
        else
            iDirtyHigh &= ~(kDirtyViewportX << i);
    }
}

#undef QEL_GFX_CONTEXT_DISPATCH

} // namespace EngineCore
} // namespace Torvane
