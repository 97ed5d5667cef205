//------------------------------------------------------------------------------
// A skeleton (resource type 11, "ske", version 3): the joint hierarchy and
// bind pose of skinned meshes. Joints are keyed by the CRC-32 of their name
// and kept in ascending key order; a joint's position in the table is its
// joint index, which skinning handles as a byte, so at most kMaxJointCount
// joints are held.
//
// Rotations compose child x parent; a vector in a parent's frame is carried
// into the frame above by the conjugate of the parent's rotation.
//
// Index:
//   creation      Create, Release, Load/Reload/Save
//   joints        AddEmptyJoint, GetJointCount, GetJointAt, SearchJointIndex
//   bind pose     ComputeAbsoluteValues
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class GFXSkeleton : public Resource
{
public:
    static const uint8 kFileVersion = 3;
    static const uint32 kNoParent = 0xFFFFFFFFu;
    // Joint indices travel as bytes, and 255 means "no joint".
    static const uint32 kMaxJointCount = 255;

    struct Joint
    {
        Joint() : oScale(1.0f, 1.0f, 1.0f), oAbsoluteScale(1.0f, 1.0f, 1.0f), iParentKey(kNoParent) {}

        Vector3 oBindTranslation;
        Quaternion oBindRotation;
        Quaternion oOrientation;
        Vector3 oScale;
        Vector3 oAbsoluteTranslation;
        Quaternion oAbsoluteRotation;
        Vector3 oAbsoluteScale;
        uint32 iParentKey;
        String sName;
    };

    GFXSkeleton();
    ~GFXSkeleton() override;

    // An empty skeleton with one reference; false, with null, when memory
    // runs out.
    static bool Create(GFXSkeleton** ppSkeleton);

    void Release() override;
    bool Load() override;
    bool Reload() override;
    bool Save() override;

    // A joint with the key of the name, the construction values and no
    // parent; false when that key exists or the skeleton is full.
    bool AddEmptyJoint(const String& sName);
    void ComputeAbsoluteValues();

    uint32 GetFlags() const { return iFlags; }
    void SetFlags(uint32 i) { iFlags = i; }
    uint32 GetJointCount() const { return oJoints.GetCount(); }
    uint32 GetJointKeyAt(uint32 i) const { return oJoints.GetKeyAt(i); }
    Joint& GetJointAt(uint32 i) { return oJoints.GetAt(i); }
    const Joint& GetJointAt(uint32 i) const { return oJoints.GetAt(i); }
    Joint* GetJoint(uint32 iKey) { return oJoints.Get(iKey); }
    const Joint* GetJoint(uint32 iKey) const { return oJoints.Get(iKey); }
    bool SearchJointIndex(uint32 iKey, uint32& iIndex) const { return oJoints.SearchIndex(iKey, iIndex); }

    static uint32 ComputeJointKey(const String& sName);

    // Fields, in their documented order
    uint32 iFlags;
    IntegerHashTable<Joint> oJoints;

private:
    bool AddJoint(uint32 iKey, const Joint& oJoint);
};

} // namespace EngineCore
} // namespace Torvane
