//------------------------------------------------------------------------------
// Animation curve: key search, interpolation, baked reads, key editing,
// whole-curve operations and the file section.
//
// Keys are read and written with memcpy: they are packed with no padding,
// so neither frames nor floats lie aligned. The file form is the memory form
// (little-endian, as is the host).
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Animation/AnimCurve.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Value floats of each key type (index = type); 0 for types outside the table.
const uint8 aFloatCounts[6] = {0, 3, 4, 1, 2, 4};

// Tolerance of value comparisons and of the interpolators' degenerate cases.
const float kTolerance = 1e-6f;

uint32 FloatCountOf(uint8 iType)
{
    return iType < 6 ? aFloatCounts[iType] : 0;
}

inline uint32 FrameAt(const uint8* p, uint32 iKeySize, uint32 i)
{
    uint32 f;
    memcpy(&f, p + (size_t)i * iKeySize, 4);
    return f;
}

// FindKeyInterval's search over n > 0 keys. Inlined where the key size is a
// constant, so that the evaluators index with a fixed stride. A NaN position
// falls on the last key: it lies neither before nor inside the keys.
inline __attribute__((always_inline)) void SearchKeys(const uint8* p, uint32 n, uint32 iKeySize, float t,
                                                      uint32& lo, uint32& hi)
{
    lo = hi = AnimCurve::kNoKey;
    if (!(t < (float)FrameAt(p, iKeySize, n - 1)))
    {
        lo = n - 1;
        return;
    }
    if (t <= (float)FrameAt(p, iKeySize, 0))
    {
        hi = 0;
        return;
    }
    // Selects rather than branches: a cursor anywhere in the curve makes the
    // comparisons unpredictable. Here frame 0 < t < the last frame, so t is
    // positive; below 2^24, where every frame converts exactly, a frame is at
    // or below t exactly when it is at or below t's integer part, and the
    // comparisons stay in integers.
    uint32 a = 0, b = n;
    if (t < 16777216.0f)
    {
        const uint32 k = (uint32)t;
        while (b != a + 1)
        {
            const uint32 mid = (a + b) >> 1;
            const bool bAbove = FrameAt(p, iKeySize, mid) <= k;
            a = bAbove ? mid : a;
            b = bAbove ? b : mid;
        }
    }
    else
    {
        while (b != a + 1)
        {
            const uint32 mid = (a + b) >> 1;
            const bool bAbove = t >= (float)FrameAt(p, iKeySize, mid);
            a = bAbove ? mid : a;
            b = bAbove ? b : mid;
        }
    }
    lo = a;
    hi = b;
}

bool ValuesEqual(const uint8* pA, const uint8* pB, uint32 iFloats)
{
    for (uint32 c = 0; c < iFloats; c++)
    {
        float a, b;
        memcpy(&a, pA + 4 * c, 4);
        memcpy(&b, pB + 4 * c, 4);
        if (!(std::fabs(a - b) < kTolerance)) return false;
    }
    return true;
}

Quaternion ReadRotation(const uint8* p)
{
    Quaternion q;
    memcpy(&q.x, p, 4);
    memcpy(&q.y, p + 4, 4);
    memcpy(&q.z, p + 8, 4);
    memcpy(&q.w, p + 12, 4);
    return q;
}

// Shortest-arc spherical interpolation: with theta = acos(c), the weights
// sin((1 - u) theta) / sin(theta) and sin(u theta) / sin(theta). The same
// values come from one sine and cosine of u theta, as sin(theta) is
// sqrt((1 - c)(1 + c)) (exact where c nears 1, as 1 - c is) and
// sin((1 - u) theta) = sin(theta) cos(u theta) - c sin(u theta).
inline Quaternion Slerp(const Quaternion& a, const Quaternion& b, float u)
{
    float c = a.Dot(b);
    Quaternion e = b;
    if (c < 0.0f)
    {
        e = -b;
        c = -c;
    }
    float wa, wb;
    if (1.0f - c > kTolerance)
    {
        const float fAngle = u * std::acos(c);
        const float fSine = std::sin(fAngle);
        wb = fSine / std::sqrt((1.0f - c) * (1.0f + c));
        wa = std::cos(fAngle) - c * wb;
    }
    else
    {
        wa = 1.0f - u;
        wb = u;
    }
    return Quaternion(wa * a.x + wb * e.x, wa * a.y + wb * e.y, wa * a.z + wb * e.z, wa * a.w + wb * e.w);
}

void WriteRotation(uint8* p, const Quaternion& q)
{
    memcpy(p, &q.x, 4);
    memcpy(p + 4, &q.y, 4);
    memcpy(p + 8, &q.z, 4);
    memcpy(p + 12, &q.w, 4);
}
} // namespace

//------------------------------------------------------------------------------
// Construction
//------------------------------------------------------------------------------
AnimCurve::AnimCurve() : iFlags(0), iKeyType(0), iKeySize(0), iFirstBakedFrame(0), iLastBakedFrame(0) {}

AnimCurve::AnimCurve(const AnimCurve& o)
    : iFlags(o.iFlags), iKeyType(o.iKeyType), iKeySize(o.iKeySize), oKeys(o.oKeys),
      iFirstBakedFrame(o.iFirstBakedFrame), iLastBakedFrame(o.iLastBakedFrame)
{
}

AnimCurve& AnimCurve::operator=(const AnimCurve& o)
{
    if (&o == this) return *this;
    iFlags = o.iFlags;
    iKeyType = o.iKeyType;
    iKeySize = o.iKeySize;
    oKeys = o.oKeys;
    iFirstBakedFrame = o.iFirstBakedFrame;
    iLastBakedFrame = o.iLastBakedFrame;
    return *this;
}

AnimCurve::~AnimCurve() {}

uint8 AnimCurve::GetKeySizeOf(uint8 iType)
{
    const uint32 n = FloatCountOf(iType);
    return n ? (uint8)(4 + 4 * n) : 0;
}

void AnimCurve::SetKeyType(uint8 iType)
{
    iKeyType = iType;
    ComputeKeySize();
}

void AnimCurve::ComputeKeySize()
{
    iKeySize = GetKeySizeOf(iKeyType);
}

void AnimCurve::Empty()
{
    oKeys.Empty(false);
}

bool AnimCurve::ReserveKeys(uint32 n)
{
    const uint64 iBytes = (uint64)n * iKeySize;
    return iBytes <= 0xFFFFFFFFu && oKeys.Reserve((uint32)iBytes);
}

void AnimCurve::SetBakedFrameRange(uint32 iFirst, uint32 iLast)
{
    iFirstBakedFrame = iFirst;
    iLastBakedFrame = iLast;
    iFlags |= kFlagBaked;
}

uint32 AnimCurve::GetKeyFrameAt(uint32 i) const
{
    return i < GetKeyCount() ? FrameAt(oKeys.GetData(), iKeySize, i) : 0;
}

//------------------------------------------------------------------------------
// Search and evaluation
//------------------------------------------------------------------------------
bool AnimCurve::FindKeyInterval(float t, uint32& lo, uint32& hi) const
{
    lo = hi = kNoKey;
    const uint32 n = GetKeyCount();
    if (n == 0) return false;
    SearchKeys(oKeys.GetData(), n, iKeySize, t, lo, hi);
    return true;
}

template <uint32 kFloats, bool bRotation>
bool AnimCurve::EvaluateKeys(float t, float* pOut) const
{
    const uint32 kSize = 4 + 4 * kFloats;
    const uint32 n = oKeys.GetSize() / kSize;
    if (n == 0) return false;
    const uint8* p = oKeys.GetData();

    if (iFlags & kFlagBaked)
    {
        // Clamped as a float first: a NaN or a position beyond the uint32
        // range has no integer conversion.
        uint32 k;
        if (!(t > (float)iFirstBakedFrame))
            k = iFirstBakedFrame;
        else if (!(t < (float)iLastBakedFrame))
            k = iLastBakedFrame;
        else
        {
            k = (uint32)t;
            if (k < iFirstBakedFrame) k = iFirstBakedFrame;
            if (k > iLastBakedFrame) k = iLastBakedFrame;
        }
        uint32 i = k - iFirstBakedFrame;
        if (i >= n) i = n - 1;
        memcpy(pOut, p + (size_t)i * kSize + 4, 4 * kFloats);
        return true;
    }

    uint32 lo, hi;
    SearchKeys(p, n, kSize, t, lo, hi);
    if (lo == kNoKey)
    {
        memcpy(pOut, p + (size_t)hi * kSize + 4, 4 * kFloats);
        return true;
    }
    if (hi == kNoKey)
    {
        memcpy(pOut, p + (size_t)lo * kSize + 4, 4 * kFloats);
        return true;
    }
    const uint8* pA = p + (size_t)lo * kSize;
    const uint8* pB = pA + kSize;
    const float fa = (float)FrameAt(pA, kSize, 0);
    const float fb = (float)FrameAt(pB, kSize, 0);
    const float d = fb - fa;
    const float u = std::fabs(d) < kTolerance ? 0.0f : (t - fa) * (1.0f / d);
    float a[kFloats], b[kFloats];
    memcpy(a, pA + 4, 4 * kFloats);
    memcpy(b, pB + 4, 4 * kFloats);
    if (bRotation)
    {
        const Quaternion q = Slerp(Quaternion(a[0], a[1], a[2], a[3]), Quaternion(b[0], b[1], b[2], b[3]), u);
        pOut[0] = q.x;
        pOut[1] = q.y;
        pOut[2] = q.z;
        pOut[3] = q.w;
    }
    else
    {
        for (uint32 c = 0; c < kFloats; c++) pOut[c] = a[c] + (b[c] - a[c]) * u;
    }
    return true;
}

Quaternion AnimCurve::InterpolateRotation(const Quaternion& a, const Quaternion& b, float u)
{
    return Slerp(a, b, u);
}

bool AnimCurve::EvaluateInternal(float t, float& f) const
{
    return iKeyType == kKeyTypeFloat && EvaluateKeys<1, false>(t, &f);
}

bool AnimCurve::EvaluateInternal(float t, Vector2& v) const
{
    float a[2];
    if (iKeyType != kKeyTypeVector2 || !EvaluateKeys<2, false>(t, a)) return false;
    v.Set(a[0], a[1]);
    return true;
}

bool AnimCurve::EvaluateInternal(float t, Vector3& v) const
{
    float a[3];
    if (iKeyType != kKeyTypeVector3 || !EvaluateKeys<3, false>(t, a)) return false;
    v.Set(a[0], a[1], a[2]);
    return true;
}

bool AnimCurve::EvaluateInternal(float t, Vector4& v) const
{
    float a[4];
    if (iKeyType != kKeyTypeVector4 || !EvaluateKeys<4, false>(t, a)) return false;
    v = Vector4(a[0], a[1], a[2], a[3]);
    return true;
}

bool AnimCurve::EvaluateInternal(float t, Quaternion& q) const
{
    float a[4];
    if (iKeyType != kKeyTypeQuaternion || !EvaluateKeys<4, true>(t, a)) return false;
    q.Set(a[0], a[1], a[2], a[3]);
    return true;
}

bool AnimCurve::Evaluate(float t, Vector3& v) const
{
    if ((iFlags & kFlagConstant) && iKeyType == kKeyTypeVector3) return GetKeyValueAt(0, v);
    return EvaluateInternal(t, v);
}

bool AnimCurve::Evaluate(float t, Quaternion& q) const
{
    if ((iFlags & kFlagConstant) && iKeyType == kKeyTypeQuaternion) return GetKeyValueAt(0, q);
    return EvaluateInternal(t, q);
}

//------------------------------------------------------------------------------
// Key editing
//------------------------------------------------------------------------------
uint32 AnimCurve::FindInsertionPosition(uint32 iFrame, bool& bPresent) const
{
    // Frames are compared as integers: as floats, frames above 2^24 would
    // merge and misplace the key.
    const uint8* p = oKeys.GetData();
    const uint32 n = GetKeyCount();
    uint32 a = 0, b = n;
    // Baking appends in frame order: the common case costs one comparison.
    if (n && FrameAt(p, iKeySize, n - 1) < iFrame) a = n;
    while (a < b)
    {
        const uint32 mid = a + ((b - a) >> 1);
        if (FrameAt(p, iKeySize, mid) <= iFrame)
            a = mid + 1;
        else
            b = mid;
    }
    bPresent = a > 0 && FrameAt(p, iKeySize, a - 1) == iFrame;
    return a;
}

bool AnimCurve::GrowForOneKey()
{
    const uint32 iSize = oKeys.GetSize();
    const uint64 iNeeded = (uint64)iSize + iKeySize;
    if (iNeeded <= oKeys.GetCapacity()) return true;
    // The buffer grows to exactly what it is asked: keys added one by one
    // would copy the whole curve each time.
    uint64 iWanted = iNeeded + iSize / 2 + 4u * iKeySize;
    if (iWanted > 0xFFFFFFFFu) iWanted = iNeeded;
    if (iNeeded > 0xFFFFFFFFu) return false;
    return oKeys.Reserve((uint32)iWanted) || oKeys.Reserve((uint32)iNeeded);
}

bool AnimCurve::PutKey(uint32 iFrame, const KeyValue& o, bool bOverwrite)
{
    if (iKeyType != o.iType || iKeySize == 0) return false;
    bool bPresent = false;
    const uint32 iPosition = FindInsertionPosition(iFrame, bPresent);
    if (bPresent && !bOverwrite) return false;
    uint8 aKey[24];
    memcpy(aKey, &iFrame, 4);
    memcpy(aKey + 4, o.a, iKeySize - 4u);
    bool bDone = true;
    if (bPresent)
        bDone = oKeys.WriteDataAt(iKeySize, aKey, (iPosition - 1) * iKeySize);
    else if (!GrowForOneKey() || !oKeys.InsertDataAt(iKeySize, aKey, iPosition * iKeySize))
        return false;
    UpdateConstantFlag();
    return bDone;
}

// The value's floats and key type; rotations are normalised.
AnimCurve::KeyValue AnimCurve::ValueOf(float f)
{
    return {kKeyTypeFloat, {f, 0.0f, 0.0f, 0.0f}};
}

AnimCurve::KeyValue AnimCurve::ValueOf(const Vector2& v)
{
    return {kKeyTypeVector2, {v.x, v.y, 0.0f, 0.0f}};
}

AnimCurve::KeyValue AnimCurve::ValueOf(const Vector3& v)
{
    return {kKeyTypeVector3, {v.x, v.y, v.z, 0.0f}};
}

AnimCurve::KeyValue AnimCurve::ValueOf(const Vector4& v)
{
    return {kKeyTypeVector4, {v.x, v.y, v.z, v.w}};
}

AnimCurve::KeyValue AnimCurve::ValueOf(const Quaternion& q)
{
    Quaternion n = q;
    n.Normalize();
    return {kKeyTypeQuaternion, {n.x, n.y, n.z, n.w}};
}

void AnimCurve::RemoveKeyAt(uint32 i)
{
    if (i >= GetKeyCount()) return;
    oKeys.RemoveMid(i * iKeySize, (i + 1) * iKeySize);
    UpdateConstantFlag();
}

bool AnimCurve::GetKeyFloatsAt(uint8 iType, uint32 i, float* pValues) const
{
    if (iKeyType != iType || i >= GetKeyCount()) return false;
    memcpy(pValues, oKeys.GetData() + (size_t)i * iKeySize + 4, iKeySize - 4u);
    return true;
}

bool AnimCurve::GetKeyValueAt(uint32 i, float& f) const
{
    return GetKeyFloatsAt(kKeyTypeFloat, i, &f);
}

bool AnimCurve::GetKeyValueAt(uint32 i, Vector2& v) const
{
    float a[2];
    if (!GetKeyFloatsAt(kKeyTypeVector2, i, a)) return false;
    v.Set(a[0], a[1]);
    return true;
}

bool AnimCurve::GetKeyValueAt(uint32 i, Vector3& v) const
{
    float a[3];
    if (!GetKeyFloatsAt(kKeyTypeVector3, i, a)) return false;
    v.Set(a[0], a[1], a[2]);
    return true;
}

bool AnimCurve::GetKeyValueAt(uint32 i, Vector4& v) const
{
    float a[4];
    if (!GetKeyFloatsAt(kKeyTypeVector4, i, a)) return false;
    v = Vector4(a[0], a[1], a[2], a[3]);
    return true;
}

bool AnimCurve::GetKeyValueAt(uint32 i, Quaternion& q) const
{
    float a[4];
    if (!GetKeyFloatsAt(kKeyTypeQuaternion, i, a)) return false;
    q.Set(a[0], a[1], a[2], a[3]);
    return true;
}

//------------------------------------------------------------------------------
// Whole-curve operations
//------------------------------------------------------------------------------
bool AnimCurve::CompareKeysAt(uint32 i, uint32 j) const
{
    const uint32 iFloats = FloatCountOf(iKeyType);
    const uint32 n = GetKeyCount();
    if (iFloats == 0 || i >= n || j >= n) return false;
    const uint8* p = oKeys.GetData();
    return ValuesEqual(p + (size_t)i * iKeySize + 4, p + (size_t)j * iKeySize + 4, iFloats);
}

void AnimCurve::UpdateConstantFlag()
{
    iFlags &= (uint16)~kFlagConstant;
    if (iKeySize == 0) return;
    const uint32 n = GetKeyCount();
    if (n == 1 || (n == 2 && CompareKeysAt(0, 1))) iFlags |= kFlagConstant;
}

bool AnimCurve::Optimize()
{
    const uint32 n = GetKeyCount();
    const uint32 iFloats = FloatCountOf(iKeyType);
    if (n > 2 && iFloats)
    {
        // One pass: an inner key goes when it equals the last key kept and
        // the key after it, as removing keys one by one and testing the
        // same position again would decide.
        uint8* p = oKeys.GetData();
        uint32 iKept = 1; // keys kept so far; the first always stays
        for (uint32 j = 1; j + 1 < n; j++)
        {
            const uint8* pPrevious = p + (size_t)(iKept - 1) * iKeySize + 4;
            const uint8* pKey = p + (size_t)j * iKeySize + 4;
            if (ValuesEqual(pPrevious, pKey, iFloats) && ValuesEqual(pKey + iKeySize, pKey, iFloats))
                continue;
            if (iKept != j) memmove(p + (size_t)iKept * iKeySize, p + (size_t)j * iKeySize, iKeySize);
            iKept++;
        }
        if (iKept != n - 1) memmove(p + (size_t)iKept * iKeySize, p + (size_t)(n - 1) * iKeySize, iKeySize);
        oKeys.SetDataSize((iKept + 1) * iKeySize);
    }
    UpdateConstantFlag();
    return true;
}

bool AnimCurve::Scale(float fFactor)
{
    if (iKeyType == kKeyTypeQuaternion) return false;
    const uint32 iFloats = FloatCountOf(iKeyType);
    if (iFloats == 0) return false;
    uint8* p = oKeys.GetData();
    const uint32 n = GetKeyCount();
    for (uint32 i = 0; i < n; i++)
    {
        for (uint32 c = 0; c < iFloats; c++)
        {
            uint8* pValue = p + (size_t)i * iKeySize + 4 + 4 * c;
            float f;
            memcpy(&f, pValue, 4);
            f *= fFactor;
            memcpy(pValue, &f, 4);
        }
    }
    return true;
}

bool AnimCurve::MakeRotationsContinuous()
{
    const uint32 n = GetKeyCount();
    if (iKeyType != kKeyTypeQuaternion || n <= 2) return true;
    const float kHalfTurn = 3.1415927f;
    const float kTurn = 6.2831855f;
    uint8* p = oKeys.GetData();
    for (uint32 i = 1; i < n; i++)
    {
        uint8* pCurrent = p + (size_t)i * iKeySize + 4;
        Vector3 oPrevious, oCurrent;
        if (!ReadRotation(pCurrent - iKeySize).GetAngles(oPrevious) ||
            !ReadRotation(pCurrent).GetAngles(oCurrent))
            continue;
        bool bChanged = false;
        for (int c = 0; c < 3; c++)
        {
            if (oCurrent[c] - oPrevious[c] > kHalfTurn)
            {
                oCurrent[c] -= kTurn;
                bChanged = true;
            }
            else if (oPrevious[c] - oCurrent[c] > kHalfTurn)
            {
                oCurrent[c] += kTurn;
                bChanged = true;
            }
        }
        if (!bChanged) continue;
        Quaternion q;
        q.SetAngles(oCurrent);
        WriteRotation(pCurrent, q);
    }
    return true;
}

//------------------------------------------------------------------------------
// File section
//------------------------------------------------------------------------------
bool AnimCurve::Save(File& oFile) const
{
    oFile.BeginWriteSection();
    oFile << iKeyType << oKeys.GetSize();
    if (oKeys.GetSize()) oFile.WriteBuffer(oKeys.GetData(), 1, oKeys.GetSize());
    oFile.EndWriteSection();
    return true;
}

bool AnimCurve::Load(File& oFile, uint8 iVersion)
{
    oFile.BeginReadSection();
    const uint32 iSectionSize = oFile.GetCurrentSectionSize();
    const uint32 iEnd = oFile.GetCursor() + iSectionSize;
    // The key type and the key byte count.
    if (iSectionSize < 5)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Corrupted animation curve: a section of %u bytes", iSectionSize);
        oFile.EndReadSection();
        return false;
    }
    uint8 iType = 0;
    uint32 n = 0;
    oFile >> iType >> n;

    // Keys of another size appended to these would be read with the wrong
    // stride: such a section (a track type given twice) is left out.
    if (oKeys.GetSize() && iType != iKeyType)
    {
        Log::WarningF(Log::kCategoryLoadSave,
                      "Animation curve of key type %u skipped: its track holds keys of type %u", iType,
                      iKeyType);
        oFile.EndReadSection();
        return true;
    }
    SetKeyType(iType);

    const uint32 iLeft = iEnd - oFile.GetCursor();
    const uint32 iStoredKeySize = iVersion >= 4 ? iKeySize : (iKeySize ? iKeySize - 2u : 0);
    if (n && (iKeySize || iVersion >= 4))
    {
        if (n > iLeft)
        {
            Log::ErrorF(Log::kCategoryLoadSave,
                        "Corrupted animation curve: %u key bytes in a section holding %u", n, iLeft);
            oFile.EndReadSection();
            return false;
        }
        if (iStoredKeySize && n % iStoredKeySize)
        {
            Log::ErrorF(Log::kCategoryLoadSave,
                        "Corrupted animation curve: %u key bytes are not whole keys of %u bytes", n,
                        iStoredKeySize);
            oFile.EndReadSection();
            return false;
        }
    }

    bool bRead = true;
    if (n && iVersion >= 4)
    {
        // Opaque bytes for a type outside the table: kept, never evaluated.
        const uint32 iOld = oKeys.GetSize();
        bRead = oKeys.AddData(n, nullptr);
        if (bRead) oFile.ReadBuffer(oKeys.GetData() + iOld, 1, n);
    }
    else if (n && iKeySize)
    {
        // uint16 key frames before version 4.
        const uint32 iCount = n / iStoredKeySize;
        const uint64 iWanted = (uint64)oKeys.GetSize() + (uint64)iCount * iKeySize;
        bRead = iWanted <= 0xFFFFFFFFu && oKeys.Reserve((uint32)iWanted);
        for (uint32 i = 0; bRead && i < iCount; i++)
        {
            uint16 iShortFrame = 0;
            oFile >> iShortFrame;
            uint8 aKey[24];
            const uint32 iFrame = iShortFrame;
            memcpy(aKey, &iFrame, 4);
            oFile.ReadBuffer(aKey + 4, 1, iKeySize - 4u);
            bRead = oKeys.AddData(iKeySize, aKey);
        }
    }
    oFile.EndReadSection();
    if (!bRead)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Not enough memory to load an animation curve of %u key bytes",
                    n);
        return false;
    }
    UpdateConstantFlag();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
