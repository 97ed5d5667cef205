//------------------------------------------------------------------------------
// The main renderer's shadow settings, which the game options give. Switching
// shadows off drops the casters, receivers and lights gathered for them.
//
// So far the settings are only kept: no shadow pass draws yet.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class Renderer;

class RendererShadowManager
{
public:
    RendererShadowManager() {}

    void SetRenderer(Renderer* p) { pRenderer = p; }
    Renderer* GetRenderer() const { return pRenderer; }

    void Enable(bool b) { bEnabled = b; }
    bool IsEnabled() const { return bEnabled; }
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
    RendererShadowManager(const RendererShadowManager&) = delete;
    RendererShadowManager& operator=(const RendererShadowManager&) = delete;

    Renderer* pRenderer = nullptr;
    bool bEnabled = false;
    uint16 iCascadeCount = 0;
    bool bSoftShadows = false;
    uint16 iPCFSampleCount = 0;
    uint16 iMapSize = 0;
    bool bFixedResolution = false;
    float fDepthBias = 0.0f;
    uint8 iBlurPassCount = 0;
    uint8 iBlurDownScaleU = 0;
    uint8 iBlurDownScaleV = 0;
};

} // namespace EngineCore
} // namespace Torvane
