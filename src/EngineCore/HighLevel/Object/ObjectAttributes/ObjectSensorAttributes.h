//------------------------------------------------------------------------------
// The sensor part of an object (type bit 0x20): small trigger volumes,
// spheres or boxes in the object's local space, each with an 8-bit ID, a
// type byte and 16-bit category and mask bit sets. The scene tests the
// sensors of its active objects against each other every frame and casts
// rays against them; this part keeps the records, answers their geometry in
// global space and gives the object its box.
//
// Every record holds both geometries: the first vector is a sphere's centre
// or a box's minimum corner, the second a box's maximum corner, and the
// radius only a sphere's. Changing the shape reuses what is stored.
//
// The sensor section of the object record:
//   count                  uint32
//   per sensor             flags (written 0, ignored on reading), ID, type,
//                          shape (uint8 each), first and second vector
//                          (3 float32 each), radius (float32), then one
//                          obsolete string up to record version 15 and a
//                          second one in version 12, both dropped
// Category, mask and activity are not stored: a loaded sensor is active
// with category and mask 1. Loading appends to the sensors present; a count
// that the section's bytes cannot hold fails the load and adds nothing.
//
// Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class Matrix44;

// Only type 2 takes part in the scene's contact pass and ray casts; other
// values are kept, copied and saved.
enum ObjectSensorType : uint8
{
    kObjectSensorTypeDefault = 2
};

// Other values give no geometry.
enum ObjectSensorShapeType : uint8
{
    kObjectSensorShapeTypeSphere = 1,
    kObjectSensorShapeTypeBox = 2
};

class ObjectSensorAttributes : public ObjectAttributes
{
public:
    struct Sensor
    {
        // Sensor flags.
        static const uint8 kFlagActive = 0x01;

        uint8 iFlags = kFlagActive;
        uint8 iID = 0;
        uint8 iType = kObjectSensorTypeDefault;
        uint8 iShape = kObjectSensorShapeTypeSphere;
        uint16 iCategoryBits = 0x0001;
        uint16 iMaskBits = 0x0001;
        // A sphere's centre or a box's minimum corner.
        Vector3 vFirst;
        // A box's maximum corner.
        Vector3 vSecond;
        float fRadius = 1.0f;

        bool IsActive() const { return (iFlags & kFlagActive) != 0; }
    };

    // Attribute flags.
    static const uint32 kFlagAnySensorActive = 0x01;
    // Flags, ID, type, shape, two vectors and the radius.
    static const uint32 kSensorFileSize = 32;
    // The index CreateSensor gives when it fails.
    static const uint32 kNoSensor = 0xFFFFFFFF;

    ObjectSensorAttributes() : iAttributeFlags(0) {}
    ~ObjectSensorAttributes() override {}

    // Whether two sensors of different objects react to each other: both
    // active and of type 2, each one's category meeting the other's mask.
    static bool SensorsReact(const Sensor& a, const Sensor& b);

    //--------------------------------------------------------------------------
    // The list. Index arguments must be below the count (the callers check
    // them), except for DestroySensorAt.
    //--------------------------------------------------------------------------
    // Appends a sensor with the defaults and sets kFlagAnySensorActive; when
    // the list cannot grow: kNoSensor and false.
    bool CreateSensor(uint32& iIndex);
    // A new sensor with everything the source object's sensor holds; false when the source has no sensor part
    // or no such sensor. The matrix, when given, moves a sphere's centre, and a box's eight corners, the box
    // becoming the one that holds them.
    bool CreateSensor(uint32& iIndex, const Object* pSource, uint32 iSourceIndex, const Matrix44* pMatrix);
    // Later sensors move down by one; an index past the end removes nothing.
    // Either way the owner's bounds go out of date. kFlagAnySensorActive is
    // left as it is.
    void DestroySensorAt(uint32 iIndex);
    void DestroyAllSensors();

    uint32 GetSensorCount() const { return aSensors.GetCount(); }
    const Sensor& GetSensorAt(uint32 i) const { return aSensors[i]; }
    uint32 GetAttributeFlags() const { return iAttributeFlags; }
    bool HasActiveSensor() const { return (iAttributeFlags & kFlagAnySensorActive) != 0; }

    //--------------------------------------------------------------------------
    // One sensor. The ID, type, category, mask and activity leave the
    // owner's bounds as they are; the shape and the geometry put them out of
    // date.
    //--------------------------------------------------------------------------
    // Keeps kFlagAnySensorActive equal to whether any sensor is active.
    void SetSensorActiveAt(uint32 iIndex, bool bActive);
    bool IsSensorActiveAt(uint32 iIndex) const { return aSensors[iIndex].IsActive(); }
    void SetSensorIDAt(uint32 iIndex, uint8 iID) { aSensors[iIndex].iID = iID; }
    uint8 GetSensorIDAt(uint32 iIndex) const { return aSensors[iIndex].iID; }
    void SetSensorTypeAt(uint32 iIndex, ObjectSensorType eType) { aSensors[iIndex].iType = eType; }
    ObjectSensorType GetSensorTypeAt(uint32 iIndex) const { return (ObjectSensorType)aSensors[iIndex].iType; }
    void SetSensorCategoryBitsAt(uint32 iIndex, uint16 iBits) { aSensors[iIndex].iCategoryBits = iBits; }
    uint16 GetSensorCategoryBitsAt(uint32 iIndex) const { return aSensors[iIndex].iCategoryBits; }
    void SetSensorMaskBitsAt(uint32 iIndex, uint16 iBits) { aSensors[iIndex].iMaskBits = iBits; }
    uint16 GetSensorMaskBitsAt(uint32 iIndex) const { return aSensors[iIndex].iMaskBits; }
    void SetSensorShapeTypeAt(uint32 iIndex, ObjectSensorShapeType eShape);
    ObjectSensorShapeType GetSensorShapeTypeAt(uint32 iIndex) const
    {
        return (ObjectSensorShapeType)aSensors[iIndex].iShape;
    }
    void SetSensorLocalSphereAt(uint32 iIndex, const Sphere& oSphere);
    Sphere GetSensorLocalSphereAt(uint32 iIndex) const;
    void SetSensorLocalBoxAt(uint32 iIndex, const Box& oBox);
    Box GetSensorLocalBoxAt(uint32 iIndex) const;
    // The local box with both corners scaled per axis by the owner's own
    // scale (not its ancestors').
    Box GetSensorLocalBoxScaledAt(uint32 iIndex) const;
    // The sphere in global space: the centre scaled by the owner's own
    // scale, turned and moved by its global placement; the radius scaled by
    // the mean of the owner's own scale.
    Sphere GetSensorSphereAt(uint32 iIndex) const;
    // A box sensor's eight corners in global space: the scaled local box's
    // centre placed like a sphere's, and its half extents along the owner's
    // global axes. Corner i takes the maximum on x, y, z for bits 1, 2, 4.
    void GetSensorBoxCornersAt(uint32 iIndex, Vector3 aCorners[8]) const;
    // For the editor's picking, whatever the index: along the owner's Z axis
    // in parent space through its parent-space translation, as long as its
    // Z scale and as wide as its X scale.
    Cylinder GetSensorCylinderAt(uint32 iIndex) const;

    //--------------------------------------------------------------------------
    // Object parts
    //--------------------------------------------------------------------------
    // Empties the list, then takes every sensor of the source's sensor part
    // (category and mask included). True.
    bool Copy(const Object* pSource) override;
    // Every sensor, active or not; false (the box untouched) when none has
    // a sphere or a box.
    bool ComputeBoundingBox(Box& oBox) const override;
    bool Load(File& oFile, uint8 iVersion) override;
    bool Save(File& oFile) override;

private:
    // The owner and its ancestors recompute their bounds.
    void InvalidateOwnerBounds();
    // The owner's own scale.
    Vector3 GetOwnerScale() const;

    uint32 iAttributeFlags;
    Array<Sensor> aSensors;
};

} // namespace EngineCore
} // namespace Torvane
