//------------------------------------------------------------------------------
// The group package: the sub-objects of an object's group part, in the order
// they were added. An object without a group part answers as an unresolved
// handle does.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;
using ScriptValue = QelX::AIVariable;

namespace
{
const ObjectGroupAttributes* GroupOf(const ScriptValue& v)
{
    const Object* p = ResolveObjectWithPart(v, Object::kTypeGroup);
    return p ? p->GetGroupAttributes() : nullptr;
}
} // namespace

extern "C" {

int QelX_AIScriptAPI_group_getSubObjectCount(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const ObjectGroupAttributes* p = GroupOf(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->GetSubObjectCount() : 0.0f);
}

int QelX_AIScriptAPI_group_getSubObjectAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const uint32 iIndex = ReadIndex(pIn[1]);
    const ObjectGroupAttributes* p = GroupOf(pIn[0]);
    if (!p || iIndex >= p->GetSubObjectCount()) return WriteNil(pOut[0]);
    return WriteHandle(pOut[0], AIStack::kHandleObject, p->GetSubObjectAt(iIndex));
}

} // extern "C"
