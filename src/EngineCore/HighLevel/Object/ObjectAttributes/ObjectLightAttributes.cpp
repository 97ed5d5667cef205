//------------------------------------------------------------------------------
// Light parts: the range, the box and the light section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributesSection.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Transform.h"

namespace Torvane
{
namespace EngineCore
{

// Holds a light's settings and derives its range and box from the owner's transform when asked, so
// a moved or scaled owner needs no update here. The range multiplies up the parent chain, and the
// box is built from that range. Loading and saving share one section whose layout depends on the
// record version and on the flags, so the two must change together. Copying and loading both leave
// the base range alone.
ObjectLightAttributes::ObjectLightAttributes()
    : iType(0), iClipMask(0x0001), fBaseRange(1.0f), iFlags(0), cColor(0xFFFFFFFFu), fStaticParameter0(1.0f),
      fStaticParameter1(0.3f)
{
}

float ObjectLightAttributes::GetRange() const
{
    float r = 1.0f;
    for (const Object* p = pOwner; p; p = p->GetParent())
    {
        const Vector3& s = p->GetTransform().oScale;
        // Scales (2, 2, 2) on the owner and (1, 2, 3) on its parent give means 2 and 2, so a base
        // range of 1 becomes 4.
        r *= (s.x + s.y + s.z) / 3.0f;
    }
    return r * fBaseRange;
}

bool ObjectLightAttributes::Copy(const Object* pSource)
{
    const ObjectLightAttributes* pFrom =
        pSource ? static_cast<const ObjectLightAttributes*>(pSource->GetAttributes(Object::kTypeLight))
                : nullptr;
    if (!pFrom) return true;
    cColor = pFrom->cColor;
    iType = pFrom->iType;
    iFlags = pFrom->iFlags;
    iClipMask = pFrom->iClipMask;
    fStaticParameter0 = pFrom->fStaticParameter0;
    fStaticParameter1 = pFrom->fStaticParameter1;
    return true;
}

bool ObjectLightAttributes::ComputeBoundingBox(Box& oBox) const
{
    if (iType != GFXLight::kTypePoint || !pOwner)
    {
        oBox = Box();
        return false;
    }
    const float fRange = GetRange();
    const Vector3 r(fRange, fRange, fRange);
    const Vector3 p = pOwner->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    oBox = Box(p - r, p + r);
    return true;
}

bool ObjectLightAttributes::Load(File& oFile, uint8 iVersion)
{
    ObjectAttributesSection oSection(oFile);
    uint16 iNewType = 0;
    // Starts from the current mask, because older records carry none and the assignment below runs
    // for them too.
    uint16 iNewMask = iClipMask;
    if (iVersion >= kFirstMaskVersion)
    {
        oFile >> iNewType >> iNewMask;
    }
    else
    {
        uint32 iOldType = 0;
        oFile >> iOldType;
        iNewType = (uint16)iOldType;
    }
    GFXColor cNewColor;
    uint32 iNewFlags = 0;
    oFile >> cNewColor >> iNewFlags;
    // Must come before the flag test below: in these records the bit must not cause a read of two
    // floats that are not there.
    if (iVersion <= kLastVersionWithoutStaticParameters) iNewFlags &= ~(uint32)kFlagStaticParameters;
    if (iVersion <= kLastVersionAlwaysActive) iNewFlags |= kFlagActive;
    float fNew0 = fStaticParameter0, fNew1 = fStaticParameter1;
    if (iNewFlags & kFlagStaticParameters) oFile >> fNew0 >> fNew1;
    // A section too short for its fields changes nothing.
    if (!oSection.Close("light")) return false;
    iType = iNewType;
    iClipMask = iNewMask;
    cColor = cNewColor;
    iFlags = iNewFlags;
    fStaticParameter0 = fNew0;
    fStaticParameter1 = fNew1;
    return true;
}

bool ObjectLightAttributes::Save(File& oFile)
{
    // Settled before writing, since the flags decide whether the two floats follow. Dynamic flags
    // 0x027 become 0x007 and no floats are written; static flags 0x026 become 0x024 and both are.
    if (iFlags & kFlagDynamic)
        iFlags &= ~(uint32)kFlagStaticParameters;
    else
        iFlags &= ~(uint32)kFlagCastsShadows;
    oFile.BeginWriteSection();
    oFile << iType << iClipMask << cColor << iFlags;
    if (iFlags & kFlagStaticParameters) oFile << fStaticParameter0 << fStaticParameter1;
    oFile.EndWriteSection();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
