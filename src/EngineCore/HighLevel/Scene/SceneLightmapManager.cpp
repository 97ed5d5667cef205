//------------------------------------------------------------------------------
// Scene lightmaps: entries, textures within the size limit, upkeep, TGA
// import and export, and the lightmap section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The fixed part of an entry: identifier, format, width, height, data size.
const uint32 kEntryHeaderBytes = 4 + 1 + 2 + 2 + 4;
// A zlib stream inflates to at most about 1032 times its length.
const uint64 kMaxInflateRatio = 1032;
// Widens the bound a little, which matters for short streams: 10 stored bytes may inflate to 10 x
// 1032 + 64 = 10384 bytes.
const uint64 kInflateSlack = 64;

// An owned byte block that frees itself.
class Pixels
{
public:
    Pixels() : p(nullptr) {}
    ~Pixels()
    {
        if (p) Memory::FreeArray(p);
    }
    // False when the block cannot be had (or is larger than a block can be).
    bool Allocate(uint64 iBytes)
    {
        // Zero bytes counts as a failure, so an image with a side of 0 gets no block. The upper
        // bound protects the 32-bit cast below: 65535 x 65535 pixels of 3 bytes make 12884508675
        // bytes, which is refused instead of being cut to a smaller number.
        if (iBytes == 0 || iBytes > 0xFFFFFFFFu) return false;
        return QEL_ALLOC_ARRAY(p, (uint32)iBytes, false, 0) && p;
    }
    // Hands the block over.
    uint8* Take()
    {
        // Clearing p keeps the destructor from freeing a block that now belongs to the caller, who
        // has to free it with Memory::FreeArray.
        uint8* q = p;
        p = nullptr;
        return q;
    }
    uint8* p;

private:
    // Two copies would free the same block, so copying is ruled out.
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
};

uint64 ImageBytes(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel)
{
    // The cast on the first factor makes the whole product 64-bit. In 32 bits, 40000 x 40000 x 3 =
    // 4800000000 would wrap to 505032704.
    return (uint64)iWidth * iHeight * iBytesPerPixel;
}

// Takes the pointer by reference and clears it, so a second call on the same entry does nothing.
void ReleaseTexture(GFXTexture*& p)
{
    if (p) p->Release();
    p = nullptr;
}

void FreePixels(uint8*& p)
{
    if (p) Memory::FreeArray(p);
    p = nullptr;
}

// The R, G, B pixels of a 24-bit or R5G6B5 image: the data itself, or a
// decoded copy held by oDecoded. Null for another format or when the copy
// cannot be had.
const uint8* ToRGB(uint8 eFormat, uint16 w, uint16 h, const void* pData, Pixels& oDecoded)
{
    if (!pData) return nullptr;
    // Here the result is pData itself: oDecoded stays empty, and the result lives as long as the
    // caller's data.
    if (eFormat == SceneLightmapManager::kFormatRGB24) return static_cast<const uint8*>(pData);
    // oDecoded belongs to the caller because the returned pointer points into it and has to
    // outlive this call.
    if (eFormat != SceneLightmapManager::kFormatR5G6B5 || !oDecoded.Allocate(ImageBytes(w, h, 3))) return nullptr;
    if (!ImageUtils::DecompressR5G6B5(w, h, 3, static_cast<const uint16*>(pData), oDecoded.p)) return nullptr;
    return oDecoded.p;
}

const char* EditorNameOf(const Object* pObject)
{
    if (!pObject || !pObject->GetEditionData()) return "Unknown";
    return pObject->GetName();
}

// What an entry's data needs of the section, read past when it is skipped.
void SkipData(File& oFile, uint8 iVersion, uint32 iSize)
{
    const uint32 iLeft = oFile.GetCurrentSectionBytesLeft();
    if (iVersion > 1)
    {
        // Too few bytes for the length itself: the cursor goes to the end of the section, where
        // the loop in Load stops.
        if (iLeft < 4)
        {
            oFile.SetCursor(oFile.GetCursor() + iLeft);
            return;
        }
        uint32 iPacked = 0;
        oFile >> iPacked;
        // Above version 1 the stored length replaces the entry's size, since the compressed block
        // takes that many bytes in the file and not the inflated number.
        iSize = iPacked;
    }
    const uint32 iRest = oFile.GetCurrentSectionBytesLeft();
    oFile.SetCursor(oFile.GetCursor() + (iSize < iRest ? iSize : iRest));
}

// The entry's data read (and inflated) into a block of exactly iSize bytes;
// false, with the cursor past what the entry held, when the data is short
// or does not inflate to that size.
bool ReadData(File& oFile, uint8 iVersion, uint32 iSize, Pixels& oData, uint32 iObjectID)
{
    const uint32 iLeft = oFile.GetCurrentSectionBytesLeft();
    uint32 iStored = iSize;
    if (iVersion > 1)
    {
        if (iLeft < 4)
        {
            Log::WarningF(Log::kCategoryLoadSave, "Light map of object %u: data missing", iObjectID);
            oFile.SetCursor(oFile.GetCursor() + iLeft);
            return false;
        }
        oFile >> iStored;
    }
    const uint32 iRest = oFile.GetCurrentSectionBytesLeft();
    if (iStored > iRest)
    {
        Log::WarningF(Log::kCategoryLoadSave, "Light map of object %u: data truncated", iObjectID);
        oFile.SetCursor(oFile.GetCursor() + iRest);
        return false;
    }
    // Points straight into the file's stream. The cursor moves on before anything is decoded, so
    // each failure below leaves it at the next entry and Load can continue.
    const uint8* pStored = oFile.GetStream().GetData() + oFile.GetCursor();
    oFile.SetCursor(oFile.GetCursor() + iStored);
    // Tested before the allocation, so a tiny block cannot ask for a huge buffer. 100 stored bytes
    // allow 100 x 1032 + 64 = 103264 bytes, so an entry of 1024 x 1024 x 3 = 3145728 bytes is
    // turned down here.
    if (iVersion > 1 && (uint64)iSize > (uint64)iStored * kMaxInflateRatio + kInflateSlack)
    {
        Log::WarningF(Log::kCategoryLoadSave, "Light map of object %u: data does not inflate to %u bytes",
                      iObjectID, iSize);
        return false;
    }
    if (!oData.Allocate(iSize))
    {
        Log::WarningF(Log::kCategoryLoadSave, "Light map of object %u: not enough memory", iObjectID);
        return false;
    }
    if (iVersion <= 1)
    {
        // In version 1 iStored equals iSize and was checked against the rest of the section, so
        // the copy stays inside both the stream and the block.
        memcpy(oData.p, pStored, iSize);
        return true;
    }
    if (Compressor::DecompressZLIBToSize(pStored, iStored, oData.p, iSize)) return true;
    Log::WarningF(Log::kCategoryLoadSave, "Light map of object %u: data does not inflate to %u bytes", iObjectID,
                  iSize);
    return false;
}
} // namespace

//------------------------------------------------------------------------------
// Size limit
//------------------------------------------------------------------------------
uint32 SceneLightmapManager::GetBytesPerPixel(uint8 eFormat)
{
    // Load checks data sizes with this and Save computes them with it, so a changed value makes
    // Load skip entries already in files.
    return eFormat == kFormatRGB24 ? 3 : eFormat == kFormatR5G6B5 ? 2 : 1;
}

uint64 SceneLightmapManager::RoundToNearestPowerOfTwo(uint32 i)
{
    if (i == 0) return 2;
    // iLow ends as the largest power not above i. 1500 is 476 above 1024 and 548 below 2048, so it
    // gives 1024; 1536 is a tie and also gives 1024; 1537 gives 2048.
    uint64 iLow = 1;
    while (iLow * 2 <= i) iLow *= 2;
    // Needs 64 bits: for i = 4294967295 the upper power is 4294967296.
    const uint64 iHigh = iLow * 2;
    return (i - iLow) <= (iHigh - i) ? iLow : iHigh;
}

uint32 SceneLightmapManager::ComputeTextureSizeLimit(uint32 iDeviceMaximum, bool bHasGame, uint32 iOption)
{
    if (!bHasGame) return iDeviceMaximum;
    const uint64 iRounded = RoundToNearestPowerOfTwo(iOption);
    // An option of 3000 rounds to 2048: a device maximum of 4096 then gives 2048, one of 1024
    // gives 1024. The rounded value is at least 1, so a maximum of 0 stays 0.
    return iDeviceMaximum >= iRounded ? (uint32)iRounded : iDeviceMaximum;
}

uint32 SceneLightmapManager::GetTextureSizeLimit()
{
    Kernel* pKernel = Kernel::GetInstance();
    const GFXDevice* pDevice = pKernel->GetGFXDevice();
    const Game* pGame = pKernel->GetCurrentGame();
    return ComputeTextureSizeLimit(pDevice ? pDevice->iMaxTextureSize : 0, pGame != nullptr,
                                   pGame ? pGame->GetOption(kOptionMaxLightmapSize) : 0);
}

//------------------------------------------------------------------------------
// Entries
//------------------------------------------------------------------------------
GFXMeshInstance* SceneLightmapManager::GetLightmappedInstance(const Object* pObject)
{
    // The cast below is right only for shape attributes, so the type is tested first.
    if (!pObject || !pObject->HasAttributes(Object::kTypeShape)) return nullptr;
    const ObjectShapeAttributes* pShape =
        static_cast<const ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape));
    GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    return pInstance && pInstance->GetMesh() ? pInstance : nullptr;
}

GFXMeshInstance* SceneLightmapManager::GetLightmappedInstance(uint32 iObjectID) const
{
    // Without a scene no instance is found: AddLightmap then fails and RemoveUnusedLightmaps drops
    // every entry, so SetScene has to come first.
    return pScene ? GetLightmappedInstance(pScene->GetObjectWithID(iObjectID)) : nullptr;
}

GFXTexture* SceneLightmapManager::NewTexture()
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    return pFactory ? static_cast<GFXTexture*>(pFactory->CreateTemporaryResource(Resource::kTypeTexture)) : nullptr;
}

bool SceneLightmapManager::AddLightmap(uint32 iObjectID, uint8 eFormat, uint16 w, uint16 h, const void* pData)
{
    // The old entry goes whatever happens next. pData must therefore not point to that entry's own
    // pixels, which are freed here.
    RemoveLightmap(iObjectID);
    GFXMeshInstance* pInstance = GetLightmappedInstance(iObjectID);
    if (!pInstance) return false;
    if (!oLightmaps.AddEmpty(iObjectID)) return false;
    Lightmap& o = *oLightmaps.Get(iObjectID);
    o.eFormat = eFormat;
    o.iWidth = w;
    o.iHeight = h;
    o.pPixels = nullptr;
    o.pTexture = NewTexture();

    if (o.pTexture)
    {
        Pixels oDecoded;
        const uint8* pRGB = ToRGB(eFormat, w, h, pData, oDecoded);
        const uint32 S = GetTextureSizeLimit();
        // A limit of 0, as when there is no device, lets no texture fit, so the instance is given
        // none.
        if (S == 0)
            pInstance->SetLightMapTexture(nullptr);
        else if (pRGB && w <= S && h <= S)
        {
            // The instance gets the texture only once it is filled; if that fails, it keeps what
            // it had.
            if (o.pTexture->CreateColor24(w, h, GFXTexture::kUsageStatic, 0, GFXColor(0u), pRGB,
                                          ImageUtils::kPixelFormatRGB, 1))
                pInstance->SetLightMapTexture(o.pTexture);
        }
        else if (pRGB)
        {
            // Each side is capped on its own, so the proportions can change: 4096 x 512 under a
            // limit of 1024 becomes 1024 x 512.
            const uint16 tw = (uint16)(w < S ? w : S), th = (uint16)(h < S ? h : S);
            Pixels oSmall;
            if (oSmall.Allocate(ImageBytes(tw, th, 3)))
            {
                ImageUtils::Resample(w, h, 3, pRGB, tw, th, oSmall.p);
                if (o.pTexture->CreateColor24(tw, th, GFXTexture::kUsageStatic, 0, GFXColor(0u), oSmall.p,
                                              ImageUtils::kPixelFormatRGB, 1))
                    pInstance->SetLightMapTexture(o.pTexture);
            }
        }
    }

    // The copy is of pData as given, neither decoded nor shrunk to the limit, so Save writes the
    // full image. Outside the editor there is no copy and Save writes a data size of 0.
    if (Kernel::GetInstance()->GetMode() == Kernel::kModeEditor && pData)
    {
        Pixels oCopy;
        const uint64 iBytes = ImageBytes(w, h, GetBytesPerPixel(eFormat));
        if (oCopy.Allocate(iBytes))
        {
            memcpy(oCopy.p, pData, (size_t)iBytes);
            o.pPixels = oCopy.Take();
        }
    }
    // Also true when the texture or the pixel copy could not be made: the entry itself exists.
    return true;
}

bool SceneLightmapManager::RemoveLightmap(uint32 iObjectID)
{
    Lightmap* p = oLightmaps.Get(iObjectID);
    if (!p) return false;
    // Both go before the table's Remove, because p points into the table and must not be used
    // after it.
    FreePixels(p->pPixels);
    ReleaseTexture(p->pTexture);
    oLightmaps.Remove(iObjectID);
    return true;
}

void SceneLightmapManager::Clear()
{
    // Lightmap has no destructor, so the pixels and textures have to be let go before the table is
    // emptied.
    for (uint32 i = 0; i < oLightmaps.GetCount(); i++)
    {
        FreePixels(oLightmaps.GetAt(i).pPixels);
        ReleaseTexture(oLightmaps.GetAt(i).pTexture);
    }
    oLightmaps.RemoveAll();
}

//------------------------------------------------------------------------------
// Upkeep
//------------------------------------------------------------------------------
void SceneLightmapManager::RemoveUnusedLightmaps()
{
    uint32 i = 0;
    while (i < oLightmaps.GetCount())
    {
        const GFXMeshInstance* pInstance = GetLightmappedInstance(oLightmaps.GetKeyAt(i));
        bool bUsed = false;
        if (pInstance && (pInstance->GetFlags() & GFXMeshInstance::kFlagLightMapVBs))
        {
            const uint32 n = pInstance->GetMesh()->GetSubsetCount();
            for (uint32 j = 0; j < n && !bUsed; j++) bUsed = pInstance->GetLightMapVB(j) != nullptr;
        }
        // The index moves on only past a kept entry. Removing one brings the next entry to the
        // same index, and a step there would pass over it.
        if (bUsed)
            i++;
        else
            RemoveLightmap(oLightmaps.GetKeyAt(i));
    }
}

bool SceneLightmapManager::ResizeLightmaps(uint32 m)
{
    for (uint32 i = 0; i < oLightmaps.GetCount(); i++)
    {
        Lightmap& o = oLightmaps.GetAt(i);
        if (o.eFormat != kFormatRGB24 || !o.pPixels || !o.pTexture) continue;
        if (o.iWidth <= m && o.iHeight <= m) continue;
        // With a size of 512, 2048 x 256 becomes 512 x 256. A size of 0 gives 0 bytes, which
        // Allocate refuses, so the entry stays as it is.
        const uint16 w = (uint16)(o.iWidth < m ? o.iWidth : m), h = (uint16)(o.iHeight < m ? o.iHeight : m);
        Pixels oNew;
        if (!oNew.Allocate(ImageBytes(w, h, 3))) continue;
        // The new pixels are finished before the old ones are freed, since they are made from
        // them.
        ImageUtils::Resample(o.iWidth, o.iHeight, 3, o.pPixels, w, h, oNew.p);
        const uint16 iOldWidth = o.iWidth, iOldHeight = o.iHeight;
        FreePixels(o.pPixels);
        o.pPixels = oNew.Take();
        o.iWidth = w;
        o.iHeight = h;
        ReleaseTexture(o.pTexture);
        o.pTexture = NewTexture();
        const uint32 iID = oLightmaps.GetKeyAt(i);
        GFXMeshInstance* pInstance = GetLightmappedInstance(iID);
        if (o.pTexture &&
            o.pTexture->CreateColor24(w, h, GFXTexture::kUsageStatic, 0, GFXColor(0u), o.pPixels,
                                      ImageUtils::kPixelFormatRGB, 1) &&
            pInstance)
            pInstance->SetLightMapTexture(o.pTexture);
        Log::MessageF(Log::kCategoryNone, "Resized light map from %dx%d to %dx%d for object %s", (int)iOldWidth,
                      (int)iOldHeight, (int)w, (int)h,
                      EditorNameOf(pScene ? pScene->GetObjectWithID(iID) : nullptr));
    }
    return true;
}

//------------------------------------------------------------------------------
// TGA files
//------------------------------------------------------------------------------
bool SceneLightmapManager::ImportLightmapFromFile(uint32 iObjectID, const char* pPath)
{
    // A 16-bit entry stays 16-bit; anything else takes the image's 24 bits.
    const Lightmap* pOld = GetLightmap(iObjectID);
    // Settled now because pOld is gone once the entry is removed below.
    const uint8 eFormat = pOld && pOld->eFormat == kFormatR5G6B5 ? (uint8)kFormatR5G6B5 : (uint8)kFormatRGB24;
    File oFile;
    if (!pPath || !oFile.OpenForLoad(pPath, true)) return false;
    // These bytes belong to the open file, so it is closed only after decoding.
    const uint8* pBytes = oFile.GetStream().GetData();
    const uint32 iSize = oFile.GetSize();
    uint32 w = 0, h = 0, n = 0;
    // An entry stores its sides in 16 bits. The size cap assumes 4 bytes per pixel for 24-bit
    // images too.
    bool bOk = ImageUtils::ReadHeaderInfosTGA(pBytes, iSize, w, h, n) && w <= 0xFFFF && h <= 0xFFFF &&
               ImageBytes(w, h, 4) <= ImageUtils::kMaxImageBytes;
    if (bOk && (n == 3 || n == 4))
    {
        Pixels oDecoded, oRGB;
        bOk = oDecoded.Allocate(ImageBytes(w, h, n)) && ImageUtils::DecompressTGA(pBytes, iSize, w, h, oDecoded.p);
        if (bOk && n == 4)
            bOk = oRGB.Allocate(ImageBytes(w, h, 3)) &&
                  ImageUtils::Convert(w, h, oDecoded.p, ImageUtils::kPixelFormatRGBA, oRGB.p,
                                      ImageUtils::kPixelFormatRGB);
        const uint8* pRGB = n == 4 ? oRGB.p : oDecoded.p;
        Pixels oPacked;
        if (bOk && eFormat == kFormatR5G6B5)
            bOk = oPacked.Allocate(ImageBytes(w, h, 2)) &&
                  ImageUtils::CompressR5G6B5(w, h, 3, pRGB, reinterpret_cast<uint16*>(oPacked.p));
        if (bOk)
        {
            // Reached only with the new pixels complete, so an unreadable image leaves the present
            // entry in place.
            RemoveLightmap(iObjectID);
            bOk = AddLightmap(iObjectID, eFormat, (uint16)w, (uint16)h,
                              eFormat == kFormatR5G6B5 ? oPacked.p : pRGB);
        }
    }
    else
        bOk = false;
    oFile.Close();
    return bOk;
}

bool SceneLightmapManager::ExportLightmapToFile(uint32 iObjectID, const char* pPath) const
{
    const Lightmap* p = GetLightmap(iObjectID);
    if (!p || !p->pPixels || !pPath) return false;
    if (p->eFormat != kFormatRGB24 && p->eFormat != kFormatR5G6B5) return false;
    Pixels oDecoded;
    const uint8* pRGB = ToRGB(p->eFormat, p->iWidth, p->iHeight, p->pPixels, oDecoded);
    return pRGB && ImageUtils::WriteTGA(pPath, p->iWidth, p->iHeight, 3, pRGB, true, false);
}

//------------------------------------------------------------------------------
// The lightmap section
//------------------------------------------------------------------------------
bool SceneLightmapManager::Load(File& oFile)
{
    // The version takes 1 byte and the count 4. A shorter section means no lightmaps and is not an
    // error.
    if (oFile.GetCurrentSectionBytesLeft() < 5) return true;
    uint8 iVersion = 0;
    uint32 iCount = 0;
    oFile >> iVersion >> iCount;
    // An entry takes at least 13 bytes, so 130 bytes hold at most 10. A larger count is only
    // warned about; the loop's own test ends the reading.
    const uint32 iFits = oFile.GetCurrentSectionBytesLeft() / kEntryHeaderBytes;
    if (iCount > iFits)
        Log::WarningF(Log::kCategoryLoadSave, "The light map section holds at most %u entries, not %u", iFits,
                      iCount);
    for (uint32 i = 0; i < iCount && oFile.GetCurrentSectionBytesLeft() >= kEntryHeaderBytes; i++)
    {
        uint32 iID = 0, iSize = 0;
        uint8 eFormat = 0;
        uint16 w = 0, h = 0;
        oFile >> iID >> eFormat >> w >> h >> iSize;
        // An entry saved without pixels has neither length nor data after it, so the next header
        // follows directly.
        if (iSize == 0) continue;
        // AddLightmap trusts the pixel block to match size and format, so this must hold first:
        // 256 x 256 pixels of R5G6B5 have to state 131072 bytes.
        if (ImageBytes(w, h, GetBytesPerPixel(eFormat)) != iSize)
        {
            Log::WarningF(Log::kCategoryLoadSave,
                          "Light map of object %u skipped: %u bytes of data for %ux%u pixels of format %u", iID,
                          iSize, (unsigned)w, (unsigned)h, (unsigned)eFormat);
            SkipData(oFile, iVersion, iSize);
            continue;
        }
        Pixels oData;
        // AddLightmap copies what it keeps, so oData can free its block at the end of the pass. An
        // object the scene lacks is dropped silently.
        if (ReadData(oFile, iVersion, iSize, oData, iID)) AddLightmap(iID, eFormat, w, h, oData.p);
    }
    return true;
}

bool SceneLightmapManager::Save(File& oFile)
{
    // Has to come before the count is written, as it can lower it.
    RemoveUnusedLightmaps();
    oFile << kSectionVersion << oLightmaps.GetCount();
    for (uint32 i = 0; i < oLightmaps.GetCount(); i++)
    {
        const Lightmap& o = oLightmaps.GetAt(i);
        // The cast loses nothing: pixel blocks come from Allocate, which stops at 32 bits.
        const uint32 iSize = o.pPixels ? (uint32)ImageBytes(o.iWidth, o.iHeight, GetBytesPerPixel(o.eFormat)) : 0;
        oFile << oLightmaps.GetKeyAt(i) << o.eFormat << o.iWidth << o.iHeight << iSize;
        if (iSize) oFile.WriteCompressedBuffer(o.pPixels, 1, iSize);
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
