//------------------------------------------------------------------------------
// The object record: header, fields, model, edition, controller and part
// sections, linked resources.
//
// A record sits inside scene files, model files and group sections, so its
// reader cannot know where it ends: it stops with an error where the data
// ends before a field, and a count that more bytes than its section holds
// would need fails at once, before any room is reserved.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/Object.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/NAVController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectResourceList.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The header: type mask, version, two reserved fields.
const uint32 kHeaderSize = 8;
// Records before this version stored one kind code instead of a mask.
const uint8 kFirstMaskVersion = 8;

uint32 BytesLeft(const File& oFile)
{
    return ObjectResourceList::BytesLeft(oFile);
}

// Callers ask this before they open or pass over a section; PassOverSection makes no check of its
// own.
bool SectionFits(File& oFile)
{
    return ObjectResourceList::SectionFits(oFile);
}

// Reading past the data yields zeros and moves the cursor past its end.
bool Overran(const File& oFile)
{
    // A cursor equal to the size is a record that ends exactly with the data, so only a greater
    // one counts as overrun.
    return oFile.GetCursor() > oFile.GetSize();
}

// The attribute bit of a kind code of the first versions.
uint32 ConvertOldKind(uint32 iCode)
{
    switch (iCode)
    {
    case 1:
        return Object::kTypeCamera;
    case 2:
        return Object::kTypeShape;
    case 3:
        return Object::kTypeGroup;
    case 4:
        return 0;
    case 5:
        return Object::kTypeLight;
    case 6:
        return Object::kTypeSfx;
    case 7:
        return Object::kTypeSensor;
    default:
        // Any other code goes through unchanged and is then used as a mask, so 0 gives an object
        // without parts.
        return iCode;
    }
}

bool CutRecord(const Object& oObject, uint8 iVersion)
{
    Log::ErrorF(Log::kCategoryLoadSave, "Object record '%s' (version %u) ends before its fields",
                oObject.GetName(), (unsigned)iVersion);
    // The false answer lets a loader log and fail in one return statement.
    return false;
}

// A section of the record that the object cannot take in.
void PassOverSection(File& oFile)
{
    // Closing the section without reading from it leaves the cursor at whatever follows, which
    // keeps the rest of the record readable.
    oFile.BeginReadSection();
    oFile.EndReadSection();
}

// Copies one option bit onto another, as records before version 20 stored
// only the first.
void CopyOptionBit(Transform& oTransform, uint32 iFrom, uint32 iTo)
{
    // The copy works both ways: with iFrom set, iTo is set; with iFrom clear, an iTo that was set
    // is cleared. The transform is invalidated only when the bit really changes.
    const uint32 iWanted = (oTransform.iFlags & iFrom) ? iTo : 0;
    if ((oTransform.iFlags & iTo) == iWanted) return;
    oTransform.iFlags = (oTransform.iFlags & ~iTo) | iWanted;
    oTransform.Invalidate();
}
} // namespace

//------------------------------------------------------------------------------
// Loading
//------------------------------------------------------------------------------
bool Object::LoadHeader(File& oFile, FileHeader& oHeader)
{
    // Four bytes of type, one of version, then one and two reserved: 4 + 1 + 1 + 2 = 8, the layout
    // that Save writes.
    if (BytesLeft(oFile) < kHeaderSize)
    {
        Log::Error(Log::kCategoryLoadSave, "Object record ends before its header");
        return false;
    }
    oFile >> oHeader.iType >> oHeader.iVersion >> oHeader.iReserved8 >> oHeader.iReserved16;
    // The same number means different things by version: a 2 in version 7 is a kind code and
    // becomes kTypeShape, while from version 8 on it is already a mask with bit 1 set.
    if (oHeader.iVersion < kFirstMaskVersion) oHeader.iType = ConvertOldKind(oHeader.iType);
    return true;
}

bool Object::Load(File& oFile)
{
    FileHeader oHeader;
    if (!LoadHeader(oFile, oHeader)) return false;
    // The parts are made anew from the stored mask before the body is read, since LoadBody only
    // fills parts that exist and passes over the sections of the others.
    DestroyAttributes(kTypeAll);
    CreateAttributes(oHeader.iType);
    return LoadBody(oFile, oHeader.iVersion, oHeader.iType);
}

// Starts at the fields and reads no header. The object's present iType serves as the stored mask,
// so it must match the parts the record was written with, or the part sections are read out of
// step.
bool Object::Load(File& oFile, uint8 iVersion)
{
    return LoadBody(oFile, iVersion, iType);
}

// Reads everything after the header in one fixed order: fields, model, edition, controllers,
// parts, linked resources. Each version test must consume exactly what that version stored, as a
// single wrong step shifts all that follows. A failure leaves the object partly loaded.
bool Object::LoadBody(File& oFile, uint8 iVersion, uint32 iStoredType)
{
    // What the object held before goes first, so that the record replaces it; LoadLinkedResources,
    // for one, only adds to the list.
    DestroyAIController();
    DestroyAnimController();
    DestroyNAVController();
    DestroyDYNController();
    DestroySoundController();
    RemoveAllLinkedResources();

    // Fields.
    uint32 iStoredFlags = 0;
    // The stored flags stay in a local, because they are needed twice: merged into iFlags below,
    // and whole in LoadControllers.
    oFile >> iID >> iStoredFlags;
    if (iVersion <= 16)
    {
        String sOldName;
        // Read only to move the cursor past it; the value is dropped.
        oFile >> sOldName;
    }
    if (iVersion >= 21)
    {
        oFile >> fActivationDistance;
        // The record holds a single distance, which serves for both.
        fDeactivationDistance = fActivationDistance;
    }
    if (iVersion >= 22)
    {
        oFile >> fClipStart;
        // Versions 22 to 25 store only the start, so the end is derived: a start of 10 gives an
        // end of 15.
        if (iVersion <= 25) fClipEnd = fClipStart + 5.0f;
    }
    if (iVersion >= 26)
    {
        oFile >> fClipEnd >> fFadeTime;
        // Puts a reversed range right: start 20 with end 12 becomes 20 to 25. Equal values are
        // kept.
        if (fClipStart > fClipEnd) fClipEnd = fClipStart + 5.0f;
    }
    // The link bits stay what the object's own links say.
    const uint32 kLinkBits = Transform::kFlagHasParent;
    if (iVersion >= 10)
    {
        uint32 iOptions = 0;
        oFile >> iOptions;
        // The stored dirty bit is dropped along with the parent bit, as neither says anything
        // about the object being loaded; the Invalidate below covers the new values.
        oTransform.iFlags = (iOptions & ~(uint32)(Transform::kFlagHasParent | Transform::kFlagDirty)) |
                            (oTransform.iFlags & kLinkBits);
    }
    oFile >> oTransform.oTranslation >> oTransform.oRotation >> oTransform.oScale;
    if (iVersion >= 35) oFile >> oTransform.oShear;
    oTransform.Invalidate();
    if (iVersion <= 19)
    {
        CopyOptionBit(oTransform, Transform::kFlagInheritRotation, Transform::kFlagTranslationFollowsRotation);
        CopyOptionBit(oTransform, Transform::kFlagInheritScale, Transform::kFlagTranslationFollowsScale);
    }
    // The controller bits follow the controllers made below; the parent bit
    // follows the object's own parent.
    const uint32 kControllerFlags = kFlagHasAIController | kFlagHasAnimController | kFlagHasNAVController |
                                    kFlagHasDYNController | kFlagHasSoundController;
    // A stored controller bit is left out here on purpose, since its controller does not exist
    // yet; LoadControllers takes it from iStoredFlags instead.
    iFlags = (iStoredFlags & ~(kControllerFlags | kFlagHasParent)) | (iFlags & (kControllerFlags | kFlagHasParent));

    // Model.
    String sModel;
    oFile >> sModel;
    // One test covers all the fields above, as the cursor stays past the end once a read has
    // overrun. It comes before the look-up, so that no model is made for a cut record.
    if (Overran(oFile)) return CutRecord(*this, iVersion);
    ObjectModel* pFound = nullptr;
    if (!sModel.IsEmpty())
    {
        Kernel* pKernel = Kernel::GetInstance();
        ObjectModelFactory* pModels = ObjectModel::GetFactory();
        const String sFullName = pKernel->GetPackName() + sModel;
        pFound = pModels ? pModels->GetObjectModel(sFullName) : nullptr;
        // Outside the editor a model that is not found is made empty under its full name, so the
        // object still refers to it. In the editor the object is left without a model.
        if (!pFound && pModels && pKernel->GetMode() != Kernel::kModeEditor)
        {
            pFound = pModels->CreateObjectModel(0);
            if (pFound) pFound->SetName(sFullName);
        }
    }
    // Also called with null, so that a record without a model clears the one the object had.
    SetModel(pFound);
    // The look-up or the making handed out a reference; it is given back once the object holds the
    // model itself.
    if (pFound && pModel == pFound) pFound->Release();

    // Edition.
    if (!SectionFits(oFile)) return CutRecord(*this, iVersion);
    // The section is there even when empty, so it is opened and closed whether or not the object
    // has edition data to fill.
    oFile.BeginReadSection();
    if (pEditionData && oFile.GetCurrentSectionSize() != 0) pEditionData->Load(oFile);
    oFile.EndReadSection();

    if (!LoadControllers(oFile, iVersion, iStoredFlags)) return CutRecord(*this, iVersion);

    // Parts.
    oTransform.Invalidate();
    bool bLoaded = true;
    // Sections come in ascending bit order, without regard to which parts the object really has;
    // bits from kAttributeCount up are ignored.
    for (uint32 i = 0; i < kAttributeCount; i++)
    {
        const uint32 iBit = 1u << i;
        if (!(iStoredType & iBit)) continue;
        // Projectors of the first records have no section.
        if (iBit == kTypeProjector && iVersion < ObjectProjectorAttributes::kFirstSectionVersion) continue;
        if (!SectionFits(oFile)) return CutRecord(*this, iVersion);
        // Load stands left of the && so that it runs even after an earlier part failed: the
        // failure is remembered, but the remaining sections are still read.
        if (ObjectAttributes* p = GetAttributes(iBit))
            bLoaded = p->Load(oFile, iVersion) && bLoaded;
        else
            PassOverSection(oFile);
    }

    // The linked resources are likewise read after a failed part, and the answer is still false.
    return LoadLinkedResources(oFile, iVersion) && bLoaded;
}

// Answers false when a section does not fit or a controller fails to load, which LoadBody reports
// as a cut record. A controller that cannot be made is only a warning.
bool Object::LoadControllers(File& oFile, uint8 iVersion, uint32 iStoredFlags)
{
    // Each controller of the stored flags, in the record's order; one that
    // cannot be made leaves its section to be passed over.
    struct Kind
    {
        uint32 iFlag;
        bool (Object::*pCreate)();
        const char* pWarning;
    };
    // The order must match that of the controllers in Save, because position alone tells whose
    // section comes next.
    static const Kind kKinds[] = {
        {kFlagHasAIController, &Object::CreateAIController, "Unable to create AIController when loading object '%s'"},
        {kFlagHasAnimController, &Object::CreateAnimController,
         "Unable to create AnimController when loading object '%s'"},
        {kFlagHasNAVController, &Object::CreateNAVController,
         "Unable to create NAVController when loading object '%s'"},
        {kFlagHasDYNController, &Object::CreateDYNController,
         "Unable to create DYNController when loading object '%s'"},
        {kFlagHasSoundController, &Object::CreateSoundController,
         "Unable to create SoundController when loading object '%s'"},
    };
    for (const Kind& o : kKinds)
    {
        if (!(iStoredFlags & o.iFlag)) continue;
        if (!SectionFits(oFile)) return false;
        if (!(this->*o.pCreate)())
        {
            Log::WarningF(Log::kCategoryLoadSave, o.pWarning, GetName());
            PassOverSection(oFile);
            continue;
        }
        switch (o.iFlag)
        {
        case kFlagHasAIController:
            if (!pAIController->Load(oFile)) return false;
            // A controller that loaded with nothing to work on is dropped again, here and for a
            // missing animation or sound bank below. This must follow its Load, which consumes the
            // section.
            if (pAIController->GetAIInstanceCount() == 0) DestroyAIController();
            break;
        case kFlagHasAnimController:
            if (!pAnimController->Load(oFile, iVersion)) return false;
            if (!pAnimController->GetAnimBank()) DestroyAnimController();
            break;
        case kFlagHasNAVController:
            if (!pNAVController->Load(oFile)) return false;
            break;
        case kFlagHasDYNController:
            if (!pDYNController->Load(oFile, iVersion)) return false;
            break;
        // Stands for the sound controller, the only flag of the table left; a new kind in the
        // table needs a case of its own.
        default:
            if (!pSoundController->Load(oFile, iVersion)) return false;
            if (!pSoundController->GetSoundBank()) DestroySoundController();
            break;
        }
    }
    return true;
}

bool Object::LoadLinkedResources(File& oFile, uint8 iVersion)
{
    // Older records end with the parts, so having no list is a success.
    if (iVersion < 44) return true;
    Array<ResourceRef> aList;
    if (!ObjectResourceList::Read(oFile, aList, "Object record's linked resources")) return false;
    Kernel* pKernel = Kernel::GetInstance();
    ResourceFactory* pFactory = pKernel->GetResourceFactory();
    // Room for the most that can be added; entries skipped below leave some unused.
    aLinkedResources.Reserve(aLinkedResources.GetCount() + aList.GetCount());
    // Without a factory nothing is linked, yet the list has been read and the load succeeds.
    for (uint32 i = 0; pFactory && i < aList.GetCount(); i++)
    {
        // An empty entry stands for a resource that was gone when saved.
        const ResourceRef& o = aList[i];
        if (o.sName.IsEmpty() || o.eType == Resource::kTypeNone) continue;
        Resource* p = pFactory->GetResource(o.eType, pKernel->GetPackName() + o.sName);
        // A resource that cannot be had is skipped and does not fail the load.
        if (!p) continue;
        AddLinkedResource(p);
        // Gives back the reference that GetResource handed out.
        p->Release();
    }
    return true;
}

//------------------------------------------------------------------------------
// Saving
//------------------------------------------------------------------------------
bool Object::Save(File& oFile)
{
    // Comes before the first write, since the type and flags written next decide which sections a
    // loader will expect.
    CheckIntegrity(true);
    oFile << iType << kRecordVersion << (uint8)0 << (uint16)0;
    oFile << iID << iFlags << fActivationDistance << fClipStart << fClipEnd << fFadeTime;
    // Translation and rotation are written relative to the parent, and the loader puts them
    // straight into the transform's own fields.
    oFile << oTransform.iFlags << oTransform.GetTranslation(Transform::kSpaceParent)
          << oTransform.GetRotation(Transform::kSpaceParent) << oTransform.oScale << oTransform.oShear;
    // An empty name stands for no model.
    oFile << (pModel ? pModel->GetName() : String());

    // Written even without edition data, because the loader expects this section in each record.
    oFile.BeginWriteSection();
    if (pEditionData) pEditionData->Save(oFile);
    oFile.EndWriteSection();

    bool bSaved = true;
    // Save stands left of the &&, so a failed controller does not keep the later sections from
    // being written.
    if ((iFlags & kFlagHasAIController) && pAIController) bSaved = pAIController->Save(oFile) && bSaved;
    if ((iFlags & kFlagHasAnimController) && pAnimController) bSaved = pAnimController->Save(oFile) && bSaved;
    if ((iFlags & kFlagHasNAVController) && pNAVController) bSaved = pNAVController->Save(oFile) && bSaved;
    if ((iFlags & kFlagHasDYNController) && pDYNController) bSaved = pDYNController->Save(oFile) && bSaved;
    if ((iFlags & kFlagHasSoundController) && pSoundController) bSaved = pSoundController->Save(oFile) && bSaved;
    // The array's order has to be the bit order in which LoadBody walks the mask.
    for (ObjectAttributes* p : aAttributes)
    {
        if (p) bSaved = p->Save(oFile) && bSaved;
    }
    return SaveLinkedResources(oFile) && bSaved;
}

bool Object::SaveLinkedResources(File& oFile)
{
    Array<ResourceRef> aList;
    aList.Reserve(aLinkedResources.GetCount());
    for (uint32 i = 0; i < aLinkedResources.GetCount(); i++)
    {
        const Resource* p = aLinkedResources[i];
        // A null link is written as an empty entry of type kTypeNone, which LoadLinkedResources
        // skips.
        aList.Add(ResourceRef{p ? (Resource::Type)p->GetType() : Resource::kTypeNone, p ? p->GetName() : String()});
    }
    ObjectResourceList::Write(oFile, aList);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
