//------------------------------------------------------------------------------
// A scene's ocean: the settings of its animated water surface and the
// resources that make it while it exists.
//
// The surface is a square grid of N x N vertices that follows the camera;
// its heights come from the Phillips wave spectrum turned into a height field
// by an inverse FFT. Beside the grid the ocean owns a reflector object (type
// 0x100, identifier 0, in no scene's tables) whose render maps receive the
// reflection and, where wanted, the refraction, and on devices that run
// vertex and fragment programs a normal map built from the waves' slopes.
//
// Grid vertex (row r, column c) is vertex r * N + c; rows run along world x
// and columns along world z. Its positions are relative to the grid centre,
// their y the displacement from the mean height.
//
// The Scene operations (SceneOcean.cpp) create, destroy, flatten and query
// it; the scene file stores the settings (SceneFile.cpp). The renderer, the
// frame update and the script bindings read and write the members directly.
// Main thread only, except the members the updater thread writes while the
// update pending flag is set: the current spectrum, the transforms' outputs
// and the normal-map pixels.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <atomic>

namespace Torvane
{
namespace EngineCore
{

class GFXMeshInstance;
class GFXTexture;
class IFFTransform;
class Object;

struct SceneOcean
{
    enum Flag : uint16
    {
        // The surface is drawn with the scene's fog.
        kFlagFog = 0x01,
        // Refraction comes from a copy of the frame buffer instead of a
        // refraction render map.
        kFlagFramebufferRefraction = 0x02,
    };

    // Valid grid sizes are 1 and the powers of two up to this: a larger grid
    // takes the main thread seconds to build and hundreds of megabytes.
    static const uint16 kMaxGridSize = 1024;
    // Side of the reflector's render maps.
    static const uint16 kRenderMapSize = 512;
    // Gravity of the dispersion and of the spectrum's largest wave.
    static constexpr float kGravity = 9.81f;

    SceneOcean() = default;
    SceneOcean(const SceneOcean&) = delete;
    SceneOcean& operator=(const SceneOcean&) = delete;

    // x and z: the grid's centre, moved with the camera; y: the mean height,
    // the water level at rest.
    Vector3 vCenter;
    float fWavesAmplitude = 2.0f;
    // Side of the spectrum's patch: wave numbers are multiples of 2 pi / L.
    float fPatchLength = 4.0f;
    // The grid; the ocean exists exactly while it is set.
    GFXMeshInstance* pMeshInstance = nullptr;
    // Spacing of the inner grid vertices.
    float fCellSize = 1.0f;
    // Vertices per side.
    uint16 iGridSize = 128;
    uint16 iFlags = 0;
    Vector2 vWind = Vector2(0.70710677f, 0.70710677f);
    // Speed of the wave time.
    float fWavesFrequency = 0.2f;
    // The inverse FFT of the current spectrum; its output, normalised to
    // [0, 1] with 0.5 at rest, is the height field.
    IFFTransform* pHeightTransform = nullptr;
    // N x N complex amplitudes drawn at creation, the spectrum at the wave
    // time, and the angular frequency of each wave vector.
    Vector2* pInitialSpectrum = nullptr;
    Vector2* pCurrentSpectrum = nullptr;
    float* pAngularFrequencies = nullptr;
    // Phase clock of the waves: written by the main thread every frame, read
    // by the updater thread whenever a job starts (any recent value will do).
    std::atomic<float> fWaveTime{0.7853982f};
    // Holds one reference.
    Object* pReflector = nullptr;
    // Height of the reflecting plane above the mean height.
    float fReflectorOffset = 0.0f;
    // The surface colour; its alpha is the surface colour factor.
    GFXColor cReflectionColor = GFXColor(0xFFFFFF7Fu);
    GFXColor cUnderwaterFogColor = GFXColor(0x405060FFu);
    float fUnderwaterFogDensity = 0.05f;
    // Shader path only: one reference; the pixels are N x N RGBA texels
    // followed by every smaller mip level (8 N^2 bytes reserved).
    GFXTexture* pNormalMap = nullptr;
    uint8* pNormalMapPixels = nullptr;
    IFFTransform* pSlopeTransformX = nullptr;
    IFFTransform* pSlopeTransformZ = nullptr;
    Vector2* pSlopeSpectrumX = nullptr;
    Vector2* pSlopeSpectrumZ = nullptr;
    float fNormalMapTiling = 0.05f;
    Vector2 vNormalMapScrollingSpeed;
    // One reference; outlives a rebuild of the surface.
    GFXTexture* pFoamMap = nullptr;
    float fFoamMapTiling = 0.25f;
    Vector2 vFoamMapScrollingSpeed;
    float fFresnelPower = 8.0f;
    float fFresnelBias = 0.1f;
    float fReflectionNoiseScale = 0.1f;
    float fRefractionNoiseScale = 0.1f;
    float fSurfaceColorMaxDistance = 1000.0f;
    float fDepthAttenuationFactor = 0.0f;
    float fReflectedObjectsMaxSurfaceDistance = 9999.0f;
    // 1 from the moment a height-field job is queued until the updater has
    // finished it. The updater clears it with release order; the main thread
    // tests it with acquire order before it touches the shared buffers.
    std::atomic<uint8> iUpdatePending{0};

    bool IsUpdatePending() const { return iUpdatePending.load(std::memory_order_acquire) != 0; }
};

// The Phillips spectrum of wave vector k under wind w: A e^(-1/(|k| Lw)^2) /
// |k|^4 (-k.w / (|k| |w|))^p, with Lw = |w|^2 / g. 0 for |k| below 0.1, and
// for a still wind (a flat sea).
float SceneOcean_GetPhillipsSpectrum(const Vector2& k, const Vector2& w, float fPower, float fScale);
// A standard normal draw by the polar method over the C library's rand,
// continuing its sequence.
float SceneOcean_GetGaussianRandomFloat();
// sin(x) for x in [-pi, pi], within about 0.001, without the library call.
float SceneOcean_FastSin(float x);

} // namespace EngineCore
} // namespace Torvane
