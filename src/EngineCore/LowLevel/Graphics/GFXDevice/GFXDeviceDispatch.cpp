//------------------------------------------------------------------------------
// Graphics device: the back-end entry points. Each forwards its arguments
// unchanged to the version of the current driver and returns its answer; a
// driver code without such a version answers false or does nothing. Guards
// that apply before dispatching are stated at each entry.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Torvane
{
namespace EngineCore
{

// Returns the answer of the current driver's version; codes 0 and 9 and the
// unused 8 answer Fallback (nothing for void operations).
#define QEL_GFX_DEVICE_DISPATCH(Operation, Arguments, Fallback)                                              \
    switch (eDriver)                                                                                         \
    {                                                                                                        \
    case kDriverGL:                                                                                          \
        return Operation##_GL Arguments;                                                                     \
    case kDriverGLES:                                                                                        \
        return Operation##_GLES Arguments;                                                                   \
    case kDriverGLES2:                                                                                       \
        return Operation##_GLES2 Arguments;                                                                  \
    case kDriverD3D:                                                                                         \
        return Operation##_D3D Arguments;                                                                    \
    case kDriverGX:                                                                                          \
        return Operation##_GX Arguments;                                                                     \
    case kDriverGU:                                                                                          \
        return Operation##_GU Arguments;                                                                     \
    case kDriverPSGL:                                                                                        \
        return Operation##_PSGL Arguments;                                                                   \
    default:                                                                                                 \
        return Fallback;                                                                                     \
    }

// Creates a window's render target through the current driver. A null result can come from the
// driver's version or from a driver code that has none, and the caller cannot tell the two apart.
GFXRenderTarget* GFXDevice::CreateWindowRenderTarget(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight,
                                                     bool bFullScreen, bool bWindow, uint8 iMultisamplingTaps,
                                                     void* pWindow, bool bLowestRenderLevel)
{
    // The dispatch macro has no case for kDriverNULL, so without this test that driver would reach
    // the default branch and get nullptr instead of the target its own version makes.
    if (eDriver == kDriverNULL)
        return CreateWindowRenderTarget_NULL(iX, iY, iWidth, iHeight, bFullScreen, bWindow, iMultisamplingTaps,
                                             pWindow, bLowestRenderLevel);
    // The argument list sits in its own parentheses so that its commas do not split it into
    // further macro arguments. Every branch of the macro returns, the default one included, so a
    // statement placed after it would never run.
    QEL_GFX_DEVICE_DISPATCH(
        CreateWindowRenderTarget,
        (iX, iY, iWidth, iHeight, bFullScreen, bWindow, iMultisamplingTaps, pWindow, bLowestRenderLevel), nullptr)
}

// Takes no arguments: the driver's version works from what the device holds at that moment, so the
// setup steps of Draw or DrawAgain must have run first.
void GFXDevice::DrawPrimitives()
{
    // Any draw voids the permission to repeat the previous one. Draw and DrawAgain therefore set
    // the flag only after their calls to this method; setting it earlier would be undone here.
    bDrawRepeatable = false;
    // The empty third argument turns the default branch into a plain return. The other branches
    // return a call to a void function, which C++ allows in a void method.
    QEL_GFX_DEVICE_DISPATCH(DrawPrimitives, (), )
}

// Only the GU driver has a version of this, so a plain test replaces the macro, which would need a
// version for each of its seven drivers.
bool GFXDevice::DrawBatteryIcon()
{
    return eDriver == kDriverGU ? DrawBatteryIcon_GU() : false;
}

//------------------------------------------------------------------------------
// Render to framebuffer and to texture
//------------------------------------------------------------------------------
bool GFXDevice::EnableRenderToFramebuffer(uint32 iFramebuffer)
{
    // False stands both for a refusal by the driver's version and for a driver code without one.
    QEL_GFX_DEVICE_DISPATCH(EnableRenderToFramebuffer, (iFramebuffer), false)
}

bool GFXDevice::DisableRenderToFramebuffer()
{
    QEL_GFX_DEVICE_DISPATCH(DisableRenderToFramebuffer, (), false)
}

bool GFXDevice::EnableRenderToTexture(uint32 iFramebuffer)
{
    QEL_GFX_DEVICE_DISPATCH(EnableRenderToTexture, (iFramebuffer), false)
}

bool GFXDevice::DisableRenderToTexture()
{
    QEL_GFX_DEVICE_DISPATCH(DisableRenderToTexture, (), false)
}

// Makes the object that renders into the given textures. On the default path false comes back with
// *pFramebuffer unwritten, so the caller should set it beforehand or test the answer before using
// it.
bool GFXDevice::CreateRenderToTextureObject(GFXTexture* pColor, GFXTexture* pDepth, uint32* pFramebuffer)
{
    // The switch is written out because GX and GU have no case here, while the macro would name a
    // version for both and so need them declared.
    switch (eDriver)
    {
    case kDriverGL:
        return CreateRenderToTextureObject_GL(pColor, pDepth, pFramebuffer);
    case kDriverGLES:
        return CreateRenderToTextureObject_GLES(pColor, pDepth, pFramebuffer);
    case kDriverGLES2:
        return CreateRenderToTextureObject_GLES2(pColor, pDepth, pFramebuffer);
    case kDriverD3D:
        return CreateRenderToTextureObject_D3D(pColor, pDepth, pFramebuffer);
    case kDriverPSGL:
        return CreateRenderToTextureObject_PSGL(pColor, pDepth, pFramebuffer);
    default:
        return false;
    }
}

// Destroys the object and clears the caller's handle. For example, with the handle at 7 under GL,
// the GL version is called while it still reads 7, and the handle is 0 afterwards.
void GFXDevice::DestroyRenderToTextureObject(uint32* pFramebuffer)
{
    // Before initialization or after shutdown of the device no driver is called, and the handle
    // keeps its value: the reset at the end is skipped too.
    if (!bInitialized) return;
    // The cases break instead of returning, so that each path through the switch reaches the reset
    // below. This is why the macro, which returns from every branch, cannot be used here.
    switch (eDriver)
    {
    case kDriverGL:
        DestroyRenderToTextureObject_GL(pFramebuffer);
        break;
    case kDriverGLES:
        DestroyRenderToTextureObject_GLES(pFramebuffer);
        break;
    case kDriverGLES2:
        DestroyRenderToTextureObject_GLES2(pFramebuffer);
        break;
    case kDriverD3D:
        DestroyRenderToTextureObject_D3D(pFramebuffer);
        break;
    case kDriverPSGL:
        DestroyRenderToTextureObject_PSGL(pFramebuffer);
        break;
    // A driver without a version has nothing to call, yet its handle is still reset below.
    default:
        break;
    }
    // The reset must follow the driver's call, which gets the handle by pointer and would
    // otherwise find 0 in place of the object's name.
    if (pFramebuffer) *pFramebuffer = 0;
}

// Differs from the render-to-texture variant in its drivers: D3D has no case here and answers
// false, although it has one there.
bool GFXDevice::CreateRenderToFramebufferObject(GFXTexture* pColor, GFXTexture* pDepth, uint32* pFramebuffer)
{
    switch (eDriver)
    {
    case kDriverGL:
        return CreateRenderToFramebufferObject_GL(pColor, pDepth, pFramebuffer);
    case kDriverGLES:
        return CreateRenderToFramebufferObject_GLES(pColor, pDepth, pFramebuffer);
    case kDriverGLES2:
        return CreateRenderToFramebufferObject_GLES2(pColor, pDepth, pFramebuffer);
    case kDriverPSGL:
        return CreateRenderToFramebufferObject_PSGL(pColor, pDepth, pFramebuffer);
    // Reached by D3D, GX and GU among others; none of the three arguments is touched.
    default:
        return false;
    }
}

// Keeps the same order as the render-to-texture variant: guard, driver call, reset of the handle.
// The drivers with a case match those of CreateRenderToFramebufferObject, and a driver added to
// one switch belongs in the other as well.
void GFXDevice::DestroyRenderToFramebufferObject(uint32* pFramebuffer)
{
    if (!bInitialized) return;
    switch (eDriver)
    {
    case kDriverGL:
        DestroyRenderToFramebufferObject_GL(pFramebuffer);
        break;
    case kDriverGLES:
        DestroyRenderToFramebufferObject_GLES(pFramebuffer);
        break;
    case kDriverGLES2:
        DestroyRenderToFramebufferObject_GLES2(pFramebuffer);
        break;
    case kDriverPSGL:
        DestroyRenderToFramebufferObject_PSGL(pFramebuffer);
        break;
    default:
        break;
    }
    // Under D3D, which has no case above, this reset is the whole effect of the call.
    if (pFramebuffer) *pFramebuffer = 0;
}

//------------------------------------------------------------------------------
// Hardware buffers and textures
//------------------------------------------------------------------------------
bool GFXDevice::CreateHardwareVertexBuffer(uint32* pName, uint32 iStride, uint32 iSize, uint32 iUsage,
                                           uint32 iFlags)
{
    // The name goes by pointer so that the driver's version can store it; on the default path it
    // is left as it was.
    QEL_GFX_DEVICE_DISPATCH(CreateHardwareVertexBuffer, (pName, iStride, iSize, iUsage, iFlags), false)
}

// Takes the name by value, unlike creation and destruction, so an update cannot change the
// caller's handle.
bool GFXDevice::UpdateHardwareVertexBuffer(uint32 iName, uint32 iOffset, uint32 iSize, const void* pData,
                                           uint32 iLockOption)
{
    QEL_GFX_DEVICE_DISPATCH(UpdateHardwareVertexBuffer, (iName, iOffset, iSize, pData, iLockOption), false)
}

void GFXDevice::DestroyHardwareVertexBuffer(uint32* pName)
{
    // The driver is reached only while the device is initialized; otherwise the call does nothing
    // and *pName stays as it is.
    if (!bInitialized) return;
    // Unlike the render-to-texture destruction, nothing here resets *pName. Whether it changes is
    // up to the driver's version, and a driver code without one leaves it alone.
    QEL_GFX_DEVICE_DISPATCH(DestroyHardwareVertexBuffer, (pName), )
}

bool GFXDevice::CreateHardwareIndexBuffer(uint32* pName, uint32 iIndexSize, uint32 iSize, uint32 iUsage,
                                          uint32 iFlags)
{
    QEL_GFX_DEVICE_DISPATCH(CreateHardwareIndexBuffer, (pName, iIndexSize, iSize, iUsage, iFlags), false)
}

bool GFXDevice::UpdateHardwareIndexBuffer(uint32 iName, uint32 iOffset, uint32 iSize, const void* pData,
                                          uint32 iLockOption)
{
    QEL_GFX_DEVICE_DISPATCH(UpdateHardwareIndexBuffer, (iName, iOffset, iSize, pData, iLockOption), false)
}

void GFXDevice::DestroyHardwareIndexBuffer(uint32* pName)
{
    // Same guard as for vertex buffers: a call on an uninitialized device returns with *pName
    // unchanged.
    if (!bInitialized) return;
    QEL_GFX_DEVICE_DISPATCH(DestroyHardwareIndexBuffer, (pName), )
}

bool GFXDevice::CreateHardwareRenderBuffer(uint32* pName, uint32 iFormat, uint32 iWidth, uint32 iHeight,
                                           uint32* pExtra)
{
    QEL_GFX_DEVICE_DISPATCH(CreateHardwareRenderBuffer, (pName, iFormat, iWidth, iHeight, pExtra), false)
}

void GFXDevice::DestroyHardwareRenderBuffer(uint32* pName, uint32* pExtra)
{
    if (!bInitialized) return;
    // Both pointers are handed on as they are, so a caller must pass the same pExtra variable that
    // creation was given.
    QEL_GFX_DEVICE_DISPATCH(DestroyHardwareRenderBuffer, (pName, pExtra), )
}

bool GFXDevice::CreateHardwareTexture2D(uint32* pName, uint32 iFormat, uint32 iWidth, uint32 iHeight,
                                        uint32 iLevels, uint32 iUsage, uint32 iUnused, const void* pData,
                                        uint32 iDataFormat, uint32* pExtra0, uint32* pExtra1, uint32 iUnused2)
{
    // All twelve arguments are passed on, iUnused and iUnused2 included, so the seven driver
    // versions must share this parameter list and its order. A change to it has to be made in each
    // of them.
    QEL_GFX_DEVICE_DISPATCH(CreateHardwareTexture2D,
                            (pName, iFormat, iWidth, iHeight, iLevels, iUsage, iUnused, pData, iDataFormat,
                             pExtra0, pExtra1, iUnused2),
                            false)
}

bool GFXDevice::UpdateHardwareTexture2D(uint32 iName, uint32 iLevel, uint32 iX, uint32 iY, uint32 iWidth,
                                        uint32 iHeight, uint32 iRowLength, const void* pData, uint32 iDataFormat,
                                        uint32 iUnused0, uint32 iUnused1)
{
    // The same holds for these eleven arguments. The texture is named by value, so its handle
    // cannot change during an update.
    QEL_GFX_DEVICE_DISPATCH(UpdateHardwareTexture2D,
                            (iName, iLevel, iX, iY, iWidth, iHeight, iRowLength, pData, iDataFormat, iUnused0,
                             iUnused1),
                            false)
}

void GFXDevice::DestroyHardwareTexture2D(uint32* pName, uint32* pExtra0, uint32* pExtra1)
{
    // When the device is not initialized, all three handle variables keep their values.
    if (!bInitialized) return;
    QEL_GFX_DEVICE_DISPATCH(DestroyHardwareTexture2D, (pName, pExtra0, pExtra1), )
}

#undef QEL_GFX_DEVICE_DISPATCH

//------------------------------------------------------------------------------
// What no driver of this platform has: every version of these is empty, so
// the answer does not depend on the driver code. The handle variables are
// left as they are.
//------------------------------------------------------------------------------
bool GFXDevice::CreateHardwareTextureCUBE(uint32*, uint32, uint32, uint32, uint32, const void* const[6])
{
    return false;
}

bool GFXDevice::UpdateHardwareTextureCUBE(uint32, uint32, uint32, const void* const[6])
{
    return false;
}

void GFXDevice::DestroyHardwareTextureCUBE(uint32*) {}

bool GFXDevice::CreateOcclusionQuery(uint32* pQuery)
{
    // Guarded by bOcclusionQueries, which no driver here sets; every version
    // answers false anyway.
    return pOcclusionQueryBackEnd && pOcclusionQueryBackEnd->Create(pQuery);
}

// Without a back end this does nothing, so a caller may destroy a query whether or not one could
// be created.
void GFXDevice::DestroyOcclusionQuery(uint32 iQuery)
{
    if (pOcclusionQueryBackEnd) pOcclusionQueryBackEnd->Destroy(iQuery);
}

// Answers without consulting pOcclusionQueryBackEnd, unlike creation, destruction and checking, so
// setting a back end does not change the result.
bool GFXDevice::BeginOcclusionQuery(uint32)
{
    return false;
}

void GFXDevice::EndOcclusionQuery(uint32) {}

// Without a back end the test stops early and *pCount is never written, so the count may be read
// only after a true answer.
bool GFXDevice::CheckOcclusionQuery(uint32 iQuery, uint32* pCount)
{
    return pOcclusionQueryBackEnd && pOcclusionQueryBackEnd->Check(iQuery, pCount);
}

// Programs. No driver here builds one, and compiled code must stay away from
// any driver: the preload hands these the bytes of files from the writable
// work path, which anyone able to write there could have planted.
bool GFXDevice::CompileVertexProgram(VertexProgram&, const char*, const Buffer*)
{
    return false;
}

bool GFXDevice::CompileFragmentProgram(FragmentProgram&, const char*, const Buffer*)
{
    return false;
}

// Neither the key nor the buffer is read, so a null buffer gives the same false as a filled one.
bool GFXDevice::CreateGenericVertexProgram(uint64, const Buffer*)
{
    return false;
}

bool GFXDevice::CreateSpecialVertexProgram(uint64, const Buffer*)
{
    return false;
}

bool GFXDevice::CreateGenericFragmentProgram(uint64, const Buffer*)
{
    return false;
}

bool GFXDevice::CreateSpecialFragmentProgram(uint64, const Buffer*)
{
    return false;
}

bool GFXDevice::CreateGenericLinkedProgram(const uint128&)
{
    return false;
}

bool GFXDevice::CreateSpecialLinkedProgram(const uint128&)
{
    return false;
}

// False is the constant answer here, so it says nothing about whether the given name exists. No
// bInitialized guard is needed, since no driver is called.
bool GFXDevice::DestroyVertexProgram(uint32)
{
    return false;
}

bool GFXDevice::DestroyFragmentProgram(uint32)
{
    return false;
}

bool GFXDevice::DestroyLinkedProgram(uint32)
{
    return false;
}

} // namespace EngineCore
} // namespace Torvane
