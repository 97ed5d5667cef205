//------------------------------------------------------------------------------
// The scene's ocean: creation, destruction, flattening, the height-field job,
// the setters that reach the reflector and the height and normal queries.
//
// Grid layout, with h = (N - 1) / 2 and q = (N - 1) / 4: grid index t sits at
// a = t - h cells; the outermost ring is pulled out to +-10000 cells to make
// a far skirt, and beyond a quarter of the grid the spacing doubles:
//   e(a) = -10000 at a = -h, +10000 at a = +h, else a
//   s(a) = e(a) where |e(a)| <= q, else 2 e(a) - sign(e(a)) q
// Vertex (r, c) lies at (s(r - h), 0, s(c - h)) cells with texture
// coordinates (e(c - h), e(r - h)) / (N - 1). Each quad of column c and row r
// is two triangles v(r, c), v(r, c + 1), v(r + 1, c + 1) and v(r + 1, c + 1),
// v(r + 1, c), v(r, c), columns outermost.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneOcean.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneOceanUpdater.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/IFFTransform.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const float kTwoPi = 2.0f * Math::kPi;
// Where the outermost ring of the grid lies, in cells from the centre
// before the spacing doubles.
const float kSkirtDistance = 10000.0f;
// The reflector's plane is scaled out to cover the whole sea.
const float kReflectorScale = 100000.0f;

bool IsValidGridSize(uint16 n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

// Vertex and fragment programs both usable: the normal-map path.
bool UsesShaderPath()
{
    const GFXDevice* p = Kernel::GetInstance()->GetGFXDevice();
    return p && p->bUseVertexPrograms && p->bUseFragmentPrograms;
}

GFXVertexBuffer* GridVertexBuffer(const GFXMeshInstance* pInstance)
{
    const GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
    const GFXMeshSubset* pSubset = pMesh ? pMesh->GetSubsetAt(0) : nullptr;
    return pSubset ? pSubset->GetVB() : nullptr;
}

ObjectReflectorAttributes* ReflectorOf(const Object* p)
{
    return p ? static_cast<ObjectReflectorAttributes*>(p->GetAttributes(Object::kTypeReflector)) : nullptr;
}

// A temporary render map of the ocean's size; the caller holds its one
// reference.
GFXRenderMap* NewRenderMap()
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    GFXRenderMap* p =
        pFactory ? static_cast<GFXRenderMap*>(pFactory->CreateTemporaryResource(Resource::kTypeRenderMap)) : nullptr;
    if (!p) return nullptr;
    p->SetDesiredWidth(SceneOcean::kRenderMapSize);
    p->SetDesiredHeight(SceneOcean::kRenderMapSize);
    return p;
}

template <typename T>
void FreeBlock(T*& p)
{
    if (p) Memory::FreeArray(p);
    p = nullptr;
}

template <typename T>
void FreeObject(T*& p)
{
    if (p) Memory::Free(p);
    p = nullptr;
}

template <typename T>
void ReleaseHeld(T*& p)
{
    if (p) p->Release();
    p = nullptr;
}

// An initialised transform of the grid's size, or null.
IFFTransform* NewTransform(uint16 n)
{
    IFFTransform* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p) return nullptr;
    if (!p->Initialize(n)) FreeObject(p);
    return p;
}

float GridEdge(float a, float h)
{
    return a == -h ? -kSkirtDistance : a == h ? kSkirtDistance : a;
}

float GridSpread(float e, float q)
{
    if (std::fabs(e) <= q) return e;
    return 2.0f * e - (e > 0.0f ? q : -q);
}

void PutFloats(uint8* p, float a, float b)
{
    memcpy(p, &a, 4);
    memcpy(p + 4, &b, 4);
}

void PutFloats(uint8* p, float a, float b, float c)
{
    PutFloats(p, a, b);
    memcpy(p + 8, &c, 4);
}

void FillGridVertices(GFXVertexBuffer& oVB, uint16 n, float fCellSize)
{
    const float h = (float)(n - 1) * 0.5f, q = (float)(n - 1) * 0.25f;
    // A one-vertex grid has no span to spread its coordinates over.
    const float fInvSpan = n > 1 ? 1.0f / (float)(n - 1) : 0.0f;
    const int8 iNormal = oVB.GetComponentOffset(GFXVertexBuffer::kComponentNormal);
    const int8 iColor = oVB.GetComponentOffset(GFXVertexBuffer::kComponentColor);
    const int8 iUV = oVB.GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);
    const uint32 iWhite = 0xFFFFFFFFu;
    uint8* p = oVB.GetLockedData();
    for (uint32 r = 0; r < n; r++)
    {
        const float er = GridEdge((float)r - h, h);
        for (uint32 c = 0; c < n; c++, p += oVB.GetStride())
        {
            const float ec = GridEdge((float)c - h, h);
            PutFloats(p, GridSpread(er, q) * fCellSize, 0.0f, GridSpread(ec, q) * fCellSize);
            if (iNormal >= 0) PutFloats(p + iNormal, 0.0f, 1.0f, 0.0f);
            if (iColor >= 0) memcpy(p + iColor, &iWhite, 4);
            if (iUV >= 0) PutFloats(p + iUV, ec * fInvSpan, er * fInvSpan);
        }
    }
}

template <typename Index>
void FillGridIndices(Index* p, uint32 n)
{
    for (uint32 c = 0; c + 1 < n; c++)
    {
        for (uint32 r = 0; r + 1 < n; r++)
        {
            const uint32 v = r * n + c;
            *p++ = (Index)v;
            *p++ = (Index)(v + 1);
            *p++ = (Index)(v + n + 1);
            *p++ = (Index)(v + n + 1);
            *p++ = (Index)(v + n);
            *p++ = (Index)v;
        }
    }
}

// A normal-map byte from a unit component; what is not a number reads as
// the flat value.
uint8 NormalByte(float f)
{
    const float b = 128.0f + 127.0f * f;
    return b >= 0.0f && b <= 255.0f ? (uint8)b : (uint8)128;
}
} // namespace

//------------------------------------------------------------------------------
// Spectrum helpers
//------------------------------------------------------------------------------
float SceneOcean_GetPhillipsSpectrum(const Vector2& k, const Vector2& w, float fPower, float fScale)
{
    const float fK = std::sqrt(k.x * k.x + k.y * k.y);
    if (fK < 0.1f) return 0.0f;
    const float fW = std::sqrt(w.x * w.x + w.y * w.y);
    // A still wind has no direction for the waves to follow: a flat sea.
    if (!(fW > 0.0f)) return 0.0f;
    const float fLargestWave = fW * fW / SceneOcean::kGravity;
    const double fKL = (double)(fK * fLargestWave);
    const double e = std::exp(-1.0 / (fKL * fKL));
    const float d = std::pow(-(k.x * w.x + k.y * w.y) / (fK * fW), fPower);
    const double fK2 = (double)fK * (double)fK;
    const float fResult = (float)((double)fScale * (e / (fK2 * fK2)) * (double)d);
    return std::isfinite(fResult) ? fResult : 0.0f;
}

float SceneOcean_GetGaussianRandomFloat()
{
    const float kScale = 2.0f / 2147483648.0f;
    float u, v, s;
    do
    {
        u = kScale * (float)rand() - 1.0f;
        v = kScale * (float)rand() - 1.0f;
        s = u * u + v * v;
    } while (s >= 1.0f || s == 0.0f);
    return u * std::sqrt(-2.0f * std::log(s) / s);
}

float SceneOcean_FastSin(float x)
{
    const float y = 1.2732395f * x - 0.4052847f * x * std::fabs(x);
    return y + 0.225f * (y * std::fabs(y) - y);
}

//------------------------------------------------------------------------------
// Creation and destruction
//------------------------------------------------------------------------------
bool Scene::CreateOcean(uint16 iGridSize, float fCellSize, float fPatchLength, uint32 iMaxWaitMilliseconds)
{
    if (!DestroyOcean(true, iMaxWaitMilliseconds)) return false;
    SceneOcean& o = oOcean;
    if (!IsValidGridSize(iGridSize))
    {
        Log::WarningF(Log::kCategoryNone, "Ocean grid size %u is neither 1 nor a power of two", (unsigned)iGridSize);
        return false;
    }
    if (iGridSize > SceneOcean::kMaxGridSize)
    {
        Log::WarningF(Log::kCategoryNone, "Ocean grid size %u is above %u", (unsigned)iGridSize,
                      (unsigned)SceneOcean::kMaxGridSize);
        return false;
    }
    o.iGridSize = iGridSize;
    o.fCellSize = fCellSize;
    o.fPatchLength = fPatchLength;
    o.iUpdatePending.store(0, std::memory_order_release);
    const bool bShaderPath = UsesShaderPath();
    const GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    const bool bRefractionMap =
        bShaderPath && !((o.iFlags & SceneOcean::kFlagFramebufferRefraction) && pDevice->bDepthTextures);

    // Spectrum.
    const uint32 n = iGridSize, nn = n * n;
    o.pHeightTransform = NewTransform(iGridSize);
    if (!o.pHeightTransform || !QEL_ALLOC_ARRAY(o.pInitialSpectrum, nn, true, 0) ||
        !QEL_ALLOC_ARRAY(o.pCurrentSpectrum, nn, true, 0) || !QEL_ALLOC_ARRAY(o.pAngularFrequencies, nn, true, 0))
        return false;
    const float fStep = kTwoPi / fPatchLength;
    for (uint32 i = 0; i < n; i++)
    {
        for (uint32 j = 0; j < n; j++)
        {
            const uint32 e = i * n + j;
            const Vector2 k((float)((int32)i - (int32)(n / 2)) * fStep, (float)((int32)j - (int32)(n / 2)) * fStep);
            const float a = std::sqrt(SceneOcean_GetPhillipsSpectrum(k, o.vWind, 2.0f, 1.0f) * 0.5f);
            const float g1 = SceneOcean_GetGaussianRandomFloat();
            const float g2 = SceneOcean_GetGaussianRandomFloat();
            o.pInitialSpectrum[e] = Vector2(g1 * a, g2 * a);
            o.pAngularFrequencies[e] = std::sqrt(SceneOcean::kGravity * k.GetLength());
        }
    }

    // Grid.
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    GFXMesh* pMesh = pFactory ? static_cast<GFXMesh*>(pFactory->CreateTemporaryResource(Resource::kTypeMesh)) : nullptr;
    if (pMesh)
    {
        GFXMeshSubset* pSubset = nullptr;
        if (!QEL_ALLOC(o.pMeshInstance, true, 0) || !o.pMeshInstance)
            o.pMeshInstance = nullptr;
        else if (!(pSubset = pMesh->CreateSubset()))
            DestroyOcean(true);
        if (pSubset)
        {
            const uint8 iIndexSize = nn < 65536 ? 2 : 4;
            const uint32 iIndexCount = 6 * (n - 1) * (n - 1);
            GFXVertexBuffer* pVB = nullptr;
            GFXIndexBuffer* pIB = nullptr;
            if (GFXVertexBuffer::Create(bShaderPath ? GFXVertexBuffer::kFormatPNT : GFXVertexBuffer::kFormatPCT,
                                        GFXVertexBuffer::kUsageDynamic, 0, nn, &pVB) &&
                GFXIndexBuffer::Create(iIndexSize, GFXIndexBuffer::kUsageStatic, 0, iIndexCount, &pIB))
            {
                if (pVB->Lock(GFXVertexBuffer::kLockModeWrite))
                {
                    FillGridVertices(*pVB, iGridSize, fCellSize);
                    pVB->Unlock();
                }
                if (pIB->Lock(GFXIndexBuffer::kLockModeWrite))
                {
                    if (iIndexSize == 2)
                        FillGridIndices(reinterpret_cast<uint16*>(pIB->GetLockedData()), n);
                    else
                        FillGridIndices(reinterpret_cast<uint32*>(pIB->GetLockedData()), n);
                    pIB->Unlock();
                }
                pSubset->SetVB(pVB);
                pSubset->SetIB(pIB);
                o.pMeshInstance->SetMesh(pMesh);
                pMesh->ComputeBoundingVolumes();
            }
            ReleaseHeld(pIB);
            ReleaseHeld(pVB);
        }
        pMesh->Release();
    }

    // Reflector.
    ObjectFactory* pObjects = Kernel::GetInstance()->GetObjectFactory();
    o.pReflector = pObjects ? pObjects->CreateObject(Object::kTypeReflector, 0) : nullptr;
    if (ObjectReflectorAttributes* pAttributes = ReflectorOf(o.pReflector))
    {
        Transform& oTransform = o.pReflector->GetTransform();
        oTransform.SetTranslation(Vector3(), Transform::kSpaceParent);
        Quaternion oRotation;
        oRotation.SetAngles(-Math::kHalfPi, 0.0f, 0.0f);
        oTransform.SetRotation(oRotation, Transform::kSpaceParent);
        oTransform.oScale = Vector3(kReflectorScale, kReflectorScale, kReflectorScale);
        oTransform.Invalidate();
        pAttributes->cReflectionClearColor = o.cReflectionColor;
        pAttributes->cRefractionClearColor = o.cUnderwaterFogColor;
        pAttributes->cRefractionFogColor = o.cUnderwaterFogColor;
        pAttributes->fRefractionFogDensity = o.fUnderwaterFogDensity;
        GFXRenderMap* pMap = NewRenderMap();
        pAttributes->SetReflectionRenderMap(pMap);
        ReleaseHeld(pMap);
        if (bRefractionMap)
        {
            pMap = NewRenderMap();
            pAttributes->SetRefractionRenderMap(pMap);
            ReleaseHeld(pMap);
        }
    }

    // Normal map (shader path).
    if (bShaderPath && pFactory)
    {
        o.pNormalMap = static_cast<GFXTexture*>(pFactory->CreateTemporaryResource(Resource::kTypeTexture));
        if (o.pNormalMap)
        {
            o.pSlopeTransformX = NewTransform(iGridSize);
            o.pSlopeTransformZ = NewTransform(iGridSize);
            if (!o.pSlopeTransformX || !o.pSlopeTransformZ || !QEL_ALLOC_ARRAY(o.pSlopeSpectrumX, nn, true, 0) ||
                !QEL_ALLOC_ARRAY(o.pSlopeSpectrumZ, nn, true, 0) ||
                !QEL_ALLOC_ARRAY(o.pNormalMapPixels, 8 * nn, true, 0))
            {
                FreeObject(o.pSlopeTransformX);
                FreeObject(o.pSlopeTransformZ);
                FreeBlock(o.pSlopeSpectrumX);
                FreeBlock(o.pSlopeSpectrumZ);
                FreeBlock(o.pNormalMapPixels);
                ReleaseHeld(o.pNormalMap);
            }
        }
    }

    // The first height field, at once.
    const Object* pCamera = GetActiveCamera();
    UpdateOceanPrimaryData(pCamera ? pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal) : Vector3());
    if (o.pNormalMapPixels)
    {
        // Every level down to 1 x 1 is in the buffer.
        o.pNormalMap->CreateColor32(iGridSize, iGridSize, 1, 0, GFXColor(0u), o.pNormalMapPixels,
                                    (uint8)pDevice->iColorFormat32, 1 + (uint32)__builtin_ctz(n));
    }
    return o.pMeshInstance != nullptr;
}

bool Scene::DestroyOcean(bool bKeepFoamMap, uint32 iMaxWaitMilliseconds)
{
    SceneOcean& o = oOcean;
    // The updater thread uses the spectra, the transforms and the pixels
    // while a job is pending.
    for (uint32 iWaited = 0; o.IsUpdatePending(); iWaited++)
    {
        if (iWaited >= iMaxWaitMilliseconds)
        {
            Log::WarningF(Log::kCategoryNone, "The ocean worker is still busy after %u ms: the ocean is kept",
                          (unsigned)iMaxWaitMilliseconds);
            return false;
        }
        usleep(1000);
    }
    FreeObject(o.pMeshInstance);
    FreeObject(o.pHeightTransform);
    FreeBlock(o.pInitialSpectrum);
    FreeBlock(o.pCurrentSpectrum);
    FreeBlock(o.pAngularFrequencies);
    FreeObject(o.pSlopeTransformX);
    FreeObject(o.pSlopeTransformZ);
    FreeBlock(o.pSlopeSpectrumX);
    FreeBlock(o.pSlopeSpectrumZ);
    FreeBlock(o.pNormalMapPixels);
    ReleaseHeld(o.pReflector);
    ReleaseHeld(o.pNormalMap);
    if (!bKeepFoamMap) ReleaseHeld(o.pFoamMap);
    return true;
}

void Scene::FlattenOcean()
{
    GFXVertexBuffer* pVB = GridVertexBuffer(oOcean.pMeshInstance);
    if (!pVB || !pVB->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionDiscard)) return;
    const int8 iNormal = pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal);
    const int8 iColor = pVB->GetComponentOffset(GFXVertexBuffer::kComponentColor);
    const uint32 iWhite = 0xFFFFFFFFu;
    const float fZero = 0.0f;
    uint8* p = pVB->GetLockedData();
    for (uint32 i = 0; i < pVB->GetVertexCount(); i++, p += pVB->GetStride())
    {
        memcpy(p + 4, &fZero, 4);
        if (iNormal >= 0) PutFloats(p + iNormal, 0.0f, 1.0f, 0.0f);
        if (iColor >= 0) memcpy(p + iColor, &iWhite, 4);
    }
    pVB->Unlock();
}

//------------------------------------------------------------------------------
// The height-field job
//------------------------------------------------------------------------------
void Scene::UpdateOceanPrimaryData(const Vector3&)
{
    SceneOcean& o = oOcean;
    const uint32 n = o.iGridSize, nn = n * n;
    // The arrays are those of the last creation: a grid size read since
    // then must not make the job walk past them.
    if (o.pInitialSpectrum && o.pCurrentSpectrum && o.pAngularFrequencies &&
        Memory::GetArrayCount(o.pCurrentSpectrum) == nn)
    {
        const float t = o.fWaveTime.load(std::memory_order_relaxed);
        for (uint32 e = 0; e < nn; e++)
        {
            float fPhase = std::fmod(t * o.pAngularFrequencies[e], kTwoPi);
            if (fPhase < -Math::kPi)
                fPhase += kTwoPi;
            else if (fPhase > Math::kPi)
                fPhase -= kTwoPi;
            const float s = SceneOcean_FastSin(fPhase);
            float fShifted = fPhase + Math::kHalfPi;
            if (fShifted > Math::kPi) fShifted -= kTwoPi;
            const float c = SceneOcean_FastSin(fShifted);
            const Vector2& a = o.pInitialSpectrum[e];
            const Vector2& b = o.pInitialSpectrum[nn - 1 - e];
            o.pCurrentSpectrum[e] = Vector2(a.x * c - a.y * s + b.x * c - b.y * s, a.x * s + a.y * c - b.x * s - b.y * c);
        }
        if (o.pHeightTransform && o.pHeightTransform->GetFFTResolution() == (int32)n)
        {
            (void)(o.pHeightTransform->SetSource(o.pCurrentSpectrum) && o.pHeightTransform->Execute() &&
                   o.pHeightTransform->Normalize(0.0f));
        }
        if (o.pNormalMapPixels && o.pSlopeSpectrumX && o.pSlopeSpectrumZ && o.pSlopeTransformX &&
            o.pSlopeTransformZ && Memory::GetArrayCount(o.pSlopeSpectrumX) == nn)
        {
            const float fStep = kTwoPi / (float)n;
            for (uint32 i = 0; i < n; i++)
            {
                const float kx = (float)((int32)i - (int32)(n / 2)) * fStep;
                for (uint32 j = 0; j < n; j++)
                {
                    const float kz = (float)((int32)j - (int32)(n / 2)) * fStep;
                    const Vector2& h = o.pCurrentSpectrum[i * n + j];
                    o.pSlopeSpectrumX[i * n + j] = Vector2(h.x * kx, -h.y * kx);
                    o.pSlopeSpectrumZ[i * n + j] = Vector2(h.x * kz, -h.y * kz);
                }
            }
            if (o.pSlopeTransformX->SetSource(o.pSlopeSpectrumX) && o.pSlopeTransformZ->SetSource(o.pSlopeSpectrumZ) &&
                o.pSlopeTransformX->Execute() && o.pSlopeTransformZ->Execute())
            {
                const float* pX = o.pSlopeTransformX->GetOutput();
                const float* pZ = o.pSlopeTransformZ->GetOutput();
                uint8* p = o.pNormalMapPixels;
                for (uint32 e = 0; e < nn; e++, p += 4)
                {
                    Vector3 v(pZ[e], pX[e], 1.0f);
                    v.Normalize();
                    p[0] = NormalByte(v.x);
                    p[1] = NormalByte(v.y);
                    p[2] = NormalByte(v.z);
                }
                uint8* pLevel = o.pNormalMapPixels;
                for (uint32 iSize = n; iSize > 1; iSize /= 2)
                {
                    uint8* pNext = pLevel + iSize * iSize * 4;
                    ImageUtils::Resample(iSize, iSize, 4, pLevel, iSize / 2, iSize / 2, pNext);
                    pLevel = pNext;
                }
            }
        }
    }
    o.iUpdatePending.store(0, std::memory_order_release);
}

//------------------------------------------------------------------------------
// The frame update
//------------------------------------------------------------------------------
namespace
{
// Clamped to [0, 1]; what is not a number reads as 0.
float Unit(float f)
{
    // Two plain selects, which the compiler turns into max and min without
    // a branch.
    const float a = f > 0.0f ? f : 0.0f;
    return a < 1.0f ? a : 1.0f;
}

// The grid's offset into the periodic height field for a centre given in
// cells: its whole part modulo N, never negative. Floats beyond 2^63 are all
// multiples of N, and what is not a number has no offset.
uint32 WrapOffset(float fCells, uint32 n)
{
    if (!(std::fabs(fCells) < 9.2e18f)) return 0;
    const int64 i = (int64)fCells % (int64)n;
    return (uint32)(i < 0 ? i + (int64)n : i);
}

float ReadFloat(const uint8* p)
{
    float f;
    memcpy(&f, p, 4);
    return f;
}

// Three loads of one float each: a single 12-byte copy is made as two
// integer moves through a stack array, which the float loads then wait on.
Vector3 ReadPosition(const uint8* p)
{
    return Vector3(ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8));
}

// The locked grid of N x N vertices: heights written from a height field,
// then the interior's normals or colours from the new positions.
struct GridPass
{
    uint8* pData;
    uint32 iStride, n;

    uint8* At(uint32 r, uint32 c) const { return pData + (r * n + c) * iStride; }

    // Only y changes: amplitude x falloff x (H - 0.5) at the wrapped indices,
    // the falloff fading linearly to 0 at the radius from the camera.
    void WriteHeights(const float* pH, uint32 ox, uint32 oz, const Vector3& vEye, float fInvRadius,
                      float fAmplitude)
    {
        for (uint32 r = 0; r < n; r++)
        {
            // N is a power of two: the wrap is a mask.
            const float* pRow = pH + ((r + ox) & (n - 1)) * n;
            uint8* p = At(r, 0);
            for (uint32 c = 0; c < n; c++, p += iStride)
            {
                const Vector3 v = ReadPosition(p);
                const float dx = vEye.x - v.x, dz = vEye.z - v.z;
                const float d = std::sqrt(dx * dx + vEye.y * vEye.y + dz * dz);
                float fWeight = 1.0f - d * fInvRadius;
                fWeight = fWeight > 0.0f ? fWeight : 0.0f;
                const float y = fWeight * fAmplitude * (pRow[(c + oz) & (n - 1)] - 0.5f);
                memcpy(p + 4, &y, 4);
            }
        }
    }

    // B x A of the unit differences across the vertex: up for a flat grid.
    // Inlined into both passes, which then keep the positions in registers.
    inline __attribute__((always_inline)) Vector3 InteriorNormal(uint32 r, uint32 c) const
    {
        const Vector3 a = (ReadPosition(At(r + 1, c)) - ReadPosition(At(r - 1, c))).Normalize();
        const Vector3 b = (ReadPosition(At(r, c + 1)) - ReadPosition(At(r, c - 1))).Normalize();
        return b.Cross(a);
    }

    void WriteNormals(uint32 iNormal)
    {
        for (uint32 r = 1; r + 1 < n; r++)
        {
            for (uint32 c = 1; c + 1 < n; c++)
            {
                const Vector3 v = InteriorNormal(r, c);
                PutFloats(At(r, c) + iNormal, v.x, v.y, v.z);
            }
        }
    }

    // Alpha from the fresnel term of the normal against the camera's Z axis
    // plus the distance to the camera; the colour is the fog colour's, in
    // the device's vertex-colour byte order.
    void WriteColors(uint32 iColor, const SceneOcean& o, const Vector3& vEye, const Vector3& vAxisZ,
                     bool bBGRA)
    {
        const float fInvDistance =
            std::fabs(o.fSurfaceColorMaxDistance) < Math::kEpsilon ? 0.0f : 1.0f / o.fSurfaceColorMaxDistance;
        const GFXColor k = o.cUnderwaterFogColor;
        uint8 aBytes[4] = {k.GetRed(), k.GetGreen(), k.GetBlue(), 0};
        if (bBGRA) std::swap(aBytes[0], aBytes[2]);
        for (uint32 r = 1; r + 1 < n; r++)
        {
            for (uint32 c = 1; c + 1 < n; c++)
            {
                uint8* p = At(r, c);
                const Vector3 v = InteriorNormal(r, c);
                const float f = Unit(powf(1.0f - v.Dot(vAxisZ), o.fFresnelPower) + o.fFresnelBias);
                const Vector3 q = ReadPosition(p);
                const float dx = vEye.x - q.x, dz = vEye.z - q.z;
                const float g = Unit(std::sqrt(dx * dx + vEye.y * vEye.y + dz * dz) * fInvDistance);
                const float a = (f + g < 1.0f ? f + g : 1.0f) * 255.0f;
                aBytes[3] = (uint8)a;
                memcpy(p + iColor, aBytes, 4);
            }
        }
    }
};
} // namespace

void Scene::UpdateOcean(float fElapsed)
{
    SceneOcean& o = oOcean;
    if (!o.pMeshInstance) return;
    const bool bShaderPath = UsesShaderPath();
    const GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    const bool bBGRA = pDevice && pDevice->bVertexColorsBGRA;
    GFXVertexBuffer* pVB = GridVertexBuffer(o.pMeshInstance);
    if (!pVB) return;

    // The device's program use changed since the grid was built: build it
    // again in the other vertex format, with the same foam map.
    if (pVB->HasComponent(GFXVertexBuffer::kComponentNormal) != bShaderPath)
    {
        GFXTexture* pFoam = o.pFoamMap;
        if (pFoam) pFoam->AddRef();
        if (CreateOcean(o.iGridSize, o.fCellSize, o.fPatchLength))
        {
            SetOceanFoamMap(pFoam);
            const GFXVertexBuffer* pNew = GridVertexBuffer(o.pMeshInstance);
            if (pNew && pNew->HasComponent(GFXVertexBuffer::kComponentNormal) == bShaderPath)
                UpdateOcean(fElapsed);
        }
        ReleaseHeld(pFoam);
        return;
    }

    const Object* pCamera = GetActiveCamera();
    if (!pCamera) return;
    const Vector3 vEye = pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal);

    // The reflector over the last frame's centre, its plane facing the
    // camera's side of the water.
    if (o.pReflector)
    {
        Transform& oTransform = o.pReflector->GetTransform();
        oTransform.SetTranslation(Vector3(o.vCenter.x, o.vCenter.y + o.fReflectorOffset, o.vCenter.z),
                                  Transform::kSpaceParent);
        Quaternion oRotation;
        oRotation.SetAngles(vEye.y < o.vCenter.y ? Math::kHalfPi : -Math::kHalfPi, 0.0f, 0.0f);
        oTransform.SetRotation(oRotation, Transform::kSpaceParent);
        if (ObjectReflectorAttributes* pAttributes = ReflectorOf(o.pReflector))
        {
            if (const ObjectCameraAttributes* pLens =
                    static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera)))
                pAttributes->fRefractionFarClip = pLens->fFar;
            pAttributes->fReflectionClipOffset = o.fReflectedObjectsMaxSurfaceDistance;
        }
    }

    o.fWaveTime.store(o.fWaveTime.load(std::memory_order_relaxed) + fElapsed * o.fWavesFrequency,
                      std::memory_order_relaxed);
    // Frozen waves: nothing moves and nothing is queued.
    if (std::fabs(o.fWavesFrequency) < Math::kEpsilon) return;
    // The last job is still running: its buffers are not ours to read.
    if (o.IsUpdatePending()) return;

    // The grid follows the camera in steps of two cells, toward zero.
    const float fStep = 2.0f * o.fCellSize;
    o.vCenter.x = vEye.x - std::fmod(vEye.x, fStep);
    o.vCenter.z = vEye.z - std::fmod(vEye.z, fStep);

    if (o.pNormalMap && o.pNormalMapPixels) o.pNormalMap->UpdateData(o.pNormalMapPixels, 0, 0, 0, 0, 0);

    const uint32 n = o.iGridSize;
    // The buffers are those of the last creation: a grid size read since
    // then leaves the surface as it is.
    const bool bSameGrid = pVB->GetVertexCount() == n * n && o.pHeightTransform &&
                           o.pHeightTransform->GetFFTResolution() == (int32)n &&
                           pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition) == 0;
    if (std::fabs(o.fWavesAmplitude) >= Math::kEpsilon && bSameGrid &&
        pVB->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionDiscard))
    {
        const float fRadius = o.fCellSize * 1.5f * (float)n * 0.5f;
        const float fInvRadius = std::fabs(fRadius) < Math::kEpsilon ? 0.0f : 1.0f / fRadius;
        const uint32 ox = WrapOffset(o.vCenter.x / o.fCellSize, n);
        const uint32 oz = WrapOffset(o.vCenter.z / o.fCellSize, n);
        // The camera relative to the grid's origin.
        const Vector3 vRelative = vEye - o.vCenter;
        GridPass oPass{pVB->GetLockedData(), pVB->GetStride(), n};
        oPass.WriteHeights(o.pHeightTransform->GetOutput(), ox, oz, vRelative, fInvRadius, o.fWavesAmplitude);
        if (bShaderPath)
            oPass.WriteNormals((uint32)pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal));
        else if (pVB->HasComponent(GFXVertexBuffer::kComponentColor))
            oPass.WriteColors((uint32)pVB->GetComponentOffset(GFXVertexBuffer::kComponentColor), o, vRelative,
                              pCamera->GetTransform().GetZAxis(Transform::kSpaceParent), bBGRA);
        pVB->Unlock();
    }

    if (SceneOceanUpdater* pUpdater = Kernel::GetInstance()->GetOceanUpdater())
        pUpdater->PushScene(this, vEye);
}

//------------------------------------------------------------------------------
// Setters
//------------------------------------------------------------------------------
void Scene::SetOceanWavesAmplitude(float f)
{
    // Heights and normals are the amplitude times the height field: past
    // this they would no longer be finite numbers.
    const float kMaxAmplitude = 10000.0f;
    if (std::isnan(f))
    {
        Log::Warning(Log::kCategoryNone, "Ocean waves amplitude is no number: refused");
        return;
    }
    f = Math::Clamp(f, -kMaxAmplitude, kMaxAmplitude);
    if (f == oOcean.fWavesAmplitude) return;
    oOcean.fWavesAmplitude = f;
    if (std::fabs(f) < Math::kEpsilon) FlattenOcean();
}

void Scene::SetOceanReflectionColor(GFXColor c)
{
    oOcean.cReflectionColor = c;
    if (ObjectReflectorAttributes* p = ReflectorOf(oOcean.pReflector)) p->cReflectionClearColor = c;
}

void Scene::SetOceanUnderwaterFogColor(GFXColor c)
{
    oOcean.cUnderwaterFogColor = c;
    if (ObjectReflectorAttributes* p = ReflectorOf(oOcean.pReflector))
        p->cRefractionClearColor = p->cRefractionFogColor = c;
}

void Scene::SetOceanUnderwaterFogDensity(float f)
{
    oOcean.fUnderwaterFogDensity = f;
    if (ObjectReflectorAttributes* p = ReflectorOf(oOcean.pReflector)) p->fRefractionFogDensity = f;
}

void Scene::SetOceanFoamMap(GFXTexture* p)
{
    if (p == oOcean.pFoamMap) return;
    ReleaseHeld(oOcean.pFoamMap);
    oOcean.pFoamMap = p;
    if (p) p->AddRef();
}

void Scene::SetOceanUseFramebufferForRefraction(bool b)
{
    uint16& iFlags = oOcean.iFlags;
    if (b == ((iFlags & SceneOcean::kFlagFramebufferRefraction) != 0)) return;
    if (ObjectReflectorAttributes* p = ReflectorOf(oOcean.pReflector))
    {
        if (b)
            p->SetRefractionRenderMap(nullptr);
        else if (UsesShaderPath())
        {
            GFXRenderMap* pMap = NewRenderMap();
            p->SetRefractionRenderMap(pMap);
            ReleaseHeld(pMap);
        }
    }
    if (b)
        iFlags |= SceneOcean::kFlagFramebufferRefraction;
    else
        iFlags &= (uint16)~SceneOcean::kFlagFramebufferRefraction;
}

//------------------------------------------------------------------------------
// Queries
//------------------------------------------------------------------------------
namespace
{
// Where row (or column) r of an N x N grid lies from the grid's centre, as
// FillGridVertices places it: uniform cells inside, doubled ones in the
// outer rings, the skirt far out.
float GridPosition(uint32 r, uint32 n, float fCellSize)
{
    const float h = (float)(n - 1) * 0.5f, q = (float)(n - 1) * 0.25f;
    return GridSpread(GridEdge((float)r - h, h), q) * fCellSize;
}

// The segment [r, r + 1] of the grid's rows that holds the offset u from
// the centre, and how far along it u lies; false beyond the skirt (or for a
// grid without a segment or a cell size).
bool FindGridSegment(float u, uint32 n, float fCellSize, uint32& r, float& t)
{
    if (n < 2 || !(fCellSize > Math::kEpsilon)) return false;
    if (!(GridPosition(0, n, fCellSize) < u && u < GridPosition(n - 1, n, fCellSize))) return false;
    uint32 lo = 0, hi = n - 1;
    while (hi - lo > 1)
    {
        const uint32 m = (lo + hi) / 2;
        if (GridPosition(m, n, fCellSize) <= u) lo = m;
        else hi = m;
    }
    const float a = GridPosition(lo, n, fCellSize), b = GridPosition(lo + 1, n, fCellSize);
    r = lo;
    t = (u - a) / (b - a);
    return true;
}

// The grid's four vertices around a point and their weights, found where
// the vertices really lie (rings and skirt included); locks the vertex
// buffer for reading when the point lies within the skirt. The caller
// unlocks.
struct GridSample
{
    GFXVertexBuffer* pVB = nullptr;
    uint32 a00 = 0, a01 = 0, a10 = 0, a11 = 0;
    float tx = 0.0f, tz = 0.0f;

    bool Lock(const SceneOcean& o, float x, float z)
    {
        const uint32 n = o.iGridSize;
        uint32 x0 = 0, z0 = 0;
        if (!FindGridSegment(x - o.vCenter.x, n, o.fCellSize, x0, tx) ||
            !FindGridSegment(z - o.vCenter.z, n, o.fCellSize, z0, tz))
            return false;
        GFXVertexBuffer* p = GridVertexBuffer(o.pMeshInstance);
        // The grid may predate a grid size read since.
        if (!p || (uint64)n * n > p->GetVertexCount() || !p->Lock(GFXVertexBuffer::kLockModeRead)) return false;
        pVB = p;
        a00 = x0 * n + z0;
        a01 = x0 * n + z0 + 1;
        a10 = (x0 + 1) * n + z0;
        a11 = (x0 + 1) * n + z0 + 1;
        return true;
    }
    Vector3 Read(uint32 i, int8 iOffset) const
    {
        float f[3];
        memcpy(f, pVB->GetLockedData() + i * pVB->GetStride() + iOffset, sizeof(f));
        return Vector3(f[0], f[1], f[2]);
    }
    Vector3 Interpolate(int8 iOffset) const
    {
        return (Read(a10, iOffset) * (1.0f - tz) + Read(a11, iOffset) * tz) * tx +
               (Read(a00, iOffset) * (1.0f - tz) + Read(a01, iOffset) * tz) * (1.0f - tx);
    }
};
} // namespace

float Scene::GetOceanHeightAtPoint(float x, float z) const
{
    // The grid is drawn at the mean height: its heights are offsets from it.
    GridSample o;
    if (!o.Lock(oOcean, x, z)) return oOcean.vCenter.y;
    const float y = oOcean.vCenter.y + o.Interpolate(o.pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition)).y;
    o.pVB->Unlock();
    return y;
}

Vector3 Scene::GetOceanNormalAtPoint(float x, float z) const
{
    const GFXVertexBuffer* pVB = GridVertexBuffer(oOcean.pMeshInstance);
    GridSample o;
    if (!pVB || !pVB->HasComponent(GFXVertexBuffer::kComponentNormal) || !o.Lock(oOcean, x, z))
        return Vector3(0.0f, 1.0f, 0.0f);
    const Vector3 v = o.Interpolate(pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal));
    o.pVB->Unlock();
    return v;
}

} // namespace EngineCore
} // namespace Torvane
