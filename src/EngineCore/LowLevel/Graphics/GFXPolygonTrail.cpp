//------------------------------------------------------------------------------
// The polygon trail resource and its file.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Flags, count, life, middle time, step, three colours and the spacing.
const uint32 kHeadSize = 4 + 2 + 4 + 1 + 4 + 12 + 4;
} // namespace

// Holds the settings of a polygon trail and moves them to and from its file. The setters store a
// value and mark the resource modified; Load and a successful Save clear that mark again. Save and
// Load stream the same fields in the same order, and the texture travels as a name that Load turns
// back into a resource through the factory. The trail owns one reference on its texture, so a
// change of texture pairs a Release of the old one with an AddRef of the new one.
GFXPolygonTrail::GFXPolygonTrail()
    : Resource(kTypePolygonTrail), iTrailFlags(0), pTexture(nullptr),
      oStartColor(GFXColor::FromBytes(128, 128, 128, 128)), oMiddleColor(GFXColor::FromBytes(128, 128, 128, 64)),
      oEndColor(GFXColor::FromBytes(128, 128, 128, 0)), fEndSpacing(0.0f), fGenerationStep(0.1f), iMaxCount(32),
      iMiddleTime(127), fLifeTime(1.0f)
{
    AddFlags(kFlagCanBeSaved);
}

GFXPolygonTrail::~GFXPolygonTrail()
{
    if (pTexture) pTexture->Release();
}

bool GFXPolygonTrail::Create(GFXPolygonTrail** ppTrail)
{
    *ppTrail = nullptr;
    if (!QEL_ALLOC(*ppTrail, true, 0) || !*ppTrail)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate polygon trail");
        return false;
    }
    return true;
}

void GFXPolygonTrail::Release()
{
    // The last reference frees the object itself, so no member may be touched after the Free
    // below.
    if (--iRefCount > 0) return;
    GFXPolygonTrail* pThis = this;
    Memory::Free(pThis);
}

void GFXPolygonTrail::SetFlag(uint32 i, bool b)
{
    iTrailFlags = b ? (iTrailFlags | i) : (iTrailFlags & ~i);
    SetModified(true);
}

void GFXPolygonTrail::SetSegmentStartColor(const GFXColor& c)
{
    oStartColor = c;
    SetModified(true);
}

void GFXPolygonTrail::SetSegmentMiddleColor(const GFXColor& c)
{
    oMiddleColor = c;
    SetModified(true);
}

void GFXPolygonTrail::SetSegmentEndColor(const GFXColor& c)
{
    oEndColor = c;
    SetModified(true);
}

void GFXPolygonTrail::SetSegmentEndSpacing(float f)
{
    fEndSpacing = f;
    SetModified(true);
}

void GFXPolygonTrail::SetSegmentGenerationStep(float f)
{
    fGenerationStep = f;
    SetModified(true);
}

void GFXPolygonTrail::SetSegmentLifeTime(float f)
{
    fLifeTime = f;
    SetModified(true);
}

void GFXPolygonTrail::SetSegmentMaxCount(uint16 i)
{
    iMaxCount = i;
    SetModified(true);
}

void GFXPolygonTrail::SetSegmentMiddleTime(float f)
{
    // The fraction becomes a byte: 0.5 gives 127.5, cut to 127, the constructor's default, and 1.0
    // gives 255.
    iMiddleTime = (uint8)(int32)(f * 255.0f);
    SetModified(true);
}

void GFXPolygonTrail::SetTexture(GFXTexture* pNewTexture)
{
    // The test matters: releasing the current texture before adding a reference to the same one
    // could destroy it when the trail holds the last reference.
    if (pNewTexture != pTexture)
    {
        if (pTexture) pTexture->Release();
        pTexture = pNewTexture;
        if (pTexture) pTexture->AddRef();
    }
    SetModified(true);
}

bool GFXPolygonTrail::SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                                bool /*bPassOn*/)
{
    return AddReference(pTexture, kTypeTexture, eFilter, aReferences, bModifiedOnly);
}

bool GFXPolygonTrail::Reload()
{
    // With the texture already gone, a Load that fails leaves the trail without one, while the
    // other fields keep their values.
    if (pTexture) pTexture->Release();
    pTexture = nullptr;
    return Load();
}

bool GFXPolygonTrail::Load()
{
    File oFile;
    uint8 v = 0;
    if (!OpenForLoadAndCheckHeader(oFile, v, kFileVersion)) return false;
    const uint32 iRemaining = oFile.GetSize() > oFile.GetCursor() ? oFile.GetSize() - oFile.GetCursor() : 0;
    // A cut file leaves the trail as it was.
    const uint8* pName = oFile.GetStream().GetData() + oFile.GetCursor() + kHeadSize;
    // The fixed fields take 31 bytes and the name's length 4, so at least 35 must remain; a name
    // of length 10 needs 45. The first test must come first: it keeps the length bytes from being
    // read past the end and the subtraction from wrapping below zero.
    if (iRemaining < kHeadSize + 4 ||
        iRemaining - kHeadSize - 4 <
            ((uint32)pName[0] | ((uint32)pName[1] << 8) | ((uint32)pName[2] << 16) | ((uint32)pName[3] << 24)))
    {
        Log::WarningF(Log::kCategoryLoadSave, "Truncated polygon trail file '%s'", GetName().GetBuffer());
        oFile.Close();
        return false;
    }
    // This order must match Save, and a field added here also changes kHeadSize.
    oFile >> iTrailFlags >> iMaxCount >> fLifeTime >> iMiddleTime >> fGenerationStep >> oStartColor >>
        oMiddleColor >> oEndColor >> fEndSpacing;
    String sTexture;
    oFile >> sTexture;
    oFile.Close();

    GFXTexture* pNew = nullptr;
    Resource* pFound = nullptr;
    if (!sTexture.IsEmpty())
    {
        Kernel* pKernel = Kernel::GetInstance();
        ResourceFactory* pFactory = pKernel->GetResourceFactory();
        pFound = pFactory ? pFactory->GetResource(kTypeTexture, pKernel->GetPackName() + sTexture) : nullptr;
        // A missing texture or a resource of another type leaves pNew null: the old texture is
        // dropped and Load still succeeds.
        if (pFound && pFound->GetType() == kTypeTexture) pNew = static_cast<GFXTexture*>(pFound);
        else Log::Warning(Log::kCategoryLoadSave, "Could not load texture");
    }
    if (pNew != pTexture)
    {
        if (pTexture) pTexture->Release();
        pTexture = pNew;
        if (pTexture) pTexture->AddRef();
    }
    // Drops the reference that came with the lookup; the trail keeps its own from the AddRef
    // above.
    if (pFound) pFound->Release();
    SetModified(false);
    return true;
}

bool GFXPolygonTrail::Save()
{
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    oFile << iTrailFlags << iMaxCount << fLifeTime << iMiddleTime << fGenerationStep << oStartColor << oMiddleColor
          << oEndColor << fEndSpacing << (pTexture ? pTexture->GetNameForSave() : String());
    const bool bClosed = oFile.Close();
    // A failed close leaves the trail marked modified, so the unsaved changes still show.
    if (bClosed) SetModified(false);
    return bClosed;
}

} // namespace EngineCore
} // namespace Torvane
