//------------------------------------------------------------------------------
// Texture clips and cube textures.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

//------------------------------------------------------------------------------
// Clips
//------------------------------------------------------------------------------
GFXTextureClip::GFXTextureClip() : Resource(kTypeTextureClip), fDuration(1.0f)
{
    AddFlags(kFlagCanBeSaved);
}

// The clip holds one reference per entry, so its end has to give each of them back.
GFXTextureClip::~GFXTextureClip()
{
    RemoveAllTextures();
}

// The caller's pointer is cleared before the allocation is tried.
bool GFXTextureClip::Create(GFXTextureClip** ppClip)
{
    *ppClip = nullptr;
    if (!QEL_ALLOC(*ppClip, true, 0) || !*ppClip)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate texture clip.");
        return false;
    }
    return true;
}

// Gives up one reference. The call that brings the count to 0 or below frees the object, so
// nothing may touch the clip after it.
void GFXTextureClip::Release()
{
    if (--iRefCount > 0) return;
    GFXTextureClip* pThis = this;
    Memory::Free(pThis);
}

bool GFXTextureClip::AddTexture(GFXTexture* pTexture)
{
    // The reference is taken only once the array has accepted the pointer; a null texture or a
    // failed add leaves the count as it was.
    if (!pTexture || aTextures.Add(pTexture) < 0) return false;
    pTexture->AddRef();
    return true;
}

bool GFXTextureClip::AddTexture(GFXTexture* pTexture, uint32&)
{
    return AddTexture(pTexture);
}

void GFXTextureClip::RemoveTextureAt(uint32 iIndex)
{
    if (iIndex >= aTextures.GetCount()) return;
    // The entry leaves the array before its reference is dropped, because that release may be the
    // last one and the clip must not keep a dead pointer.
    GFXTexture* pTexture = aTextures[iIndex];
    aTextures.RemoveAt(iIndex);
    pTexture->Release();
}

void GFXTextureClip::RemoveTexture(GFXTexture* pTexture)
{
    // Walking down from the end lets a removal shift only entries already checked, so a texture
    // listed several times loses every entry and one reference for each.
    for (uint32 i = aTextures.GetCount(); i-- > 0;)
        if (aTextures[i] == pTexture) RemoveTextureAt(i);
}

void GFXTextureClip::RemoveAllTextures()
{
    while (aTextures.GetCount()) RemoveTextureAt(aTextures.GetCount() - 1);
    aTextures.RemoveAll();
}

GFXTexture* GFXTextureClip::GetTextureAtTime(float fTime) const
{
    const uint32 n = aTextures.GetCount();
    if (n == 0) return nullptr;
    const float x = fabsf(fDuration) < 1e-6f ? 0.0f : fTime / fDuration;
    const float fIndex = (x - floorf(x)) * (float)n;
    // Not-a-number and values past the end (rounding) give the first frame.
    uint32 i = (fIndex >= 0.0f && fIndex < (float)n) ? (uint32)fIndex : 0;
    // For very large counts the float form of n can round above n, so the integer index is checked
    // as well.
    if (i >= n) i = 0;
    return aTextures[i];
}

// True only when this call put something new in the list: a name already there is skipped, so
// clips that share a texture report it once.
bool GFXTextureClip::SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                               bool)
{
    if (eFilter != kTypeTexture && eFilter != kTypeAll) return false;
    bool bAdded = false;
    for (uint32 i = 0; i < aTextures.GetCount(); i++)
    {
        GFXTexture* pTexture = aTextures[i];
        if (bModifiedOnly && !pTexture->HasBeenModified()) continue;
        const ResourceRef oRef = {kTypeTexture, pTexture->GetName()};
        if (aReferences.Contains(oRef)) continue;
        if (aReferences.Add(oRef) >= 0) bAdded = true;
    }
    return bAdded;
}

bool GFXTextureClip::Load()
{
    File oFile;
    uint8 iVersion = 0;
    if (!OpenForLoadAndCheckHeader(oFile, iVersion, kFileVersion)) return false;
    Kernel* pKernel = Kernel::GetInstance();
    ResourceFactory* pFactory = GetFactory();
    uint32 iCount = 0;
    oFile >> iCount;
    // Each name takes at least its 4-byte length: a count the file cannot
    // hold is cut to what it can.
    const uint32 iLeft = oFile.GetSize() > oFile.GetCursor() ? oFile.GetSize() - oFile.GetCursor() : 0;
    // With 40 bytes left, a stored count of 1000 becomes 10.
    if (iCount > iLeft / 4) iCount = iLeft / 4;
    for (uint32 i = 0; i < iCount; i++)
    {
        String sName;
        oFile >> sName;
        GFXTexture* pTexture =
            pFactory && !sName.IsEmpty()
                ? static_cast<GFXTexture*>(pFactory->GetResource(kTypeTexture, pKernel->GetPackName() + sName))
                : nullptr;
        if (!pTexture)
        {
            Log::Warning(Log::kCategoryLoadSave, "Could not load texture");
            // A texture that fails to load is left out and the next ones move up one index, so the
            // clip may end up shorter than the file's count.
            continue;
        }
        AddTexture(pTexture);
        // AddTexture took the clip's own reference; this gives back the one that came from the
        // factory, even when the add failed.
        pTexture->Release();
    }
    // Files before version 2 leave the duration as it was, which is 1 for a new clip.
    if (iVersion >= 2 && oFile.GetSize() >= oFile.GetCursor() + 4) oFile >> fDuration;
    oFile.Close();
    return true;
}

bool GFXTextureClip::Reload()
{
    // Load appends to the array, so without this step a reload would list the textures twice. If
    // the load then fails, the clip stays empty.
    RemoveAllTextures();
    return Load();
}

bool GFXTextureClip::Save()
{
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    // Count, names, duration: Load reads them in this same order, so the two must change together.
    oFile << aTextures.GetCount();
    for (uint32 i = 0; i < aTextures.GetCount(); i++) oFile << aTextures[i]->GetNameForSave();
    oFile << fDuration;
    // The modified flag is cleared only after the file has closed without error; a failed save
    // leaves it as it was.
    if (!oFile.Close()) return false;
    SetModified(false);
    return true;
}

//------------------------------------------------------------------------------
// Cube textures
//------------------------------------------------------------------------------
GFXTextureCube::GFXTextureCube() : Resource(kTypeTextureCube)
{
    AddFlags(kFlagCanBeSaved);
}

bool GFXTextureCube::Create(GFXTextureCube** ppCube)
{
    *ppCube = nullptr;
    if (!QEL_ALLOC(*ppCube, true, 0) || !*ppCube)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate texture cube.");
        return false;
    }
    return true;
}

void GFXTextureCube::Release()
{
    if (--iRefCount > 0) return;
    GFXTextureCube* pThis = this;
    Memory::Free(pThis);
}

// A cube's file is its header alone, so passing the header check is all that loading takes.
bool GFXTextureCube::Load()
{
    File oFile;
    uint8 iVersion = 0;
    if (!OpenForLoadAndCheckHeader(oFile, iVersion, kFileVersion)) return false;
    oFile.Close();
    return true;
}

bool GFXTextureCube::Save()
{
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    if (!oFile.Close()) return false;
    SetModified(false);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
