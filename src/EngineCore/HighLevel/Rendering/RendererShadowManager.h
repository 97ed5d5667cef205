//------------------------------------------------------------------------------
// The main renderer's shadow settings, which the game options give, and what
// each main-view camera pass gathers for the shadows: the casters, the
// receivers and the shadow-casting lights, with three of the scene's
// visibility settings. Switching shadows off drops the gathered lists.
//
// Nothing is drawn from them on this platform: its devices cannot render
// the shadow buffers.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class Object;
class Renderer;

class RendererShadowManager
{
public:
    RendererShadowManager() {}

    void SetRenderer(Renderer* p) { pRenderer = p; }
    Renderer* GetRenderer() const { return pRenderer; }

    // Disabling also empties the gathered lists.
    void Enable(bool b)
    {
        bEnabled = b;
        if (!b) EmptyLists();
    }
    bool IsEnabled() const { return bEnabled; }

    //--------------------------------------------------------------------------
    // What a camera pass gathers. The lists are emptied, never freed, by
    // Reset at the start of each main-view pass.
    //--------------------------------------------------------------------------
    void Reset() { EmptyLists(); }
    bool AddShadowCaster(Object* p) { return aCasters.Add(p) >= 0; }
    bool AddShadowReceiver(Object* p) { return aReceivers.Add(p) >= 0; }
    bool AddShadowLight(Object* p) { return aLights.Add(p) >= 0; }
    uint32 GetShadowCasterCount() const { return aCasters.GetCount(); }
    Object* GetShadowCasterAt(uint32 i) const { return aCasters[i]; }
    uint32 GetShadowReceiverCount() const { return aReceivers.GetCount(); }
    Object* GetShadowReceiverAt(uint32 i) const { return aReceivers[i]; }
    uint32 GetShadowLightCount() const { return aLights.GetCount(); }
    Object* GetShadowLightAt(uint32 i) const { return aLights[i]; }
    // Copied from the scene by each main-view pass.
    void SetShadowCasterMinScreenSize(float f) { fCasterMinScreenSize = f; }
    float GetShadowCasterMinScreenSize() const { return fCasterMinScreenSize; }
    void SetShadowMaxDistance(float f) { fMaxDistance = f; }
    float GetShadowMaxDistance() const { return fMaxDistance; }
    void SetShadowFadeDistance(float f) { fFadeDistance = f; }
    float GetShadowFadeDistance() const { return fFadeDistance; }

    // Whether receivers facing away from the light lose their shadow; each
    // main-view pass passes the scene's setting before drawing.
    void EnableNormalAttenuation(bool b) { bNormalAttenuation = b; }
    bool GetNormalAttenuation() const { return bNormalAttenuation; }
    // The shadow pass of a camera pass. Shadow buffers need a device that
    // renders depth into textures, which no device of this platform does:
    // nothing is drawn and the answer is false.
    bool Draw(Object* /*pCamera*/) { return false; }

    void SetShadowCascadeCount(uint16 n) { iCascadeCount = n; }
    uint16 GetShadowCascadeCount() const { return iCascadeCount; }
    void EnableSoftShadows(bool b) { bSoftShadows = b; }
    bool GetSoftShadows() const { return bSoftShadows; }
    void SetShadowPCFSampleCount(uint16 n) { iPCFSampleCount = n; }
    uint16 GetShadowPCFSampleCount() const { return iPCFSampleCount; }
    void SetShadowMapSize(uint16 n) { iMapSize = n; }
    uint16 GetShadowMapSize() const { return iMapSize; }
    void EnableFixedResolution(bool b) { bFixedResolution = b; }
    bool GetFixedResolution() const { return bFixedResolution; }
    void SetShadowDepthBias(float f) { fDepthBias = f; }
    float GetShadowDepthBias() const { return fDepthBias; }
    void SetShadowScreenSpaceBlurPassCount(uint8 n) { iBlurPassCount = n; }
    uint8 GetShadowScreenSpaceBlurPassCount() const { return iBlurPassCount; }
    void SetShadowScreenSpaceBlurBufferDownScaleU(uint8 n) { iBlurDownScaleU = n; }
    uint8 GetShadowScreenSpaceBlurBufferDownScaleU() const { return iBlurDownScaleU; }
    void SetShadowScreenSpaceBlurBufferDownScaleV(uint8 n) { iBlurDownScaleV = n; }
    uint8 GetShadowScreenSpaceBlurBufferDownScaleV() const { return iBlurDownScaleV; }

private:
    void EmptyLists()
    {
        aCasters.RemoveAll(false);
        aReceivers.RemoveAll(false);
        aLights.RemoveAll(false);
    }

    RendererShadowManager(const RendererShadowManager&) = delete;
    RendererShadowManager& operator=(const RendererShadowManager&) = delete;

    Renderer* pRenderer = nullptr;
    bool bEnabled = false;
    bool bNormalAttenuation = false;
    uint16 iCascadeCount = 0;
    bool bSoftShadows = false;
    uint16 iPCFSampleCount = 0;
    uint16 iMapSize = 0;
    bool bFixedResolution = false;
    float fDepthBias = 0.0f;
    uint8 iBlurPassCount = 0;
    uint8 iBlurDownScaleU = 0;
    uint8 iBlurDownScaleV = 0;
    Array<Object*> aCasters;
    Array<Object*> aReceivers;
    Array<Object*> aLights;
    float fCasterMinScreenSize = 0.03f;
    float fMaxDistance = 1000.0f;
    float fFadeDistance = 700.0f;
};

} // namespace EngineCore
} // namespace Torvane
