//------------------------------------------------------------------------------
// The sensor package: an object's trigger volumes (its sensor part), made,
// removed, sized, placed and switched by scripts. The scene's sensor pass
// reads them in its frame and tells the objects' AI models of contacts; these
// bindings only keep the records.
//
// Index:
//   access       Sensors, SensorAt
//   list         getCount, add, removeAt, removeAll, setAllActive
//   one sensor   active flag, ID, shape, sphere and box geometry, bits
//
// Every binding with an index does nothing, or answers its failure results,
// for an index not below the count. Volumes are kept in the object's local
// space without its scale; a point given in another space is carried there
// whole (translation, rotation, scale and shear).
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"

#include <cmath>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

typedef ObjectSensorAttributes::Sensor Sensor;

ObjectSensorAttributes* Sensors(const QelX::AIVariable& v)
{
    Object* p = ResolveObjectWithPart(v, Object::kTypeSensor);
    return p ? static_cast<ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor)) : nullptr;
}

// The object's sensors when the index input names one of them.
ObjectSensorAttributes* SensorAt(const QelX::AIVariable* pIn, uint32& iIndex)
{
    ObjectSensorAttributes* p = Sensors(pIn[0]);
    iIndex = ReadIndex(pIn[1]);
    return p && iIndex < p->GetSensorCount() ? p : nullptr;
}

// A point of the space (0 global, 1 parent, any other local) in the object's
// local space, and back.
Vector3 PointToLocal(const Object* pObject, Vector3 v, uint32 iSpace)
{
    const Transform& t = pObject->GetTransform();
    if (iSpace == (uint32)Transform::kSpaceGlobal)
        t.GlobalToLocal(v, true, true, true, true);
    else if (iSpace == (uint32)Transform::kSpaceParent)
        t.ParentToLocal(v, true, true, true, true);
    return v;
}

Vector3 PointFromLocal(const Object* pObject, Vector3 v, uint32 iSpace)
{
    const Transform& t = pObject->GetTransform();
    if (iSpace == (uint32)Transform::kSpaceGlobal)
        t.LocalToGlobal(v, true, true, true, true);
    else if (iSpace == (uint32)Transform::kSpaceParent)
        t.LocalToParent(v, true, true, true, true);
    return v;
}

// Volumes with a coordinate that is not finite would spoil the object's
// bounds and the scene's pair search: such a call changes nothing.
bool IsFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vector3 BoxCenter(const Box& b)
{
    return (b.oMin + b.oMax) * 0.5f;
}

// The two 16-bit bit sets of a sensor.
uint16 Sensor::*const kBits[] = {&Sensor::iCategoryBits, &Sensor::iMaskBits};
enum BitSet
{
    kCategory = 0,
    kMask = 1
};

int SetBitAt(const QelX::AIVariable* pIn, BitSet e)
{
    uint32 i;
    ObjectSensorAttributes* p = SensorAt(pIn, i);
    const int iBit = ReadMaskBitNumber(pIn[2]);
    if (!p || iBit < 0) return 0;
    const uint16 iMask = (uint16)(1u << iBit);
    const uint16 iOld = p->GetSensorAt(i).*kBits[e];
    const uint16 iNew = ReadBoolean(pIn[3]) ? (uint16)(iOld | iMask) : (uint16)(iOld & ~iMask);
    if (e == kCategory)
        p->SetSensorCategoryBitsAt(i, iNew);
    else
        p->SetSensorMaskBitsAt(i, iNew);
    return 0;
}

int GetBitAt(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, BitSet e)
{
    uint32 i;
    const ObjectSensorAttributes* p = SensorAt(pIn, i);
    const int iBit = ReadMaskBitNumber(pIn[2]);
    return WriteBoolean(pOut[0], p && iBit >= 0 && ((p->GetSensorAt(i).*kBits[e]) >> iBit) & 1u);
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// The list
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_sensor_getCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const ObjectSensorAttributes* p = Sensors(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->GetSensorCount() : 0.0f);
}

int QelX_AIScriptAPI_sensor_add(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    Object* pObject = ResolveObject(pIn[0]);
    if (!pObject) return WriteBoolean(pOut[0], false);
    if (!pObject->HasAttributes(Object::kTypeSensor)) pObject->CreateAttributes(Object::kTypeSensor);
    ObjectSensorAttributes* p = Sensors(pIn[0]);
    uint32 i;
    if (!p || !p->CreateSensor(i)) return WriteBoolean(pOut[0], false);
    p->SetSensorShapeTypeAt(i, (ObjectSensorShapeType)(ReadIndex(pIn[1]) & 0xFFu));
    return WriteBoolean(pOut[0], true);
}

int QelX_AIScriptAPI_sensor_removeAt(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    ObjectSensorAttributes* p = Sensors(pIn[0]);
    if (!p) return 0;
    p->DestroySensorAt(ReadIndex(pIn[1]));
    if (p->GetSensorCount() == 0) p->GetOwner()->DestroyAttributes(Object::kTypeSensor);
    return 0;
}

int QelX_AIScriptAPI_sensor_removeAll(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    ObjectSensorAttributes* p = Sensors(pIn[0]);
    if (!p) return 0;
    p->DestroyAllSensors();
    p->GetOwner()->DestroyAttributes(Object::kTypeSensor);
    return 0;
}

int QelX_AIScriptAPI_sensor_setAllActive(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    ObjectSensorAttributes* p = Sensors(pIn[0]);
    if (!p) return 0;
    const bool bActive = ReadBoolean(pIn[1]);
    // From the last: a sensor switched off looks from the first for one
    // still on, and finds it at once; taken from the first, each look would
    // cross every sensor already off.
    for (uint32 i = p->GetSensorCount(); i-- > 0;) p->SetSensorActiveAt(i, bActive);
    return 0;
}

//------------------------------------------------------------------------------
// Active flag, ID and shape
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_sensor_setActiveAt(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    uint32 i;
    if (ObjectSensorAttributes* p = SensorAt(pIn, i)) p->SetSensorActiveAt(i, ReadBoolean(pIn[2]));
    return 0;
}

int QelX_AIScriptAPI_sensor_isActiveAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    uint32 i;
    const ObjectSensorAttributes* p = SensorAt(pIn, i);
    return WriteBoolean(pOut[0], p && p->IsSensorActiveAt(i));
}

int QelX_AIScriptAPI_sensor_setIDAt(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    uint32 i;
    if (ObjectSensorAttributes* p = SensorAt(pIn, i)) p->SetSensorIDAt(i, (uint8)(ReadIndex(pIn[2]) & 0xFFu));
    return 0;
}

int QelX_AIScriptAPI_sensor_getIDAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    uint32 i;
    const ObjectSensorAttributes* p = SensorAt(pIn, i);
    return p ? WriteNumber(pOut[0], (float)p->GetSensorIDAt(i)) : WriteNil(pOut[0]);
}

int QelX_AIScriptAPI_sensor_getShapeTypeAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    uint32 i;
    const ObjectSensorAttributes* p = SensorAt(pIn, i);
    return p ? WriteNumber(pOut[0], (float)p->GetSensorShapeTypeAt(i)) : WriteNil(pOut[0]);
}

//------------------------------------------------------------------------------
// Spheres: the centre shares its storage with a box's minimum corner
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_sensor_setSphereCenterAt(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    uint32 i;
    ObjectSensorAttributes* p = SensorAt(pIn, i);
    if (!p) return 0;
    const Vector3 v = PointToLocal(p->GetOwner(), ReadVector(pIn + 2), ReadSpace(pIn[5]));
    if (IsFinite(v)) p->SetSensorLocalSphereAt(i, Sphere(v, p->GetSensorLocalSphereAt(i).fRadius));
    return 0;
}

int QelX_AIScriptAPI_sensor_setSphereRadiusAt(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    uint32 i;
    ObjectSensorAttributes* p = SensorAt(pIn, i);
    const float f = ReadNumber(pIn[2]);
    if (p && std::isfinite(f)) p->SetSensorLocalSphereAt(i, Sphere(p->GetSensorLocalSphereAt(i).oCenter, f));
    return 0;
}

int QelX_AIScriptAPI_sensor_getSphereCenterAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    uint32 i;
    const ObjectSensorAttributes* p = SensorAt(pIn, i);
    if (!p) return WriteNilResults(pOut, 3);
    const Vector3 v = PointFromLocal(p->GetOwner(), p->GetSensorLocalSphereAt(i).oCenter, ReadSpace(pIn[2]));
    return WriteNumbers(pOut, v.x, v.y, v.z);
}

int QelX_AIScriptAPI_sensor_getSphereRadiusAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    uint32 i;
    const ObjectSensorAttributes* p = SensorAt(pIn, i);
    return p ? WriteNumber(pOut[0], p->GetSensorLocalSphereAt(i).fRadius) : WriteNil(pOut[0]);
}

//------------------------------------------------------------------------------
// Boxes: two corners, which a negative size leaves the wrong way round
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_sensor_setBoxCenterAt(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    uint32 i;
    ObjectSensorAttributes* p = SensorAt(pIn, i);
    if (!p) return 0;
    const Vector3 v = PointToLocal(p->GetOwner(), ReadVector(pIn + 2), ReadSpace(pIn[5]));
    if (!IsFinite(v)) return 0;
    const Box b = p->GetSensorLocalBoxAt(i);
    const Vector3 d = v - BoxCenter(b);
    p->SetSensorLocalBoxAt(i, Box(b.oMin + d, b.oMax + d));
    return 0;
}

int QelX_AIScriptAPI_sensor_setBoxSizeAt(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    uint32 i;
    ObjectSensorAttributes* p = SensorAt(pIn, i);
    const Vector3 s = ReadVector(pIn + 2);
    if (!p || !IsFinite(s)) return 0;
    const Vector3 c = BoxCenter(p->GetSensorLocalBoxAt(i));
    const Vector3 h = s * 0.5f;
    p->SetSensorLocalBoxAt(i, Box(c - h, c + h));
    return 0;
}

int QelX_AIScriptAPI_sensor_getBoxCenterAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    uint32 i;
    const ObjectSensorAttributes* p = SensorAt(pIn, i);
    if (!p) return WriteNilResults(pOut, 3);
    const Vector3 v = PointFromLocal(p->GetOwner(), BoxCenter(p->GetSensorLocalBoxAt(i)), ReadSpace(pIn[2]));
    return WriteNumbers(pOut, v.x, v.y, v.z);
}

int QelX_AIScriptAPI_sensor_getBoxSizeAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    uint32 i;
    const ObjectSensorAttributes* p = SensorAt(pIn, i);
    if (!p) return WriteNilResults(pOut, 3);
    const Box b = p->GetSensorLocalBoxAt(i);
    return WriteNumbers(pOut, std::fabs(b.oMax.x - b.oMin.x), std::fabs(b.oMax.y - b.oMin.y),
                        std::fabs(b.oMax.z - b.oMin.z));
}

//------------------------------------------------------------------------------
// Category and mask bits
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_sensor_setCategoryBitAt(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    return SetBitAt(pIn, kCategory);
}

int QelX_AIScriptAPI_sensor_getCategoryBitAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return GetBitAt(pIn, pOut, kCategory);
}

int QelX_AIScriptAPI_sensor_setMaskBitAt(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    return SetBitAt(pIn, kMask);
}

int QelX_AIScriptAPI_sensor_getMaskBitAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return GetBitAt(pIn, pOut, kMask);
}

} // extern "C"
