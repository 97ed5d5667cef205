//------------------------------------------------------------------------------
// Sensor parts: the list, each sensor's geometry in local and global space,
// the object's box and the sensor section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributesSection.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Transform.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Record versions whose sensors carry obsolete strings: one up to this
// version, a second one in exactly the other.
const uint8 kLastStringVersion = 15;
// Version 12 passes both tests, so its sensors carry two strings.
const uint8 kTwoStringVersion = 12;

// The corner of the box that takes the maximum on x, y, z for bits 1, 2, 4.
Vector3 Corner(const Vector3& oMin, const Vector3& oMax, uint32 i)
{
    // Index 5 has bits 1 and 4 set and gives maximum x, minimum y and maximum z; indices 0 to 7
    // give each corner once.
    return Vector3((i & 1) ? oMax.x : oMin.x, (i & 2) ? oMax.y : oMin.y, (i & 4) ? oMax.z : oMin.z);
}

Vector3 Scaled(const Vector3& v, const Vector3& s)
{
    // A negative scale turns the order of two corners round on that axis, so callers cannot rely
    // on the first being the smaller.
    return Vector3(v.x * s.x, v.y * s.y, v.z * s.z);
}
} // namespace

bool ObjectSensorAttributes::SensorsReact(const Sensor& a, const Sensor& b)
{
    // Both directions must match. Category 1 with mask 2 against category 2 with mask 2 fails,
    // because the first one's category misses the second one's mask; two default sensors pass.
    return a.IsActive() && b.IsActive() && a.iType == kObjectSensorTypeDefault &&
           b.iType == kObjectSensorTypeDefault && (a.iCategoryBits & b.iMaskBits) != 0 &&
           (b.iCategoryBits & a.iMaskBits) != 0;
}

//------------------------------------------------------------------------------
// The list
//------------------------------------------------------------------------------
bool ObjectSensorAttributes::CreateSensor(uint32& iIndex)
{
    const int32 i = aSensors.Add(Sensor());
    // The list reports a failed growth with a negative index, so the result is tested while still
    // signed.
    if (i < 0)
    {
        iIndex = kNoSensor;
        return false;
    }
    iIndex = (uint32)i;
    iAttributeFlags |= kFlagAnySensorActive;
    return true;
}

bool ObjectSensorAttributes::CreateSensor(uint32& iIndex, const Object* pSource, uint32 iSourceIndex,
                                          const Matrix44* pMatrix)
{
    const ObjectSensorAttributes* pFrom =
        pSource ? static_cast<const ObjectSensorAttributes*>(pSource->GetAttributes(Object::kTypeSensor))
                : nullptr;
    // This failure leaves iIndex untouched, whereas a list that cannot grow sets it to kNoSensor.
    if (!pFrom || iSourceIndex >= pFrom->aSensors.GetCount()) return false;
    // Taken before the list grows: the source may be this part.
    Sensor o = pFrom->aSensors[iSourceIndex];
    if (!CreateSensor(iIndex)) return false;
    if (pMatrix && o.iShape == kObjectSensorShapeTypeBox)
    {
        // Both corners move and the box is fitted again around the eight
        // moved corners, so that it stays the right way out.
        Box oMoved;
        // A quarter turn about Z shows the need: the box (0, 0, 0) to (2, 1, 1) has its two stored
        // corners moved to (0, 0, 0) and (-1, 2, 1), with the x order reversed. Fitting around all
        // eight gives (-1, 0, 0) to (0, 2, 1).
        for (uint32 i = 0; i < 8; i++)
        {
            const Vector3 v = pMatrix->TransformVector34(Corner(o.vFirst, o.vSecond, i));
            if (i == 0)
                oMoved = Box(v, v);
            else
                oMoved.Extend(v);
        }
        o.vFirst = oMoved.oMin;
        o.vSecond = oMoved.oMax;
    }
    else if (pMatrix)
    {
        // Only the centre moves; the radius is kept even when the matrix scales.
        o.vFirst = pMatrix->TransformVector34(o.vFirst);
    }
    aSensors[iIndex] = o;
    InvalidateOwnerBounds();
    return true;
}

void ObjectSensorAttributes::DestroySensorAt(uint32 iIndex)
{
    if (iIndex < aSensors.GetCount()) aSensors.RemoveAt(iIndex);
    InvalidateOwnerBounds();
}

void ObjectSensorAttributes::DestroyAllSensors()
{
    // At once: taking them from the front one by one would move the rest
    // down each time.
    if (aSensors.IsEmpty()) return;
    aSensors.RemoveAll();
    InvalidateOwnerBounds();
}

//------------------------------------------------------------------------------
// One sensor
//------------------------------------------------------------------------------
void ObjectSensorAttributes::SetSensorActiveAt(uint32 iIndex, bool bActive)
{
    Sensor& o = aSensors[iIndex];
    // An unchanged state needs neither a write nor the scan below.
    if (o.IsActive() == bActive) return;
    if (bActive)
    {
        o.iFlags |= Sensor::kFlagActive;
        iAttributeFlags |= kFlagAnySensorActive;
        return;
    }
    o.iFlags &= ~Sensor::kFlagActive;
    // The flag is cleared first and set again by the first sensor still active. With two active
    // sensors, switching one off finds the other and the flag stays set.
    iAttributeFlags &= ~kFlagAnySensorActive;
    for (uint32 i = 0; i < aSensors.GetCount(); i++)
    {
        if (aSensors[i].IsActive())
        {
            iAttributeFlags |= kFlagAnySensorActive;
            break;
        }
    }
}

void ObjectSensorAttributes::SetSensorShapeTypeAt(uint32 iIndex, ObjectSensorShapeType eShape)
{
    aSensors[iIndex].iShape = eShape;
    InvalidateOwnerBounds();
}

void ObjectSensorAttributes::SetSensorLocalSphereAt(uint32 iIndex, const Sphere& oSphere)
{
    // The centre shares its storage with a box's minimum corner, and the shape is not changed
    // here, so a caller turning a box into a sphere must set the shape as well.
    aSensors[iIndex].vFirst = oSphere.oCenter;
    aSensors[iIndex].fRadius = oSphere.fRadius;
    InvalidateOwnerBounds();
}

Sphere ObjectSensorAttributes::GetSensorLocalSphereAt(uint32 iIndex) const
{
    return Sphere(aSensors[iIndex].vFirst, aSensors[iIndex].fRadius);
}

void ObjectSensorAttributes::SetSensorLocalBoxAt(uint32 iIndex, const Box& oBox)
{
    // This overwrites a sphere's centre but leaves the radius and the shape alone.
    aSensors[iIndex].vFirst = oBox.oMin;
    aSensors[iIndex].vSecond = oBox.oMax;
    InvalidateOwnerBounds();
}

Box ObjectSensorAttributes::GetSensorLocalBoxAt(uint32 iIndex) const
{
    return Box(aSensors[iIndex].vFirst, aSensors[iIndex].vSecond);
}

Box ObjectSensorAttributes::GetSensorLocalBoxScaledAt(uint32 iIndex) const
{
    const Vector3 s = GetOwnerScale();
    return Box(Scaled(aSensors[iIndex].vFirst, s), Scaled(aSensors[iIndex].vSecond, s));
}

Sphere ObjectSensorAttributes::GetSensorSphereAt(uint32 iIndex) const
{
    const Sensor& o = aSensors[iIndex];
    const Vector3 s = GetOwnerScale();
    Vector3 vCenter = Scaled(o.vFirst, s);
    // Without an owner the scale is one on each axis, so this is the local sphere unchanged.
    if (!pOwner) return Sphere(vCenter, o.fRadius * (s.x + s.y + s.z) / 3.0f);
    const Transform& t = pOwner->GetTransform();
    // This call only turns the centre: the scale is already in it, and the translation is added
    // below.
    t.LocalToGlobal(vCenter, false, true, false, false);
    // A sphere cannot stretch per axis, so the radius takes the mean scale: radius 2 with scale
    // (1, 2, 3) becomes 4.
    return Sphere(t.GetTranslation(Transform::kSpaceGlobal) + vCenter, o.fRadius * (s.x + s.y + s.z) / 3.0f);
}

void ObjectSensorAttributes::GetSensorBoxCornersAt(uint32 iIndex, Vector3 aCorners[8]) const
{
    const Box b = GetSensorLocalBoxScaledAt(iIndex);
    Vector3 vCenter = (b.oMin + b.oMax) * 0.5f;
    const Vector3 vSize = b.oMax - b.oMin;
    // A negative scale can make the size negative. A box from 0 to 2 scaled by -1 runs from 0 to
    // -2, with centre -1 and half extent 1, and the absolute value keeps each corner bit meaning
    // the larger side.
    const Vector3 h(std::fabs(vSize.x) * 0.5f, std::fabs(vSize.y) * 0.5f, std::fabs(vSize.z) * 0.5f);
    const Transform* t = pOwner ? &pOwner->GetTransform() : nullptr;
    if (t)
    {
        t->LocalToGlobal(vCenter, false, true, false, false);
        vCenter += t->GetTranslation(Transform::kSpaceGlobal);
    }
    for (uint32 i = 0; i < 8; i++)
    {
        Vector3 v = Corner(-h, h, i);
        // The offset is turned but not moved, because vCenter already holds the translation and
        // would otherwise pass it on twice.
        if (t) t->LocalToGlobal(v, false, true, false, false);
        aCorners[i] = vCenter + v;
    }
}

Cylinder ObjectSensorAttributes::GetSensorCylinderAt(uint32 /*iIndex*/) const
{
    if (!pOwner) return Cylinder();
    const Transform& t = pOwner->GetTransform();
    const Vector3 vAxis = t.GetZAxis(Transform::kSpaceParent);
    const Vector3 vMiddle = t.GetTranslation(Transform::kSpaceParent);
    // Half the length goes to each side of the translation, so a Z scale of 4 along a unit axis
    // puts the ends 2 before and 2 behind it.
    const Vector3 vHalf = vAxis * (t.oScale.z * 0.5f);
    return Cylinder(vMiddle - vHalf, vMiddle + vHalf, t.oScale.x);
}

//------------------------------------------------------------------------------
// Object parts
//------------------------------------------------------------------------------
void ObjectSensorAttributes::InvalidateOwnerBounds()
{
    // A part without an owner can still be edited; there are just no bounds to put out of date.
    if (pOwner) pOwner->InvalidateBoundingVolumes(false);
}

Vector3 ObjectSensorAttributes::GetOwnerScale() const
{
    return pOwner ? pOwner->GetTransform().oScale : Vector3(1.0f, 1.0f, 1.0f);
}

bool ObjectSensorAttributes::Copy(const Object* pSource)
{
    const ObjectSensorAttributes* pFrom =
        pSource ? static_cast<const ObjectSensorAttributes*>(pSource->GetAttributes(Object::kTypeSensor))
                : nullptr;
    // This must come before the list is emptied, or copying a part onto itself would lose its
    // sensors.
    if (pFrom == this) return true;
    aSensors.RemoveAll(false);
    // A source without a sensor part leaves this list empty and still counts as success.
    if (!pFrom) return true;
    for (uint32 i = 0; i < pFrom->aSensors.GetCount(); i++)
    {
        uint32 iIndex = 0;
        // The whole record replaces the defaults; a sensor that cannot be added is skipped and the
        // copy goes on.
        if (CreateSensor(iIndex)) aSensors[iIndex] = pFrom->aSensors[i];
    }
    return true;
}

bool ObjectSensorAttributes::ComputeBoundingBox(Box& oBox) const
{
    bool bAny = false;
    auto Add = [&](const Vector3& v)
    {
        // The first point replaces whatever the caller's box held, so old contents never widen the
        // result.
        if (!bAny)
            oBox = Box(v, v);
        else
            oBox.Extend(v);
        bAny = true;
    };
    for (uint32 i = 0; i < aSensors.GetCount(); i++)
    {
        if (aSensors[i].iShape == kObjectSensorShapeTypeSphere)
        {
            const Sphere o = GetSensorSphereAt(i);
            const Vector3 r(o.fRadius, o.fRadius, o.fRadius);
            // Two opposite corners are enough for a sphere: centre (1, 0, 0) with radius 2 spans
            // -1 to 3 on x and -2 to 2 on y and z.
            Add(o.oCenter - r);
            Add(o.oCenter + r);
        }
        else if (aSensors[i].iShape == kObjectSensorShapeTypeBox)
        {
            Vector3 aCorners[8];
            GetSensorBoxCornersAt(i, aCorners);
            // The box may be turned in global space, so any of its eight corners can be the
            // outermost on an axis.
            for (const Vector3& v : aCorners) Add(v);
        }
    }
    return bAny;
}

//------------------------------------------------------------------------------
// The sensor section
//------------------------------------------------------------------------------
bool ObjectSensorAttributes::Load(File& oFile, uint8 iVersion)
{
    ObjectAttributesSection oSection(oFile);
    uint32 iCount = 0;
    oFile >> iCount;
    // Each entry holds its fixed fields and, in the old versions, the size
    // words of its strings: the count cannot ask for more entries than that.
    const uint32 iStrings =
        (iVersion <= kLastStringVersion ? 1 : 0) + (iVersion == kTwoStringVersion ? 1 : 0);
    // A string takes at least its 4-byte size word, so an entry needs at least 40 bytes in version
    // 12, 36 in version 15 and 32 from version 16 on.
    const uint32 iLeast = kSensorFileSize + 4 * iStrings;
    const uint32 iRoom = oSection.BytesLeft();
    // Dividing the room avoids the overflow that multiplying a huge count could cause. In version
    // 16, 100 bytes left allow 100 / 32 = 3 sensors.
    if (oSection.Overran() || iCount > iRoom / iLeast)
    {
        if (oSection.Close("sensor"))
            Log::ErrorF(Log::kCategoryLoadSave, "Sensor section holds %u sensors in %u bytes", iCount, iRoom);
        return false;
    }
    // Loading appends, so the sensors already present count towards the space.
    aSensors.Reserve(aSensors.GetCount() + iCount);
    for (uint32 i = 0; i < iCount; i++)
    {
        Sensor o;
        uint8 iStoredFlags = 0;
        // The stored flags are read only to keep the position in the file right; the new record
        // keeps its default active flag.
        oFile >> iStoredFlags >> o.iID >> o.iType >> o.iShape >> o.vFirst >> o.vSecond >> o.fRadius;
        for (uint32 j = 0; j < iStrings; j++)
        {
            String sObsolete;
            // The text is dropped, but it must be read for the next entry to start at the right
            // place.
            oFile >> sObsolete;
        }
        // Strings longer than the section: this entry and the rest are lost.
        if (oSection.Overran()) break;
        uint32 iIndex = 0;
        // The entry has been read in full by now, so a failed creation does not shift the entries
        // after it.
        if (CreateSensor(iIndex)) aSensors[iIndex] = o;
    }
    if (iCount != 0) iAttributeFlags |= kFlagAnySensorActive;
    InvalidateOwnerBounds();
    // Sensors added before an overrun stay in the list, whatever this returns.
    return oSection.Close("sensor");
}

bool ObjectSensorAttributes::Save(File& oFile)
{
    oFile.BeginWriteSection();
    oFile << aSensors.GetCount();
    for (uint32 i = 0; i < aSensors.GetCount(); i++)
    {
        const Sensor& o = aSensors[i];
        // The cast makes the zero a single byte. Four bytes, two vectors of 12 and a 4-byte radius
        // make the 32 of kSensorFileSize, which must change along with this line because Load
        // limits the count by it. No strings are written, as in versions above 15.
        oFile << (uint8)0 << o.iID << o.iType << o.iShape << o.vFirst << o.vSecond << o.fRadius;
    }
    oFile.EndWriteSection();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
