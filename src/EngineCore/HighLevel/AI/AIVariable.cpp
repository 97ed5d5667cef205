//------------------------------------------------------------------------------
// The engine's script value: type changes, strings and copies.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringManager.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

void AIVariable::SetType(uint8 iNewType)
{
    if (iNewType == iType) return;
    if (iType == kTypeString && iLength && pText) StringManager::GetInstance()->ReleaseBuffer(iLength, pText);
    iType = iNewType;
    iFirstWord = 0;
    pText = nullptr;
}

AIVariable& AIVariable::operator=(const AIVariable& o)
{
    if (&o == this) return *this;
    SetType(kTypeNil);
    SetType(o.iType);
    iFlags = o.iFlags;
    iAuxiliary = o.iAuxiliary;
    switch (o.iType)
    {
    case kTypeString:
        SetStringValue(o.GetStringValue(), o.iLength);
        break;
    case kTypeObject:
        SetObjectValue(o.iSceneID, o.iObjectID);
        break;
    case kTypeNumber:
    case kTypeBoolean:
        iFirstWord = o.iFirstWord;
        break;
    default:
        break;
    }
    return *this;
}

void AIVariable::SetNumberValue(float f)
{
    SetType(kTypeNumber);
    fNumber = f;
}

void AIVariable::SetBooleanValue(bool b)
{
    SetType(kTypeBoolean);
    iBoolean = b ? 1 : 0;
}

void AIVariable::SetStringValue(const String& s)
{
    SetStringValue(s.GetBuffer(), s.GetLength());
}

void AIVariable::SetStringValue(const char* pChars, uint32 iNewLength)
{
    SetType(kTypeString);
    if (!pChars || iNewLength <= 1) iNewLength = 0;
    if (iNewLength != iLength)
    {
        if (iLength && pText) StringManager::GetInstance()->ReleaseBuffer(iLength, pText);
        iLength = 0;
        pText = nullptr;
        if (iNewLength)
        {
            pText = StringManager::GetInstance()->GetBuffer(iNewLength);
            if (!pText) return;
            iLength = iNewLength;
        }
    }
    if (!iLength) return;
    // The terminator is written rather than copied, so that the value ends in
    // one whatever the source's last byte.
    memmove(pText, pChars, iLength - 1);
    pText[iLength - 1] = 0;
}

void AIVariable::SetObjectValue(uint32 iNewSceneID, uint32 iNewObjectID)
{
    SetType(kTypeObject);
    iSceneID = iNewSceneID;
    iObjectID = iNewObjectID;
}

} // namespace EngineCore
} // namespace Torvane
