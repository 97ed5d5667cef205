//------------------------------------------------------------------------------
// Vertices of one of 21 fixed layouts, with a system copy that is always the
// reference and, where the device can make one, a hardware buffer mirroring
// it. Reading and writing go through Lock and Unlock; unlocking after a write
// uploads the locked byte range. A lost graphics context is rebuilt from the
// system copy: the kernel calls FreeDeviceData, then AllocDeviceData(true),
// on every live buffer. Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class Matrix44;

class GFXVertexBuffer : public RefCounter
{
public:
    // Formats 16 to 19 and 21 put texture coordinates and colour first and
    // the position last, for devices that prefer that order.
    enum VertexFormat : uint8
    {
        kFormatNone = 0,
        kFormatPNT = 1,
        kFormatPNTWJ = 2,
        kFormatColor = 3,
        kFormatTangent = 4,
        kFormatPC = 5,
        kFormatPCT = 6,
        kFormatLightMapUV = 7,
        kFormatPNCTT = 8,
        kFormatPNTT = 9,
        kFormatPNTTWJ = 10,
        kFormatPNCTTT = 11,
        kFormatPNCTWJ = 12,
        kFormatPNCTTWJ = 13,
        kFormatPNCTTTWJ = 14,
        kFormatPNCT = 15,
        kFormatTCP = 16,
        kFormatTNP = 17,
        kFormatTCNP = 18,
        kFormatCP = 19,
        kFormatPT = 20,
        kFormatTP = 21,
        kFormatCount = 22,
    };

    // Components a format may hold, in the order of the offset table.
    enum Component : uint8
    {
        kComponentPosition = 0,
        kComponentNormal = 1,
        kComponentTexCoord0 = 2,
        kComponentTexCoord1 = 3,
        kComponentTexCoord2 = 4,
        kComponentColor = 5,
        kComponentWeights = 6,
        kComponentJointIndices = 7,
        kComponentCount = 8,
    };

    enum LockMode : uint8
    {
        kLockModeNone = 0,
        kLockModeRead = 1,
        kLockModeWrite = 2,
        kLockModeReadWrite = 3,
    };

    enum LockOption : uint8
    {
        kLockOptionNone = 0,
        // The device drops the hardware buffer's old contents before writing.
        kLockOptionDiscard = 1,
    };

    enum Usage : uint8
    {
        kUsageStatic = 0,
        kUsageDynamic = 1,
    };

    // Flag bit: the float components are stored as 16.16 fixed point.
    static constexpr uint8 kFlagFixedPoint = 2;

    // One format's stride and component offsets (-1 where absent).
    struct FormatInfo
    {
        uint8 iStride;
        int8 aOffsets[kComponentCount];
        int8 iTangentOffset;
    };
    // The format table; a code outside 1 to 21 gives stride 0 and no
    // component.
    static const FormatInfo& GetFormatInfo(uint8 iFormat);

    static bool CreateEmpty(GFXVertexBuffer** ppOut);
    static bool Create(uint8 iFormat, uint8 iUsage, uint32 iCreationOption, uint32 iVertexCount,
                       GFXVertexBuffer** ppOut);

    void Release() override;

    // iCount 0 with iFirst 0 locks the whole buffer. A range that does not
    // lie inside the buffer is refused.
    bool Lock(uint8 iMode, uint32 iFirst = 0, uint32 iCount = 0, uint8 iOption = kLockOptionNone);
    void Unlock();
    bool UpdateDeviceData();
    bool AllocVertexData();
    bool AllocDeviceData(bool bUpload);
    void FreeDeviceData();
    void FreeVertexData();
    bool ChangeUsage(uint8 iUsage);
    bool Resize(uint32 iVertexCount);
    // Copies iCount vertices, component by component where the formats
    // differ; with a transform, positions go through it as points and
    // normals through its rotation.
    bool CopyRange(GFXVertexBuffer* pSource, uint32 iSourceFirst, uint32 iFirst, uint32 iCount,
                   const Matrix44* pTransform = nullptr);
    // Exchanges two whole vertices of the locked range (positions counted
    // from its start); nothing when either lies outside it.
    void Swap(uint32 iVertex0, uint32 iVertex1);
    // Only 6 to 16, 1 to 17 and 9 to 1.
    bool ChangeVertexFormat(uint8 iFormat);
    bool SetUseFixedPointValues(bool bFixed);
    // One coordinate word of the vertex data, iByte bytes from its start, as
    // a float: a word the buffer keeps in 16.16 fixed point is converted both
    // ways (saturating on the way in). The caller checks the byte lies in
    // the data.
    float GetCoordinateAt(uint32 iByte) const;
    void SetCoordinateAt(uint32 iByte, float f);
    void AnalyzeColorValues(bool& bHasColor, bool& bHasAlpha);
    void CalculateSkinningMaxWeights();
    void OptimizeSkinningData(uint8 iMaxInfluences);
    static bool NormalizeSkinningWeights(uint8& w0, uint8& w1, uint8& w2, uint8& w3);
    void FlipTexCoords(bool bFlipU, bool bFlipV);
    bool Compare(uint32 a, uint32 b) const;
    void CalculateOffsets();
    bool Save(File& oFile);
    bool Load(File& oFile);
    bool CompressVertexData() { return false; }
    bool DecompressVertexData() { return false; }
    bool CompressVertexList() { return false; }
    bool DecompressVertexList() { return false; }

    uint32 GetVertexCount() const { return iVertexCount; }
    uint8 GetStride() const { return iStride; }
    uint8 GetFormat() const { return eFormat; }
    uint8 GetLockMode() const { return eLockMode; }
    uint8 GetLockOption() const { return eLockOption; }
    uint8 GetUsage() const { return eUsage; }
    uint32 GetCreationOption() const { return iCreationOption; }
    uint32 GetDrawCount() const { return iDrawCount; }
    void SetDrawCount(uint32 n) { iDrawCount = n; }
    uint8* GetVertexData() { return pVertexData; }
    const uint8* GetVertexData() const { return pVertexData; }
    uint8* GetLockedData() { return pLocked; }
    uint32 GetLockedOffset() const { return iLockedOffset; }
    uint32 GetLockedSize() const { return iLockedSize; }
    uint8 GetFlags() const { return iFlags; }
    bool UsesFixedPointValues() const { return (iFlags & kFlagFixedPoint) != 0; }
    uint8 GetSkinningInfluences() const { return iSkinningInfluences; }
    // -1 where the format has no such component.
    int8 GetComponentOffset(uint8 iComponent) const
    {
        return iComponent < kComponentCount ? aOffsets[iComponent] : (int8)-1;
    }
    bool HasComponent(uint8 iComponent) const { return GetComponentOffset(iComponent) >= 0; }
    int8 GetTangentOffset() const { return iTangentOffset; }
    uint8 GetLightMapSet() const { return iLightMapSet; }
    void SetLightMapSet(uint8 i) { iLightMapSet = i; }
    uint32 GetHardwareBuffer() const { return iHardwareBuffer; }

    GFXVertexBuffer();
    ~GFXVertexBuffer() override;

private:
    GFXVertexBuffer(const GFXVertexBuffer&) = delete;
    GFXVertexBuffer& operator=(const GFXVertexBuffer&) = delete;

    uint32 GetByteSize() const { return iVertexCount * iStride; }
    // Number of leading weights up to the last non-zero one.
    static uint8 CountInfluences(const uint8* pWeights);

    uint32 iVertexCount;
    uint8 iStride;
    uint8 eFormat;
    uint8 eLockMode;
    uint8 eUsage;
    uint32 iCreationOption;
    uint32 iDrawCount;
    uint8* pVertexData;
    uint8* pLocked;
    uint8 iFlags;
    uint8 iSkinningInfluences;
    uint32 iLockedOffset;
    uint32 iLockedSize;
    uint8 eLockOption;
    int8 aOffsets[kComponentCount];
    int8 iTangentOffset;
    uint8 iLightMapSet;
    uint32 iHardwareBuffer;
};

} // namespace EngineCore
} // namespace Torvane
