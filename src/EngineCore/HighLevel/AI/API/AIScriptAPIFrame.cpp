//------------------------------------------------------------------------------
// The shared functions of the script bindings.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"

namespace Torvane
{
namespace EngineCore
{

int __AI_API_ARGUMENT_GET_TYPE_QelX(const QelX::AIVariable* pInputs, int iPosition)
{
    if (!pInputs || iPosition < 1) return kAIArgumentOther;
    switch (pInputs[iPosition - 1].iType)
    {
    case QelX::AIVariable::kTypeNil:
        return kAIArgumentNil;
    case QelX::AIVariable::kTypeBoolean:
        return kAIArgumentBoolean;
    case QelX::AIVariable::kTypeNumber:
        return kAIArgumentNumber;
    case QelX::AIVariable::kTypeString:
        return kAIArgumentString;
    case QelX::AIVariable::kTypeHandle:
        return kAIArgumentHandle;
    default:
        return kAIArgumentOther;
    }
}

String AIScriptAPIBuildFullResourceName(const String& sName)
{
    const AIInstance* pInstance = AIInstance::GetRunningInstance();
    const AIModel* pModel = pInstance ? pInstance->GetModel() : nullptr;
    if (!pModel || !pModel->GetNamespaces().GetCount()) return sName;
    String sFull;
    const Array<String, 11>& aFolders = pModel->GetNamespaces();
    for (uint32 i = 0; i < aFolders.GetCount(); i++)
    {
        sFull += aFolders[i];
        sFull += "/";
    }
    sFull += sName;
    return sFull;
}

namespace ScriptBinding
{

int WriteNeutralResults(QelX::AIVariable* p, int n, uint32 iKinds)
{
    for (int i = 0; i < n; i++, iKinds >>= 2)
    {
        switch ((Neutral)(iKinds & 3))
        {
        case Neutral::Number:
            p[i].SetNumberValue(0.0f);
            break;
        case Neutral::String:
            p[i].SetStringValue(QelX::AIVariable::GetStringPoolBufferAndCopy(""));
            break;
        case Neutral::Boolean:
            p[i].SetBooleanValue(false);
            break;
        case Neutral::Handle:
            p[i].SetType(QelX::AIVariable::kTypeNil);
            break;
        }
    }
    return n;
}

int WriteHandle(QelX::AIVariable& o, uint8 iKind, void* pPointer, bool bOwned)
{
    AIStack* pStack = GetStack();
    if (!pStack) return WriteNil(o);
    o.SetHandleValue(pStack->CreateTemporaryHandle(iKind, pPointer, bOwned));
    return 1;
}

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane
