//------------------------------------------------------------------------------
// The light package: the type, flags, colour and clip mask of an object's
// light part. An object without a light part answers as an unresolved handle
// does; nothing is logged.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;
using ScriptValue = QelX::AIVariable;

namespace
{
// The other functions reach the light through here, so one null test in each covers both a bad
// handle and an object without a light part.
ObjectLightAttributes* LightOf(const ScriptValue& v)
{
    const Object* p = ResolveObjectWithPart(v, Object::kTypeLight);
    // The cast holds because the same part type is used to resolve the object and to fetch its
    // attributes. Change both together.
    return p ? static_cast<ObjectLightAttributes*>(p->GetAttributes(Object::kTypeLight)) : nullptr;
}

void SetLightFlag(ObjectLightAttributes& o, uint32 iFlag, bool bOn)
{
    // Reads the flags, changes one and writes them all back, so the others survive. With flags 5,
    // turning on flag 2 gives 7, and turning it off again gives 5.
    o.SetFlags(bOn ? (o.GetFlags() | iFlag) : (o.GetFlags() & ~iFlag));
}
} // namespace

extern "C" {

int QelX_AIScriptAPI_light_getType(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const ObjectLightAttributes* p = LightOf(pIn[0]);
    return p ? WriteNumber(pOut[0], (float)p->GetType()) : WriteNil(pOut[0]);
}

int QelX_AIScriptAPI_light_isDynamic(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const ObjectLightAttributes* p = LightOf(pIn[0]);
    return WriteBoolean(pOut[0], p && (p->GetFlags() & ObjectLightAttributes::kFlagDynamic));
}

int QelX_AIScriptAPI_light_isActive(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const ObjectLightAttributes* p = LightOf(pIn[0]);
    return WriteBoolean(pOut[0], p && (p->GetFlags() & ObjectLightAttributes::kFlagActive));
}

int QelX_AIScriptAPI_light_setActive(int, const ScriptValue* pIn, ScriptValue*)
{
    if (ObjectLightAttributes* p = LightOf(pIn[0]))
        SetLightFlag(*p, ObjectLightAttributes::kFlagActive, ReadBoolean(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_light_setColor(int, const ScriptValue* pIn, ScriptValue*)
{
    // The colour starts at the second argument, after the object handle.
    if (ObjectLightAttributes* p = LightOf(pIn[0])) p->SetColor(ReadColor(pIn + 1));
    return 0;
}

int QelX_AIScriptAPI_light_getColor(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const ObjectLightAttributes* p = LightOf(pIn[0]);
    // Without a light the answer is three zeros, not nil as in getType, so it looks the same as
    // black.
    return p ? WriteColor(pOut, p->GetColor()) : WriteNumbers(pOut, 0.0f, 0.0f, 0.0f);
}

int QelX_AIScriptAPI_light_setClipMaskBit(int, const ScriptValue* pIn, ScriptValue*)
{
    ObjectLightAttributes* p = LightOf(pIn[0]);
    const int iBit = ReadMaskBitNumber(pIn[1]);
    // A negative number means no usable bit and must be turned away before the shift, which is
    // undefined for negative counts.
    if (!p || iBit < 0) return 0;
    const uint16 iMask = (uint16)(1u << iBit);
    // For bit 3 iMask is 8: a mask of 5 becomes 13 when set and 5 again when cleared. The
    // operators widen to int, so the casts bring the result back to 16 bits.
    p->SetClipMask(ReadBoolean(pIn[2]) ? (uint16)(p->GetClipMask() | iMask) : (uint16)(p->GetClipMask() & ~iMask));
    return 0;
}

int QelX_AIScriptAPI_light_getClipMaskBit(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const ObjectLightAttributes* p = LightOf(pIn[0]);
    const int iBit = ReadMaskBitNumber(pIn[1]);
    // The sign test comes before the shift here too. A refused bit number reads as false, like a
    // clear bit.
    return WriteBoolean(pOut[0], p && iBit >= 0 && (p->GetClipMask() & (1u << iBit)));
}

} // extern "C"
