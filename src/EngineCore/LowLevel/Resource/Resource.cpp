//------------------------------------------------------------------------------
// Resource base: file paths, the shared header and the edition side files.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Resource/Resource.h"

#include "EngineCore/EditionLevel/EditionData.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

const char* const Resource::kImportMarker = "@@ImPOrT@@";

namespace
{
// Format version of each versioned type; the raw formats, cursors (their own
// format) and the types without a class have none.
const struct
{
    Resource::Type eType;
    uint8 iVersion;
} aFileVersions[] = {
    {Resource::kTypeMesh, 9},        {Resource::kTypeMaterial, 20},      {Resource::kTypeFont, 3},
    {Resource::kTypeAIModel, 9},     {Resource::kTypeAnimClip, 5},       {Resource::kTypeAnimBank, 2},
    {Resource::kTypeSkeleton, 3},    {Resource::kTypeParticleSystem, 8}, {Resource::kTypeTextureClip, 2},
    {Resource::kTypeSoundBank, 2},   {Resource::kTypeHUDTemplate, 12},   {Resource::kTypePolygonTrail, 1},
    {Resource::kTypeTextureCube, 1}, {Resource::kTypeRenderMap, 1},      {Resource::kTypeHeightMap, 0},
    {Resource::kTypePixelMap, 1},
};

const char* HeaderMagic(uint8 iKind)
{
    switch (iKind)
    {
    case Resource::kHeaderKindNcP:
        return "NcP";
    case Resource::kHeaderKindNcI:
        return "NcI";
    default:
        return "NcX";
    }
}
} // namespace

Resource::Resource(Type eNewType)
    : eType(eNewType), iFlags(0), pEditionData(nullptr), iHeaderKind(kHeaderKindNcX)
{
    const Kernel* pKernel = Kernel::GetInstance();
    iHeaderKind = (uint8)pKernel->GetDefaultResourceFileKind();
    if (pKernel->GetMode() == Kernel::kModeEditor) QEL_ALLOC(pEditionData, true, 0);
}

void Resource::Destroy()
{
    if (ResourceFactory* pFactory = GetFactory())
    {
        if (iFlags & kFlagPersistent)
            pFactory->RemovePersistantResource(this);
        else
            pFactory->RemoveTemporaryResource(this);
    }
    Memory::Free(pEditionData);
    sName.Empty();
}

void Resource::OnNameChanged()
{
    ResourceFactory::OnContentChanged();
}

ResourceFactory* Resource::GetFactory()
{
    return Kernel::GetInstance()->GetResourceFactory();
}

bool Resource::AddReference(Resource* p, Type eType, Type eFilter, Array<ResourceRef>& aReferences,
                            bool bModifiedOnly)
{
    if (!p || (eFilter != kTypeAll && eFilter != eType)) return false;
    if (bModifiedOnly && !p->HasBeenModified()) return false;
    return aReferences.AddIfNotPresent(ResourceRef{eType, p->GetName()});
}

bool Resource::AddReferenceAndItsOwn(Resource* p, Type eType, Type eFilter, Array<ResourceRef>& aReferences,
                                     bool bModifiedOnly, bool bPassOn)
{
    if (!p) return false;
    bool bAdded = AddReference(p, eType, eFilter, aReferences, bModifiedOnly);
    if (p->SearchReferencedResources(eFilter, aReferences, bModifiedOnly, bPassOn)) bAdded = true;
    return bAdded;
}

void Resource::SetModified(bool bModified)
{
    if (!bModified)
    {
        iFlags &= ~(uint32)kFlagModified;
        return;
    }
    iFlags |= kFlagModified;
    if (ResourceFactory* pFactory = GetFactory()) pFactory->OnResourceModified(eType, sName);
}

String Resource::GetNameForSave(const String& sResourceName)
{
    if (sResourceName.GetCharCount() >= kImportMarkerLength && sResourceName.BeginsBy(String(kImportMarker)))
        return String(sResourceName.GetBuffer() + kImportMarkerLength);
    return sResourceName;
}

bool Resource::GetFileVersion(Type eKind, uint8& iVersion)
{
    for (const auto& o : aFileVersions)
    {
        if (o.eType != eKind) continue;
        iVersion = o.iVersion;
        return true;
    }
    return false;
}

//------------------------------------------------------------------------------
// Files
//------------------------------------------------------------------------------
bool Resource::OpenForLoad(File& oFile, bool bBinary, const char* pExtension, bool bSkipAdditionalPath)
{
    if (sName.IsEmpty())
    {
        Log::Warning(Log::kCategoryLoadSave, "Trying to load a resource file with an empty name");
        return false;
    }
    const ResourceFactory* pFactory = GetFactory();
    if (!pFactory) return false;
    const Kernel* pKernel = Kernel::GetInstance();

    // The pack prefix keeps its slash; the file name is what follows it.
    String sPack, sFile;
    if (!sName.SplitAfterLastSlash(sPack, sFile)) sFile = sName;
    const String sExtension = pExtension ? String(pExtension) : pFactory->GetExtension(eType);
    const String sInside =
        sPack + pFactory->GetResourceDirectory() + pFactory->GetDirectory(eType) + sFile + "." + sExtension;

    String sPath;
    const String& sAdditionalPath = pKernel->GetAdditionalPath();
    if (!sAdditionalPath.IsEmpty() && !bSkipAdditionalPath)
    {
        const String sTry = sAdditionalPath + sInside;
        if (FileUtils::FileExists(sTry)) sPath = sTry;
    }
    if (sPath.IsEmpty()) sPath = pKernel->GetWorkPath() + sInside;

    if (!oFile.OpenForLoad(sPath.GetBuffer(), bBinary, "", true, nullptr,
                           ResourceFactory::CanResourceTypeBeStreamed(eType)))
    {
        Log::WarningF(Log::kCategoryLoadSave, "Cannot open resource file '%s' for load", sPath.GetBuffer());
        return false;
    }
    if (oFile.GetSize() == 0)
    {
        oFile.Close();
        return false;
    }
    return true;
}

bool Resource::OpenForSave(File& oFile, bool bBinary)
{
    if (sName.IsEmpty())
    {
        Log::Warning(Log::kCategoryLoadSave, "Trying to save a resource with no file name");
        return false;
    }
    if (!(iFlags & kFlagCanBeSaved))
    {
        Log::Warning(Log::kCategoryLoadSave, "Trying to save a resource that cannot be saved");
        return false;
    }
    const ResourceFactory* pFactory = GetFactory();
    if (!pFactory) return false;
    const String sPath = Kernel::GetInstance()->GetWorkPath() + pFactory->GetResourceDirectory() +
                         pFactory->GetDirectory(eType) + GetNameForSave() + "." +
                         pFactory->GetExtension(eType);
    return oFile.OpenForSave(sPath.GetBuffer(), bBinary, kSaveBufferSize);
}

bool Resource::OpenForSaveAndSaveHeader(File& oFile, uint8 iVersion)
{
    if (!OpenForSave(oFile, true)) return false;
    oFile << String(HeaderMagic(iHeaderKind));
    oFile << iVersion;
    return true;
}

bool Resource::OpenForLoadAndCheckHeader(File& oFile, uint8& iVersion, uint8 iHighestKnownVersion)
{
    if (!OpenForLoad(oFile, true, nullptr, false)) return false;

    // Past its end a file reads as zeros: a cut header would pass for
    // version 0 of a valid one.
    if (oFile.GetSize() < kHeaderSize)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Trying to load corrupted resource file '%s'", sName.GetBuffer());
        oFile.Close();
        return false;
    }

    String sMagic;
    oFile.GetSecureString(sMagic, kHeaderMagicLength);
    if (sMagic == "NcX")
        iHeaderKind = kHeaderKindNcX;
    else if (sMagic == "NcI")
        iHeaderKind = kHeaderKindNcI;
    else if (sMagic == "NcP")
        iHeaderKind = kHeaderKindNcP;
    else
    {
        Log::WarningF(Log::kCategoryLoadSave, "Trying to load corrupted resource file '%s'",
                      sName.GetBuffer());
        oFile.Close();
        return false;
    }

    oFile >> iVersion;
    // A loader cannot know what a later format put where: reading on would
    // take newer fields for older ones.
    if (iVersion > iHighestKnownVersion)
    {
        Log::ErrorF(Log::kCategoryLoadSave,
                    "Trying to load resource file '%s' which has been saved in a more recent format",
                    sName.GetBuffer());
        oFile.Close();
        return false;
    }
    return true;
}

//------------------------------------------------------------------------------
// Edition side files
//------------------------------------------------------------------------------
EditionData* Resource::LoadEditionData()
{
    const ResourceFactory* pFactory = GetFactory();
    if (!pEditionData || !pFactory) return nullptr;
    const String sPath = Kernel::GetInstance()->GetWorkPath() + pFactory->GetResourceDirectory() +
                         pFactory->GetDirectory(eType) + sName + ".edf";
    return pEditionData->Load(sPath) ? pEditionData : nullptr;
}

bool Resource::SaveEditionData()
{
    const ResourceFactory* pFactory = GetFactory();
    if (!pEditionData || !pFactory) return false;
    const String sPath = Kernel::GetInstance()->GetWorkPath() + pFactory->GetResourceDirectory() +
                         pFactory->GetDirectory(eType) + GetNameForSave() + ".edf";
    if (pEditionData->HasEntries()) return pEditionData->Save(sPath);
    FileUtils::DeleteFile(sPath);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
