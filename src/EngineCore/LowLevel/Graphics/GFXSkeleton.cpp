//------------------------------------------------------------------------------
// The skeleton file: versions 1 to 3 are read, version 3 is written. After
// the resource header: flags, joint count, then one section per joint.
//   versions 2, 3: key, bind translation, bind rotation, orientation, scale,
//                  parent key, and in version 3 the name
//   version 1:     name, bind translation, bind rotation, orientation, scale,
//                  parent name (keys are the CRC-32 of the names)
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
uint32 Remaining(const File& oFile)
{
    return oFile.GetSize() > oFile.GetCursor() ? oFile.GetSize() - oFile.GetCursor() : 0;
}

// The smallest joint section of each version: the fixed fields, with a
// length word for each name.
uint32 SmallestSection(uint8 v)
{
    const uint32 iFixed = 12 + 16 + 16 + 12;
    return v <= 1 ? iFixed + 8 : iFixed + 8 + (v >= 3 ? 4 : 0);
}

Quaternion LocalRotation(const GFXSkeleton::Joint& o)
{
    Quaternion q = o.oBindRotation * o.oOrientation;
    q.Normalize();
    return q;
}
} // namespace

GFXSkeleton::GFXSkeleton() : Resource(kTypeSkeleton), iFlags(0)
{
    AddFlags(kFlagCanBeSaved);
}

GFXSkeleton::~GFXSkeleton()
{
    oJoints.RemoveAll();
}

bool GFXSkeleton::Create(GFXSkeleton** ppSkeleton)
{
    *ppSkeleton = nullptr;
    if (!QEL_ALLOC(*ppSkeleton, true, 0) || !*ppSkeleton)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate skeleton");
        return false;
    }
    return true;
}

void GFXSkeleton::Release()
{
    if (--iRefCount > 0) return;
    GFXSkeleton* pThis = this;
    Memory::Free(pThis);
}

uint32 GFXSkeleton::ComputeJointKey(const String& sName)
{
    const uint32 iLength = sName.GetLength() ? sName.GetLength() - 1 : 0;
    return Crc32::Compute(iLength, sName.GetBuffer());
}

bool GFXSkeleton::AddJoint(uint32 iKey, const Joint& oJoint)
{
    if (oJoints.GetCount() >= kMaxJointCount) return false;
    return oJoints.Add(iKey, oJoint);
}

bool GFXSkeleton::AddEmptyJoint(const String& sName)
{
    Joint oJoint;
    oJoint.sName = sName;
    return AddJoint(ComputeJointKey(sName), oJoint);
}

void GFXSkeleton::ComputeAbsoluteValues()
{
    const uint32 n = oJoints.GetCount();
    for (uint32 i = 0; i < n; i++)
    {
        Joint& o = oJoints.GetAt(i);
        o.oAbsoluteTranslation = o.oBindTranslation;
        o.oAbsoluteRotation = LocalRotation(o);
        o.oAbsoluteScale = o.oScale;
    }
    for (uint32 i = 0; i < n; i++)
    {
        Joint& o = oJoints.GetAt(i);
        // A chain visits each joint once at most: a parent-key cycle in a
        // file ends the walk instead of looping for ever.
        uint32 iKey = o.iParentKey;
        for (uint32 iSteps = 0; iKey != kNoParent && iSteps < n; iSteps++)
        {
            const Joint* pParent = oJoints.Get(iKey);
            if (!pParent) break;
            const Quaternion r = LocalRotation(*pParent);
            o.oAbsoluteRotation = o.oAbsoluteRotation * r;
            o.oAbsoluteRotation.Normalize();
            o.oAbsoluteTranslation =
                pParent->oBindTranslation + r.GetConjugate().TransformVector(o.oAbsoluteTranslation);
            iKey = pParent->iParentKey;
        }
    }
}

bool GFXSkeleton::Reload()
{
    return Load();
}

bool GFXSkeleton::Load()
{
    File oFile;
    uint8 v = 0;
    if (!OpenForLoadAndCheckHeader(oFile, v, kFileVersion)) return false;
    uint32 iCount = 0;
    oFile >> iFlags >> iCount;
    oJoints.RemoveAll();
    // The count is the file's word: each joint needs at least its section
    // size, so the data, not the count, bounds the loop.
    for (uint32 i = 0; i < iCount && Remaining(oFile) >= 4; i++)
    {
        // A section whose stored size runs past the data cannot be opened:
        // its joint was cut and is skipped like any unreadable one.
        const uint32 iStart = oFile.GetCursor();
        const uint8* pSize = oFile.GetStream().GetData() + iStart;
        const uint32 iStored =
            (uint32)pSize[0] | ((uint32)pSize[1] << 8) | ((uint32)pSize[2] << 16) | ((uint32)pSize[3] << 24);
        oFile.BeginReadSection();
        const uint32 iEnd = iStart + 4 + oFile.GetCurrentSectionSize();
        if (iStored != oFile.GetCurrentSectionSize() || iStored < SmallestSection(v))
        {
            oFile.EndReadSection();
            continue;
        }
        Joint oJoint;
        uint32 iKey = 0;
        if (v <= 1)
        {
            String sName, sParent;
            oFile >> sName >> oJoint.oBindTranslation >> oJoint.oBindRotation >> oJoint.oOrientation >>
                oJoint.oScale;
            oFile >> sParent;
            iKey = ComputeJointKey(sName);
            oJoint.iParentKey = ComputeJointKey(sParent);
        }
        else
        {
            oFile >> iKey >> oJoint.oBindTranslation >> oJoint.oBindRotation >> oJoint.oOrientation >>
                oJoint.oScale;
            oFile >> oJoint.iParentKey;
            if (v >= 3) oFile >> oJoint.sName;
        }
        // Names longer than their section belong to no joint.
        const bool bInside = oFile.GetCursor() <= iEnd;
        oFile.EndReadSection();
        if (!bInside) continue;
        oJoint.oScale = Vector3(1.0f, 1.0f, 1.0f);
        oJoint.oAbsoluteScale = oJoint.oScale;
        // Joints are found by the CRC-32 of their names: a second name with
        // the key of one already read could never be told apart from it.
        if (const Joint* pFirst = oJoints.Get(iKey))
        {
            Log::WarningF(Log::kCategoryLoadSave, "Skeleton '%s': joint '%s' has the key of joint '%s', ignored",
                          GetName().GetBuffer(), oJoint.sName.GetBuffer() ? oJoint.sName.GetBuffer() : "",
                          pFirst->sName.GetBuffer() ? pFirst->sName.GetBuffer() : "");
            continue;
        }
        AddJoint(iKey, oJoint);
    }
    oFile.Close();
    ComputeAbsoluteValues();
    SetModified(false);
    return true;
}

bool GFXSkeleton::Save()
{
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    const uint32 n = oJoints.GetCount();
    oFile << iFlags << n;
    for (uint32 i = 0; i < n; i++)
    {
        const Joint& o = oJoints.GetAt(i);
        oFile.BeginWriteSection();
        oFile << oJoints.GetKeyAt(i) << o.oBindTranslation << o.oBindRotation << o.oOrientation << o.oScale;
        oFile << o.iParentKey << o.sName;
        oFile.EndWriteSection();
    }
    const bool bClosed = oFile.Close();
    SetModified(false);
    return bClosed;
}

} // namespace EngineCore
} // namespace Torvane
