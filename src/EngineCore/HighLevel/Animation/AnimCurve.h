//------------------------------------------------------------------------------
// The key store under every animation track: keys of one value kind (float,
// Vector2, Vector3, Vector4 or Quaternion) on whole key frames, packed with
// no padding in one buffer in increasing frame order, and evaluated at any
// fractional key-frame position: linear interpolation for floats and
// vectors, shortest-arc spherical interpolation for rotations, a direct
// index for baked curves (one key per key frame).
//
// A key is its uint32 key frame followed by the value's floats, so the key
// size is 4 + 4 x the float count. File form (one section):
//   uint8 key type, uint32 key bytes, the packed keys
// Files before version 4 store uint16 key frames (keys 2 bytes shorter).
//
// Evaluation allocates nothing and costs one bisection, or one index when
// baked.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

namespace Torvane
{
namespace EngineCore
{

class File;

class AnimCurve
{
public:
    // Stored as one byte; any other value holds no usable keys.
    enum KeyType : uint8
    {
        kKeyTypeNone = 0,
        kKeyTypeVector3 = 1,
        kKeyTypeQuaternion = 2,
        kKeyTypeFloat = 3,
        kKeyTypeVector2 = 4,
        kKeyTypeVector4 = 5,
    };

    enum Flag : uint16
    {
        // One key, or two keys whose values compare equal.
        kFlagConstant = 1,
        // One key for every frame from the first to the last baked frame.
        kFlagBaked = 2,
    };

    // "No key" in FindKeyInterval's answers.
    static const uint32 kNoKey = 0xFFFFFFFFu;

    AnimCurve();
    AnimCurve(const AnimCurve& o);
    AnimCurve& operator=(const AnimCurve& o);
    ~AnimCurve();

    //--------------------------------------------------------------------------
    // Fields
    //--------------------------------------------------------------------------
    uint16 GetFlags() const { return iFlags; }
    bool IsConstant() const { return (iFlags & kFlagConstant) != 0; }
    bool IsBaked() const { return (iFlags & kFlagBaked) != 0; }
    uint8 GetKeyType() const { return iKeyType; }
    uint8 GetKeySize() const { return iKeySize; }
    uint32 GetKeyCount() const { return iKeySize ? oKeys.GetSize() / iKeySize : 0; }
    uint32 GetKeyFrameAt(uint32 i) const;
    uint32 GetFirstBakedFrame() const { return iFirstBakedFrame; }
    uint32 GetLastBakedFrame() const { return iLastBakedFrame; }

    // Existing keys are not converted.
    void SetKeyType(uint8 iType);
    void ComputeKeySize();
    // The count drops to 0; the storage stays.
    void Empty();
    bool ReserveKeys(uint32 n);
    // Marks the curve baked over [first, last]: its keys must be one per
    // frame of that range.
    void SetBakedFrameRange(uint32 iFirst, uint32 iLast);

    //--------------------------------------------------------------------------
    // Keys
    //--------------------------------------------------------------------------
    // The keys around position t: lo is the last key whose frame is <= t and
    // hi = lo + 1; before the first key only hi (0), from the last key on
    // only lo. False without keys (both kNoKey).
    bool FindKeyInterval(float t, uint32& lo, uint32& hi) const;

    // False when the value kind is not the key type's, when a key with this
    // frame is present, or when memory runs out. Rotations are normalised.
    // (Values: float, Vector2, Vector3, Vector4, Quaternion.)
    template <typename T>
    bool AddKey(uint32 iFrame, const T& v)
    {
        return PutKey(iFrame, ValueOf(v), false);
    }
    // Overwrites the key of that frame, or adds one.
    template <typename T>
    bool SetKey(uint32 iFrame, const T& v)
    {
        return PutKey(iFrame, ValueOf(v), true);
    }
    void RemoveKeyAt(uint32 i);

    // The value of the key at a position; false out of range or for another
    // value kind.
    bool GetKeyValueAt(uint32 i, float& f) const;
    bool GetKeyValueAt(uint32 i, Vector2& v) const;
    bool GetKeyValueAt(uint32 i, Vector3& v) const;
    bool GetKeyValueAt(uint32 i, Vector4& v) const;
    bool GetKeyValueAt(uint32 i, Quaternion& q) const;

    //--------------------------------------------------------------------------
    // Evaluation: false, with the output untouched, without keys or when the
    // value kind is not the key type's.
    //--------------------------------------------------------------------------
    bool EvaluateInternal(float t, float& f) const;
    bool EvaluateInternal(float t, Vector2& v) const;
    bool EvaluateInternal(float t, Vector3& v) const;
    bool EvaluateInternal(float t, Vector4& v) const;
    bool EvaluateInternal(float t, Quaternion& q) const;
    // A constant curve answers its first key at once.
    bool Evaluate(float t, Vector3& v) const;
    bool Evaluate(float t, Quaternion& q) const;

    // Shortest-arc spherical interpolation from a toward b by u, not
    // renormalised: b is taken negated when the two lie more than a half
    // turn apart.
    static Quaternion InterpolateRotation(const Quaternion& a, const Quaternion& b, float u);

    //--------------------------------------------------------------------------
    // Whole-curve operations
    //--------------------------------------------------------------------------
    // Values only, each component within 1e-6; quaternions as stored.
    bool CompareKeysAt(uint32 i, uint32 j) const;
    void UpdateConstantFlag();
    // Drops every inner key equal to both neighbours. Always true.
    bool Optimize();
    // Every value component times the factor; false for rotations and for
    // curves without a value kind.
    bool Scale(float fFactor);
    // Rewrites rotation keys so that no Euler angle jumps by more than a half
    // turn from one key to the next. Always true.
    bool MakeRotationsContinuous();
    uint32 ComputeSystemMemoryUsed() const { return oKeys.GetSize(); }

    //--------------------------------------------------------------------------
    // Files: the version is the clip file's.
    //--------------------------------------------------------------------------
    bool Save(File& oFile) const;
    // False, with a logged error, for a section that cannot hold what it
    // claims or whose key bytes are not whole keys. A section whose key type
    // differs from the keys already held is skipped (true).
    bool Load(File& oFile, uint8 iVersion);

    static uint8 GetKeySizeOf(uint8 iType);

private:
    template <uint32 kFloats, bool bRotation>
    bool EvaluateKeys(float t, float* pOut) const;
    // A value as its key type and floats.
    struct KeyValue
    {
        uint8 iType;
        float a[4];
    };
    static KeyValue ValueOf(float f);
    static KeyValue ValueOf(const Vector2& v);
    static KeyValue ValueOf(const Vector3& v);
    static KeyValue ValueOf(const Vector4& v);
    static KeyValue ValueOf(const Quaternion& q);
    bool PutKey(uint32 iFrame, const KeyValue& o, bool bOverwrite);
    bool GetKeyFloatsAt(uint8 iType, uint32 i, float* pValues) const;
    // Position of the first key whose frame is above the frame; *pPresent
    // tells whether the key before it has exactly that frame.
    uint32 FindInsertionPosition(uint32 iFrame, bool& bPresent) const;
    bool GrowForOneKey();

    uint16 iFlags;
    uint8 iKeyType;
    uint8 iKeySize;
    Buffer oKeys;
    uint32 iFirstBakedFrame;
    uint32 iLastBakedFrame;
};

} // namespace EngineCore
} // namespace Torvane
