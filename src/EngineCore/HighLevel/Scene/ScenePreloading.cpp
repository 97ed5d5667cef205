//------------------------------------------------------------------------------
// Scene preloading: the scene file, the object models named by the caller and
// the resources both list are read by the file manager's thread, a few per
// frame, while another scene runs; the later Load finds them in memory.
//
// A step does one thing, in this priority: wait for the scene file and read
// its header and resource entry; read one model file and list its resources;
// take over ready resources (at most the steps per frame, and a texture, a
// sound or a music ends the batch) and start the next files (at most twice
// the steps per frame in flight).
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstdlib>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The smallest resource entry: its type byte and an empty name.
const uint32 kSmallestResourceEntry = 5;
// Status while resources remain.
const float kMostBeforeDone = 0.99f;

// Orders two references by the loading priority of their types.
int Preloading_ResourceRef_SortFunc(const void* a, const void* b)
{
    const uint32 ia =
        ResourceFactory::GetResourceTypeLoadingPriority(static_cast<const ResourceRef*>(a)->eType);
    const uint32 ib =
        ResourceFactory::GetResourceTypeLoadingPriority(static_cast<const ResourceRef*>(b)->eType);
    return ia < ib ? -1 : ia > ib ? 1 : 0;
}

// The types whose creation is heavy: one of them ends a step's batch.
bool EndsBatch(Resource::Type e)
{
    return e == Resource::kTypeTexture || e == Resource::kTypeSound || e == Resource::kTypeMusic;
}

uint32 BytesLeft(const File& oFile)
{
    return oFile.GetCursor() < oFile.GetSize() ? oFile.GetSize() - oFile.GetCursor() : 0;
}

String FolderOf(const String& sName)
{
    const int32 i = sName.FindLast("/");
    return i < 0 ? String() : sName.Left((uint32)i + 1);
}

// The reference read at the cursor; false when the section ends first.
bool ReadResourceRef(File& oFile, uint32 iEnd, ResourceRef& oRef)
{
    if (oFile.GetCursor() + kSmallestResourceEntry > iEnd) return false;
    uint8 iType = 0;
    uint32 iLength = 0;
    oFile >> iType >> iLength;
    if (iLength > iEnd - oFile.GetCursor()) return false;
    oFile.SetCursor(oFile.GetCursor() - 4);
    oFile >> oRef.sName;
    oRef.eType = (Resource::Type)iType;
    return true;
}
} // namespace

//------------------------------------------------------------------------------
// Start, stop, status
//------------------------------------------------------------------------------
bool Scene::StartPreloading(const Array<String>& aModelNames, uint32 iStepsPerFrame)
{
    if (IsLoaded())
    {
        Log::Warning(Log::kCategoryLoadSave, "Trying to preload a scene that is already loaded");
        return false;
    }
    if (!oPreloading.sFilePath.IsEmpty())
    {
        Log::Warning(Log::kCategoryLoadSave, "Trying to preload a scene that is already preloading");
        return false;
    }
    if (sName.IsEmpty())
    {
        Log::Warning(Log::kCategoryLoadSave, "Trying to preload a scene with an empty file name");
        return false;
    }
    if (!HasSafeName()) return false;

    bool bResult = true;
    const String sPath = GetFilePath();
    FileManager* pManager = Kernel::GetInstance()->GetFileManager();
    if (pManager && pManager->PreloadFile(sPath))
        oPreloading.sFilePath = sPath;
    else
    {
        // The file manager cannot take it: the header and resource entry are
        // read at once.
        oPreloading.sFilePath.Empty();
        bResult = OpenPreloadedFile() && LoadReferencedResources(oPreloading.oFile, oPreloading.iVersion);
    }
    oPreloading.aPendingModelNames = aModelNames;
    oPreloading.aModelNamesToHold = aModelNames;
    oPreloading.iStepsPerFrame = iStepsPerFrame ? iStepsPerFrame : 1;
    oPreloading.iSorted = 0;
    return bResult;
}

void Scene::StopPreloading(bool bReleaseModels)
{
    for (uint32 i = 0; i < oPreloading.aHeld.GetCount(); i++) oPreloading.aHeld[i]->Release();
    oPreloading.aHeld.RemoveAll();
    oPreloading.aPending.RemoveAll();
    oPreloading.aInProgress.RemoveAll();
    oPreloading.aPendingModelNames.RemoveAll();
    oPreloading.aModelNamesToHold.RemoveAll();
    oPreloading.sFilePath.Empty();
    oPreloading.oFile.Close();
    if (bReleaseModels)
    {
        for (uint32 i = 0; i < oPreloading.aHeldModels.GetCount(); i++) oPreloading.aHeldModels[i]->Release();
        oPreloading.aHeldModels.RemoveAll();
    }
    oPreloading.iSorted = 0;
    oPreloading.iStepsPerFrame = 1;
}

float Scene::GetPreloadingStatus() const
{
    if (IsLoaded()) return 1.0f;
    if (!oPreloading.sFilePath.IsEmpty() || !oPreloading.aPendingModelNames.IsEmpty()) return 0.0f;
    const uint32 iWaiting = oPreloading.aPending.GetCount() + oPreloading.aInProgress.GetCount();
    if (iWaiting == 0) return 1.0f;
    const uint32 iHeld = oPreloading.aHeld.GetCount();
    const float fShare = (float)iHeld / (float)(iWaiting + iHeld);
    return fShare < kMostBeforeDone ? fShare : kMostBeforeDone;
}

bool Scene::IsPreloading() const
{
    return !oPreloading.sFilePath.IsEmpty() || !oPreloading.aPendingModelNames.IsEmpty() ||
           !oPreloading.aPending.IsEmpty() || !oPreloading.aInProgress.IsEmpty() ||
           !oPreloading.aHeld.IsEmpty() || oPreloading.oFile.IsOpen();
}

bool Scene::LoadReferencedResources(File& oFile, uint8 iVersion)
{
    if (iVersion < 24) return true;
    if (BytesLeft(oFile) < 4) return false;
    oFile.BeginReadSection();
    const uint32 iEnd = oFile.GetCursor() + oFile.GetCurrentSectionSize();
    uint32 iCount = 0;
    if (iEnd - oFile.GetCursor() >= 4) oFile >> iCount;
    // Each entry takes at least its type and its name's length.
    const uint32 iFits = (iEnd - oFile.GetCursor()) / kSmallestResourceEntry;
    if (iCount > iFits) iCount = iFits;
    oPreloading.aPending.RemoveAll(false);
    oPreloading.aInProgress.RemoveAll(false);
    oPreloading.aHeld.RemoveAll(false);
    oPreloading.aPending.Reserve(iCount);
    oPreloading.aInProgress.Reserve(iCount);
    oPreloading.aHeld.Reserve(iCount);
    for (uint32 i = 0; i < iCount; i++)
    {
        ResourceRef oRef;
        if (!ReadResourceRef(oFile, iEnd, oRef)) break;
        oPreloading.aPending.Add(oRef);
    }
    oFile.EndReadSection();
    return true;
}

//------------------------------------------------------------------------------
// Steps
//------------------------------------------------------------------------------
bool Scene::OpenPreloadedFile()
{
    if (!OpenForLoadAndCheckHeader(oPreloading.oFile, oPreloading.iVersion, kFileVersion)) return false;
    oPreloading.iBodyStart = oPreloading.oFile.GetCursor();
    return true;
}

bool Scene::IsPreloadedResourceReady(const ResourceRef& oRef)
{
    Kernel* pKernel = Kernel::GetInstance();
    ResourceFactory* pFactory = pKernel->GetResourceFactory();
    FileManager* pManager = pKernel->GetFileManager();
    if (!pFactory || !pManager) return true;
    if (pFactory->SearchResource(oRef.eType, pKernel->GetPackName() + oRef.sName)) return true;

    const String sStem = pKernel->GetWorkPath() + pKernel->GetPackName() + pFactory->GetResourceDirectory() +
                         pFactory->GetDirectory(oRef.eType) + oRef.sName + ".";
    String sPath;
    const uint32 iExtensions = pFactory->GetExtensionCount(oRef.eType);
    if (iExtensions <= 1)
        sPath = sStem + pFactory->GetExtension(oRef.eType);
    else
    {
        // Several formats: only one that the packs hold exactly once is
        // worth reading ahead.
        if (pKernel->GetMode() != Kernel::kModePlayer) return true;
        uint32 iFound = 0;
        for (uint32 i = 0; i < iExtensions && iFound < 2; i++)
        {
            const String sCandidate = sStem + pFactory->GetExtension(oRef.eType, i);
            if (File::GetCRC(sCandidate) == 0) continue;
            iFound++;
            sPath = sCandidate;
        }
        if (iFound != 1) return true;
    }
    if (pManager->IsFilePreloading(sPath)) return false;
    if (pManager->IsFilePreloaded(sPath)) return true;
    pManager->PreloadFile(sPath);
    return false;
}

float Scene::StepPreloading()
{
    Kernel* pKernel = Kernel::GetInstance();
    FileManager* pManager = pKernel->GetFileManager();

    // The scene file.
    if (!oPreloading.sFilePath.IsEmpty())
    {
        if (pManager && pManager->IsFilePreloading(oPreloading.sFilePath)) return 0.0f;
        if (!pManager || !pManager->IsFilePreloaded(oPreloading.sFilePath))
        {
            StopPreloading(true);
            return -1.0f;
        }
        if (OpenPreloadedFile() && !LoadReferencedResources(oPreloading.oFile, oPreloading.iVersion))
        {
            StopPreloading(true);
            return -1.0f;
        }
        oPreloading.sFilePath.Empty();
        return GetPreloadingStatus();
    }

    // The model files, last name first.
    if (!oPreloading.aPendingModelNames.IsEmpty())
    {
        const String sModel = oPreloading.aPendingModelNames.GetLast();
        const String sPath = ObjectModel::GetFilePath(sModel);
        if (!pManager || pManager->IsFilePreloaded(sPath))
        {
            File oFile;
            if (oFile.OpenForLoad(sPath.GetBuffer(), true))
            {
                Array<ResourceRef> aReferences;
                ObjectModel::ReadReferencedResources(oFile, aReferences);
                for (uint32 i = 0; i < aReferences.GetCount(); i++)
                    oPreloading.aPending.AddIfNotPresent(aReferences[i]);
                oFile.Close();
            }
            oPreloading.aPendingModelNames.RemoveLast();
        }
        else if (!pManager->IsFilePreloading(sPath))
            pManager->PreloadFile(sPath);
        return GetPreloadingStatus();
    }

    // The resources.
    if (!oPreloading.aPending.IsEmpty() || !oPreloading.aInProgress.IsEmpty())
    {
        if (!oPreloading.iSorted)
        {
            if (oPreloading.aPending.GetCount() > 1)
                qsort(oPreloading.aPending.GetItems(), oPreloading.aPending.GetCount(), sizeof(ResourceRef),
                      Preloading_ResourceRef_SortFunc);
            oPreloading.iSorted = 1;
        }
        pKernel->PushPackName(FolderOf(sName));
        ResourceFactory* pFactory = pKernel->GetResourceFactory();
        const uint32 iSteps = oPreloading.iStepsPerFrame;
        for (uint32 n = 0; n < iSteps && !oPreloading.aInProgress.IsEmpty(); n++)
        {
            const ResourceRef oRef = oPreloading.aInProgress[0];
            if (!IsPreloadedResourceReady(oRef)) break;
            Resource* p =
                pFactory ? pFactory->GetResource(oRef.eType, pKernel->GetPackName() + oRef.sName) : nullptr;
            if (p && oPreloading.aHeld.Add(p) < 0) p->Release();
            oPreloading.aInProgress.RemoveAt(0);
            if (EndsBatch(oRef.eType)) break;
            if (pManager) pManager->Update();
        }
        for (uint32 iMoved = 0; oPreloading.aInProgress.GetCount() < 2 * iSteps && iMoved < 2 * iSteps &&
                                !oPreloading.aPending.IsEmpty();
             iMoved++)
        {
            const ResourceRef oRef = oPreloading.aPending.GetLast();
            IsPreloadedResourceReady(oRef);
            oPreloading.aInProgress.Add(oRef);
            oPreloading.aPending.RemoveLast();
        }
        pKernel->PopPackName();
    }
    return GetPreloadingStatus();
}

} // namespace EngineCore
} // namespace Torvane
