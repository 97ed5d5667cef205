//------------------------------------------------------------------------------
// The engine's script value: type changes, strings, copies and the file form.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/File.h"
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

//------------------------------------------------------------------------------
// File form
//------------------------------------------------------------------------------
bool AIVariable::Save(File& oFile) const
{
    oFile << iType;
    switch (iType)
    {
    case kTypeNumber:
        oFile << fNumber;
        break;
    case kTypeString:
        oFile << String(GetStringValue());
        break;
    case kTypeBoolean:
        oFile << (uint8)(iBoolean ? 1 : 0);
        break;
    case kTypeTable:
        // No items are held yet.
        oFile << (uint32)0;
        break;
    case kTypeXML:
        // No document is held yet: an empty text.
        oFile << String();
        break;
    default:
        break;
    }
    return true;
}

bool AIVariable::Load(File& oFile)
{
    uint8 iNewType = kTypeNil;
    oFile >> iNewType;
    SetType(iNewType);
    switch (iNewType)
    {
    case kTypeNumber:
    {
        float f = 0.0f;
        oFile >> f;
        fNumber = f;
        break;
    }
    case kTypeString:
    {
        String s;
        oFile >> s;
        SetStringValue(s);
        break;
    }
    case kTypeBoolean:
    {
        uint8 i = 0;
        oFile >> i;
        iBoolean = i ? 1 : 0;
        break;
    }
    case kTypeTable:
    {
        // The items are read past, one section each. Every section takes at
        // least its 4-byte size: a count beyond that is bounded by the data.
        uint32 iCount = 0;
        oFile >> iCount;
        const uint32 iLeft = oFile.GetCursor() < oFile.GetSize() ? oFile.GetSize() - oFile.GetCursor() : 0;
        if (iCount > iLeft / 4) iCount = iLeft / 4;
        for (uint32 i = 0; i < iCount; i++)
        {
            oFile.BeginReadSection();
            oFile.EndReadSection();
        }
        break;
    }
    case kTypeXML:
    {
        String s;
        oFile >> s;
        break;
    }
    default:
        break;
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
